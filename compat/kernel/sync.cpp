// Events, spin locks, interlocked operations and the thread's level.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kernel/kernel_internal.h"
#include "stx/assert.h"

namespace KernelSim {
namespace {

thread_local KIRQL t_irql = PASSIVE_LEVEL;

// Waiters and setters of an event meet in the lock of its address's slot.
struct EventSlot {
  std::mutex mutex;
  std::condition_variable changed;
};

// The dispatcher's wait slots: events live in their owners' memory, so each
// event's address maps to one of a fixed set of slots. A setter signals
// under its slot's mutex and a waiter checks and sleeps under it, so no
// wake-up is lost; the signal state itself is atomic.
// Thread: any thread.
struct EventSlotState {
  std::array<EventSlot, 64> slots;
};

EventSlotState& EventSlots() {
  static EventSlotState state;
  return state;
}

EventSlot& SlotOf(const void* event) {
  auto& slots = EventSlots().slots;
  return slots[(reinterpret_cast<std::uintptr_t>(event) >> 4) % slots.size()];
}

template <class T>
std::atomic_ref<T> Atomic(T& value) {
  return std::atomic_ref<T>(value);
}

}  // namespace

IrqlScope::IrqlScope(KIRQL level) : previous_(t_irql) { t_irql = level; }
IrqlScope::~IrqlScope() { t_irql = previous_; }

}  // namespace KernelSim

using KernelSim::Atomic;

KIRQL KeGetCurrentIrql() { return KernelSim::t_irql; }

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  Atomic(event->Type).store(type);
  Atomic(event->SignalState).store(state ? 1 : 0);
}

LONG KeSetEvent(PKEVENT event, LONG, BOOLEAN) {
  KernelSim::EventSlot& slot = KernelSim::SlotOf(event);
  LONG previous = 0;
  {
    std::scoped_lock lock(slot.mutex);
    previous = Atomic(event->SignalState).exchange(1);
  }
  // The event is not touched again: its waiter may free it from here on.
  slot.changed.notify_all();
  return previous;
}

void KeClearEvent(PKEVENT event) { Atomic(event->SignalState).store(0); }

LONG KeReadStateEvent(PKEVENT event) { return Atomic(event->SignalState).load(); }

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, LARGE_INTEGER* timeout) {
  auto* event = static_cast<PKEVENT>(object);
  const bool polling = timeout && timeout->QuadPart == 0;
  STX_VERIFY_MSG(polling || KernelSim::t_irql == PASSIVE_LEVEL, "waiting on an event above PASSIVE_LEVEL");
  KernelSim::EventSlot& slot = KernelSim::SlotOf(event);
  std::unique_lock lock(slot.mutex);
  auto signalled = [&] { return Atomic(event->SignalState).load() != 0; };
  if (!timeout) {
    slot.changed.wait(lock, signalled);
  } else {
    // Relative (negative) times only, in units of 100 ns.
    const auto wait = std::chrono::nanoseconds(timeout->QuadPart < 0 ? -timeout->QuadPart * 100 : 0);
    if (!slot.changed.wait_for(lock, wait, signalled)) return STATUS_TIMEOUT;
  }
  if (Atomic(event->Type).load() == SynchronizationEvent) Atomic(event->SignalState).store(0);
  return STATUS_SUCCESS;
}

void KeInitializeSpinLock(PKSPIN_LOCK lock) { Atomic(*lock).store(0); }

void KeAcquireSpinLock(PKSPIN_LOCK lock, KIRQL* oldIrql) {
  *oldIrql = KernelSim::t_irql;
  KernelSim::t_irql = DISPATCH_LEVEL;
  auto word = Atomic(*lock);
  while (word.exchange(1, std::memory_order_acquire) != 0)
    while (word.load(std::memory_order_relaxed) != 0) std::this_thread::yield();
}

void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql) {
  Atomic(*lock).store(0, std::memory_order_release);
  KernelSim::t_irql = oldIrql;
}

LONG InterlockedIncrement(LONG* value) { return Atomic(*value).fetch_add(1) + 1; }
LONG InterlockedDecrement(LONG* value) { return Atomic(*value).fetch_sub(1) - 1; }
LONG InterlockedExchange(LONG* target, LONG value) { return Atomic(*target).exchange(value); }
LONG InterlockedCompareExchange(LONG* target, LONG exchange, LONG comparand) {
  Atomic(*target).compare_exchange_strong(comparand, exchange);
  return comparand;
}

BOOLEAN ReadBooleanAcquire(const BOOLEAN* source) {
  return Atomic(*const_cast<BOOLEAN*>(source)).load(std::memory_order_acquire);
}
void WriteBooleanRelease(BOOLEAN* target, BOOLEAN value) { Atomic(*target).store(value, std::memory_order_release); }
LONG ReadLongAcquire(const LONG* source) { return Atomic(*const_cast<LONG*>(source)).load(std::memory_order_acquire); }
