// The mcl classes on the C++ standard library and POSIX threads. Each object
// keeps its state in a shared block; named objects find an existing block
// of the same name and kind in a process-wide table.
#include "kpx/mcl.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Waits on cv until ready() or the time runs out; true when ready.
template <class Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& guard, uint32_t milliseconds,
               Ready ready) {
  // guard must already hold the mutex that protects what ready() reads. Both branches return with
  // it locked, so the caller can consume the signal or count before another thread sees it.
  if (milliseconds == kMclInfinite) {
    cv.wait(guard, ready);
    return true;
  }
  // The deadline is fixed once, so spurious wakeups do not stretch the wait. With 0 milliseconds
  // ready() is still tested, so an object that is already available is taken without blocking.
  return cv.wait_until(guard, Clock::now() + std::chrono::milliseconds(milliseconds), ready);
}

// Named objects of one kind: the table keeps them while a holder lives.
template <class State>
class NameTable {
 public:
  // The state named `name`, made by make() when it does not exist; existed
  // tells which. Unnamed objects are always new.
  template <class Make>
  std::shared_ptr<State> Open(const char* name, bool& existed, Make make) {
    existed = false;
    if (!name || !*name) return make();
    // The lock spans the lookup, make() and the store, so two threads opening the same new name
    // end up with one state.
    std::scoped_lock guard(mutex_);
    std::erase_if(byName_, [](const auto& e) { return e.second.expired(); });
    auto& slot = byName_[name];
    if (auto found = slot.lock()) {
      // make() is not run here, so the caller's initial settings have no effect on an existing
      // object.
      existed = true;
      return found;
    }
    auto state = make();
    slot = state;
    return state;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<State>> byName_;
};

template <class State>
NameTable<State>& Names() {
  static auto* table = new NameTable<State>;  // outlives static objects
  return *table;
}

// The address serves as the handle: never null for a live state, and equal for two objects that
// opened the same name.
uintptr_t HandleOfState(const void* state) { return reinterpret_cast<uintptr_t>(state); }

}  // namespace

uint32_t CMclKernel::Wait(uint32_t milliseconds) {
  if (handle_ == 0) return kMclWaitFailed;
  return WaitFor(milliseconds) ? kMclWaitObject0 : kMclWaitTimeout;
}

// ---- Event --------------------------------------------------------------------

struct CMclEvent::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool manual = false;
  bool signalled = false;
};

CMclEvent::CMclEvent(bool manualReset, bool initialState, const char* name, const void*) {
  bool existed = false;
  state_ = Names<State>().Open(name, existed, [&] {
    auto s = std::make_shared<State>();
    s->manual = manualReset;
    s->signalled = initialState;
    return s;
  });
  handle_ = HandleOfState(state_.get());
  status_ = existed ? kMclErrorAlreadyExists : 0;
}

CMclEvent::~CMclEvent() = default;

bool CMclEvent::Set() {
  {
    std::scoped_lock guard(state_->mutex);
    state_->signalled = true;
  }
  // All waiters wake for both kinds of event. With auto-reset, the first to regain the mutex
  // clears the flag in WaitFor, and the others find it false and sleep again.
  state_->cv.notify_all();
  return true;
}

bool CMclEvent::Reset() {
  std::scoped_lock guard(state_->mutex);
  state_->signalled = false;
  return true;
}

bool CMclEvent::WaitFor(uint32_t milliseconds) {
  std::unique_lock guard(state_->mutex);
  if (!WaitUntil(state_->cv, guard, milliseconds, [this] { return state_->signalled; })) return false;
  if (!state_->manual) state_->signalled = false;
  return true;
}

// ---- Semaphore ----------------------------------------------------------------

struct CMclSemaphore::State {
  std::mutex mutex;
  std::condition_variable cv;
  long count = 0;
  long maximum = 1;
};

CMclSemaphore::CMclSemaphore(long initialCount, long maximumCount, const char* name, const void*) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
    throw CMclException(kMclErrorInvalidParameter);
  bool existed = false;
  state_ = Names<State>().Open(name, existed, [&] {
    auto s = std::make_shared<State>();
    s->count = initialCount;
    s->maximum = maximumCount;
    return s;
  });
  handle_ = HandleOfState(state_.get());
  status_ = existed ? kMclErrorAlreadyExists : 0;
}

CMclSemaphore::~CMclSemaphore() = default;

bool CMclSemaphore::Release(long count, long* previous) {
  {
    std::scoped_lock guard(state_->mutex);
    // Comparing with the remaining room avoids the overflow that adding first could cause. With
    // maximum 5 and count 3 the room is 2: Release(3) is refused and changes nothing, Release(2)
    // brings the count to 5.
    if (count <= 0 || count > state_->maximum - state_->count) return false;
    if (previous) *previous = state_->count;
    state_->count += count;
  }
  state_->cv.notify_all();
  return true;
}

bool CMclSemaphore::WaitFor(uint32_t milliseconds) {
  std::unique_lock guard(state_->mutex);
  if (!WaitUntil(state_->cv, guard, milliseconds, [this] { return state_->count > 0; })) return false;
  --state_->count;
  return true;
}

// ---- Mutex --------------------------------------------------------------------

struct CMclMutex::State {
  std::mutex mutex;
  std::condition_variable cv;
  std::thread::id owner;
  unsigned depth = 0;
};

