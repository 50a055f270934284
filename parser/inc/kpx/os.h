#pragma once
// The library's OS wrapper: auto-reset events, process-wide named locks and
// sleeping. Operations that can fail return 0 on success and
// kpx_osFailure otherwise; callers turn a failure into happening -78.
//
// Named locks: every Kpx_OsLockCreate with the same name, anywhere in the
// process, opens the same lock (created unlocked on first use and freed when
// the last handle is closed). The lock is recursive for the thread that
// holds it; unlocking a lock the caller does not hold fails and changes
// nothing.
//
// Thread: all functions are safe on any thread.
#include <cstdint>
#include <memory>

class Kpx_MemMgr;
struct Kpx_OsEvent;
struct Kpx_OsLock;

inline constexpr int kpx_osFailure = 1;
inline constexpr uint32_t kpx_osInfinite = 0xFFFFFFFFu;

// Events: auto-reset, initially not signalled, unnamed. The handle lives in
// memory of `mm` and is closed by its owner; null when `mm` has no memory.
struct Kpx_OsEventCloser {
  void operator()(Kpx_OsEvent* event) const;
};
using Kpx_OsEventPtr = std::unique_ptr<Kpx_OsEvent, Kpx_OsEventCloser>;
Kpx_OsEventPtr Kpx_OsEventCreate(Kpx_MemMgr& mm);
int Kpx_OsEventSet(Kpx_OsEvent* event);
// Waits until the event is set (consuming it) or the time runs out, which is
// a failure. kpx_osInfinite waits without limit.
int Kpx_OsEventWait(Kpx_OsEvent* event, uint32_t milliseconds);
inline int Kpx_OsEventPoll(Kpx_OsEvent* event) { return Kpx_OsEventWait(event, 0); }

// Named locks. Null for an empty name.
Kpx_OsLock* Kpx_OsLockCreate(const char* name);
void Kpx_OsLockClose(Kpx_OsLock* lock);
int Kpx_OsLockAcquire(Kpx_OsLock* lock);
// Waits at most `milliseconds` (0 tries once without waiting).
int Kpx_OsLockAcquireTimed(Kpx_OsLock* lock, uint32_t milliseconds);
int Kpx_OsLockRelease(Kpx_OsLock* lock);
// True when both handles open the same process-wide lock.
bool Kpx_OsLockSame(const Kpx_OsLock* a, const Kpx_OsLock* b);

void Kpx_OsSleep(uint32_t milliseconds);

// Debugger output: text for whoever listens; nobody until a sink is set.
using Kpx_OsDebugSink = void (*)(const char* text);
void Kpx_OsSetDebugSink(Kpx_OsDebugSink sink);
void Kpx_OsDebugOutput(const char* text);
