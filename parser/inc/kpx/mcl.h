#pragma once
// Thread and lock wrappers (the mcl classes): events, semaphores, mutexes,
// threads, a recursive critical section with its scoped lock, and a monitor
// that hands ownership directly to a waiting condition.
//
// Failures of the system behind a constructor or a release throw
// CMclException carrying a 32-bit system error code (14 for an out-of-memory
// monitor node). Named events, semaphores and mutexes are shared by name
// within the process; opening one that exists already succeeds and leaves
// kMclErrorAlreadyExists as its status.
//
// Thread: every operation is safe on any thread. CMclCritSec is recursive for
// its owner; the monitor is not recursive.
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>

inline constexpr uint32_t kMclInfinite = 0xFFFFFFFFu;
inline constexpr uint32_t kMclWaitObject0 = 0;
inline constexpr uint32_t kMclWaitTimeout = 258;
inline constexpr uint32_t kMclWaitFailed = 0xFFFFFFFFu;
inline constexpr uint32_t kMclErrorInvalidHandle = 6;
inline constexpr uint32_t kMclErrorOutOfMemory = 14;
inline constexpr uint32_t kMclErrorInvalidParameter = 87;
inline constexpr uint32_t kMclErrorNotOwner = 288;
inline constexpr uint32_t kMclErrorAlreadyExists = 183;

class CMclException : public std::exception {
 public:
  explicit CMclException(uint32_t code) : code_(code) {}
  uint32_t Code() const { return code_; }
  const char* what() const noexcept override { return "mcl system error"; }

 private:
  uint32_t code_;
};

// A waitable object of the system: its handle and the status of its
// creation (kMclErrorInvalidHandle until created).
class CMclKernel {
 public:
  CMclKernel() = default;
  CMclKernel(const CMclKernel&) = delete;
  CMclKernel& operator=(const CMclKernel&) = delete;
  virtual ~CMclKernel() = default;

  // Null-safe: a null object gives 0.
  static uintptr_t HandleOf(const CMclKernel* object) { return object ? object->GetHandle() : 0; }

  virtual uintptr_t GetHandle() const { return handle_; }
  virtual uint32_t GetStatus() const { return status_; }
  // kMclWaitObject0 when the object was signalled (and taken, for objects
  // that are consumed by a wait), kMclWaitTimeout when the time ran out.
  uint32_t Wait(uint32_t milliseconds);

 protected:
  virtual bool WaitFor(uint32_t milliseconds) = 0;

  uintptr_t handle_ = 0;
  uint32_t status_ = kMclErrorInvalidHandle;
};

class CMclEvent : public CMclKernel {
 public:
  explicit CMclEvent(bool manualReset = false, bool initialState = false, const char* name = nullptr,
                     const void* security = nullptr);
  ~CMclEvent() override;
  bool Set();
  bool Reset();
  struct State;

 private:
  bool WaitFor(uint32_t milliseconds) override;
  std::shared_ptr<State> state_;
};

class CMclSemaphore : public CMclKernel {
 public:
  CMclSemaphore(long initialCount, long maximumCount, const char* name = nullptr, const void* security = nullptr);
  ~CMclSemaphore() override;
  // Adds `count`; false (nothing changed) when that passes the maximum.
  bool Release(long count, long* previous = nullptr);
  struct State;

 private:
  bool WaitFor(uint32_t milliseconds) override;
  std::shared_ptr<State> state_;
};

class CMclMutex : public CMclKernel {
 public:
  explicit CMclMutex(bool initialOwner = false, const char* name = nullptr, const void* security = nullptr);
  ~CMclMutex() override;
  // False when the caller does not own the mutex.
  bool Release();
  struct State;

 private:
  bool WaitFor(uint32_t milliseconds) override;
  std::shared_ptr<State> state_;
};

// What a CMclThread runs: its second virtual operation.
class CMclThreadHandler {
 public:
  virtual ~CMclThreadHandler() = default;
  virtual unsigned ThreadHandlerProc() = 0;
};

// Starts its thread at construction; the thread runs the owner's
// ThreadHandlerProc and ends when it returns. Destruction waits for the
// thread to end (from the thread itself it lets the thread go on).
class CMclThread : public CMclKernel {
 public:
  explicit CMclThread(CMclThreadHandler* owner, unsigned creationFlags = 0, const void* security = nullptr,
                      unsigned stackSize = 0);
  ~CMclThread() override;
  uint64_t GetThreadId() const { return threadId_; }
  // The handler's result once the thread has ended; false before.
  bool GetExitCode(unsigned* code) const;
  struct State;

 private:
  bool WaitFor(uint32_t milliseconds) override;
  std::shared_ptr<State> state_;
  uint64_t threadId_ = 0;
};

class CMclCritSec {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

class CMclAutoLock {
 public:
  explicit CMclAutoLock(CMclCritSec& section) : section_(section) { section_.Enter(); }
  ~CMclAutoLock() { section_.Leave(); }
  CMclAutoLock(const CMclAutoLock&) = delete;
  CMclAutoLock& operator=(const CMclAutoLock&) = delete;

 private:
  CMclCritSec& section_;
};

// A condition of a monitor: a flag set by the thread that holds the monitor
// and an event on which one waiter sleeps.
class CMclMonitorCondition {
 public:
  CMclMonitorCondition() : event_(false, false) {}
  virtual ~CMclMonitorCondition() = default;
  void SetFlag(uint32_t value = 1) { flag_ = value; }
  // Reads the flag and clears it.
  virtual bool Predicate() {
    const bool set = flag_ != 0;
    flag_ = 0;
    return set;
  }
  void Signal() { event_.Set(); }
  uint32_t WaitSignal() { return event_.Wait(kMclInfinite); }

 private:
  CMclEvent event_;
  uint32_t flag_ = 0;
};

// Leave hands the monitor to the first waiting condition whose predicate is
// true, in the order they began waiting, without releasing it in between.
class CMclMonitor {
 public:
  CMclMonitor() : semaphore_(1, 1) {}
  ~CMclMonitor();
  CMclMonitor(const CMclMonitor&) = delete;
  CMclMonitor& operator=(const CMclMonitor&) = delete;

  void Enter();
  void Leave();
  // Inside the monitor: returns at once when the condition holds; otherwise
  // sleeps until a Leave hands the monitor over with the condition true.
  void Wait(CMclMonitorCondition& condition);

  // Leaves the monitor when it goes out of scope.
  class Holder {
   public:
    explicit Holder(CMclMonitor& monitor) : monitor_(monitor) { monitor_.Enter(); }
    ~Holder() { monitor_.Leave(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

   private:
    CMclMonitor& monitor_;
  };

 private:
  struct Node {
    CMclMonitorCondition* condition;
    Node* next;
  };

  CMclSemaphore semaphore_;
  Node* waiting_ = nullptr;  // oldest first
  Node* free_ = nullptr;
};
