// OS wrapper on the C++ standard library: events are a flag under a mutex
// with a condition variable; named locks are shared recursive locks found in
// one process-wide table by name.
#include "kpx/os.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "kpx/memmgr.h"
#include "kpx/module.h"

struct Kpx_OsEvent {
  explicit Kpx_OsEvent(Kpx_MemMgr& memory) : mm(memory) {}
  Kpx_MemMgr& mm;  // where the event lives
  std::mutex mutex;
  std::condition_variable cv;
  bool signalled = false;
};

namespace kpx_os {

using Clock = std::chrono::steady_clock;

// A recursive lock that knows its owner, so that a wrong unlock is refused
// instead of being undefined, and that supports waiting with a time limit.
class RecursiveLock {
 public:
  bool Acquire(uint32_t milliseconds) {
    const auto self = std::this_thread::get_id();
    std::unique_lock guard(mutex_);
    if (count_ > 0 && owner_ == self) {
      ++count_;
      return true;
    }
    auto free = [this] { return count_ == 0; };
    if (milliseconds == kpx_osInfinite) {
      cv_.wait(guard, free);
    } else if (!cv_.wait_until(guard, Clock::now() + std::chrono::milliseconds(milliseconds), free)) {
      return false;
    }
    owner_ = self;
    count_ = 1;
    return true;
  }

  bool Release() {
    std::unique_lock guard(mutex_);
    if (count_ == 0 || owner_ != std::this_thread::get_id()) return false;
    if (--count_ == 0) {
      guard.unlock();
      cv_.notify_one();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::thread::id owner_;
  unsigned count_ = 0;
};

// Open named locks. An entry lives as long as some handle holds it.
struct LockTable {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<RecursiveLock>, std::less<>> byName;
};

LockTable& Locks() {
  static LockTable* table = new LockTable;  // outlives every static handle
  return *table;
}

}  // namespace kpx_os

using kpx_os::Locks;
using kpx_os::LockTable;
using kpx_os::RecursiveLock;

struct Kpx_OsLock {
  std::shared_ptr<RecursiveLock> lock;
};

Kpx_OsEventPtr Kpx_OsEventCreate(Kpx_MemMgr& mm) { return Kpx_OsEventPtr(Kpx_New<Kpx_OsEvent>(mm, mm)); }

void Kpx_OsEventCloser::operator()(Kpx_OsEvent* event) const {
  if (event) Kpx_Free(event->mm, event);
}

int Kpx_OsEventSet(Kpx_OsEvent* event) {
  if (!event) return kpx_osFailure;
  {
    std::scoped_lock guard(event->mutex);
    event->signalled = true;
  }
  event->cv.notify_one();
  return 0;
}

int Kpx_OsEventWait(Kpx_OsEvent* event, uint32_t milliseconds) {
  if (!event) return kpx_osFailure;
  std::unique_lock guard(event->mutex);
  auto set = [event] { return event->signalled; };
  if (milliseconds == kpx_osInfinite) {
    event->cv.wait(guard, set);
  } else if (!event->cv.wait_until(guard, kpx_os::Clock::now() + std::chrono::milliseconds(milliseconds), set)) {
    return kpx_osFailure;
  }
  event->signalled = false;  // auto-reset: one waiter consumes the signal
  return 0;
}

Kpx_OsLock* Kpx_OsLockCreate(const char* name) {
  if (!name || !*name) return nullptr;
  LockTable& table = Locks();
  std::scoped_lock guard(table.mutex);
  auto& slot = table.byName[name];
  std::shared_ptr<RecursiveLock> lock = slot.lock();
  if (!lock) {
    lock = std::make_shared<RecursiveLock>();
    slot = lock;
  }
  return new (std::nothrow) Kpx_OsLock{std::move(lock)};
}

void Kpx_OsLockClose(Kpx_OsLock* handle) {
  if (!handle) return;
  LockTable& table = Locks();
  std::scoped_lock guard(table.mutex);
  delete handle;
  std::erase_if(table.byName, [](const auto& entry) { return entry.second.expired(); });
}

int Kpx_OsLockAcquire(Kpx_OsLock* handle) { return Kpx_OsLockAcquireTimed(handle, kpx_osInfinite); }

int Kpx_OsLockAcquireTimed(Kpx_OsLock* handle, uint32_t milliseconds) {
  return handle && handle->lock->Acquire(milliseconds) ? 0 : kpx_osFailure;
}

int Kpx_OsLockRelease(Kpx_OsLock* handle) { return handle && handle->lock->Release() ? 0 : kpx_osFailure; }

bool Kpx_OsLockSame(const Kpx_OsLock* a, const Kpx_OsLock* b) { return a && b && a->lock == b->lock; }

void Kpx_OsSleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace kpx_os {
std::atomic<Kpx_OsDebugSink> debugSink{nullptr};
}  // namespace kpx_os

void Kpx_OsSetDebugSink(Kpx_OsDebugSink sink) { kpx_os::debugSink = sink; }

void Kpx_OsDebugOutput(const char* text) {
  if (Kpx_OsDebugSink sink = kpx_os::debugSink.load()) sink(text);
}