CMclMutex::CMclMutex(bool initialOwner, const char* name, const void*) {
  bool existed = false;
  state_ = Names<State>().Open(name, existed, [] { return std::make_shared<State>(); });
  handle_ = HandleOfState(state_.get());
  status_ = existed ? kMclErrorAlreadyExists : 0;
  // Only the creator takes ownership here. A caller that opened an existing mutex finds
  // kMclErrorAlreadyExists in status_ and must still wait for it.
  if (initialOwner && !existed) WaitFor(kMclInfinite);
}

CMclMutex::~CMclMutex() = default;

bool CMclMutex::Release() {
  {
    std::scoped_lock guard(state_->mutex);
    // After two waits by one thread depth is 2: its first Release leaves 1 and wakes nobody, its
    // second reaches 0 and lets one waiter in.
    if (state_->depth == 0 || state_->owner != std::this_thread::get_id()) return false;
    if (--state_->depth > 0) return true;
  }
  state_->cv.notify_one();
  return true;
}

bool CMclMutex::WaitFor(uint32_t milliseconds) {
  const auto self = std::this_thread::get_id();
  std::unique_lock guard(state_->mutex);
  // Without this branch an owner would wait on itself. Depth is tested too because owner keeps its
  // old value after the last Release.
  if (state_->depth > 0 && state_->owner == self) {
    ++state_->depth;
    return true;
  }
  if (!WaitUntil(state_->cv, guard, milliseconds, [this] { return state_->depth == 0; })) return false;
  state_->owner = self;
  state_->depth = 1;
  return true;
}

// ---- Thread -------------------------------------------------------------------

struct CMclThread::State {
  std::mutex mutex;
  std::condition_variable cv;
  CMclThreadHandler* owner = nullptr;
  bool done = false;
  unsigned exitCode = 0;
  pthread_t thread{};
};

namespace {

// Takes over the heap-allocated pointer from the constructor, so the state outlives a CMclThread
// that is destroyed from within its own handler.
void* RunThread(void* argument) {
  auto* held = static_cast<std::shared_ptr<CMclThread::State>*>(argument);
  std::shared_ptr<CMclThread::State> state = std::move(*held);
  delete held;
  const unsigned code = state->owner->ThreadHandlerProc();
  {
    std::scoped_lock guard(state->mutex);
    state->exitCode = code;
    state->done = true;
  }
  state->cv.notify_all();
  return nullptr;
}

}  // namespace

CMclThread::CMclThread(CMclThreadHandler* owner, unsigned, const void*, unsigned stackSize) {
  if (!owner) throw CMclException(kMclErrorInvalidParameter);
  state_ = std::make_shared<State>();
  state_->owner = owner;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  if (stackSize > 0) pthread_attr_setstacksize(&attributes, stackSize);
  // The new thread owns this once pthread_create succeeds; on failure RunThread never runs, so the
  // constructor deletes it.
  auto* argument = new std::shared_ptr<State>(state_);
  const int error = pthread_create(&state_->thread, &attributes, RunThread, argument);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    delete argument;
    throw CMclException(static_cast<uint32_t>(error));
  }
  threadId_ = static_cast<uint64_t>(state_->thread);
  handle_ = HandleOfState(state_.get());
  status_ = 0;
}

CMclThread::~CMclThread() {
  // A thread cannot join itself, so destruction from within the handler detaches. On any other
  // thread the destructor blocks until the handler returns.
  if (pthread_equal(state_->thread, pthread_self()))
    pthread_detach(state_->thread);
  else
    pthread_join(state_->thread, nullptr);
}

bool CMclThread::GetExitCode(unsigned* code) const {
  std::scoped_lock guard(state_->mutex);
  if (!state_->done || !code) return false;
  *code = state_->exitCode;
  return true;
}

bool CMclThread::WaitFor(uint32_t milliseconds) {
  std::unique_lock guard(state_->mutex);
  return WaitUntil(state_->cv, guard, milliseconds, [this] { return state_->done; });
}

// ---- Monitor ------------------------------------------------------------------

CMclMonitor::~CMclMonitor() {
  for (Node* list : {waiting_, free_}) {
    while (list) {
      Node* next = list->next;
      delete list;
      list = next;
    }
  }
}

void CMclMonitor::Enter() { semaphore_.Wait(kMclInfinite); }

void CMclMonitor::Leave() {
  // The caller still holds the monitor while the predicates are tested. The walk starts at the
  // oldest waiter and takes off the first one whose predicate holds.
  for (Node** link = &waiting_; *link; link = &(*link)->next) {
    Node* node = *link;
    if (!node->condition->Predicate()) continue;
    *link = node->next;
    node->next = free_;
    free_ = node;
    node->condition->Signal();  // the monitor passes to this waiter
    return;
  }
  // Reached only when no waiter can go on. After a hand-over the semaphore is not released, which
  // keeps a thread in Enter from slipping in ahead of the chosen waiter.
  semaphore_.Release(1);
}

// Call between Enter and Leave. If the predicate already holds, the caller simply keeps the
// monitor; otherwise it queues, leaves, and gets the monitor back from the thread that signals it.
void CMclMonitor::Wait(CMclMonitorCondition& condition) {
  if (condition.Predicate()) return;
  Node* node = free_;
  if (node) {
    free_ = node->next;
  } else {
    node = new (std::nothrow) Node;
    if (!node) throw CMclException(kMclErrorOutOfMemory);
  }
  *node = Node{&condition, nullptr};
  Node** tail = &waiting_;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  // The node must be queued before this call, or a thread that enters and leaves next would miss
  // this waiter.
  Leave();
  condition.WaitSignal();
}
