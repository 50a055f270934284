#pragma once
// A mutex that hands itself over in the order it was asked for: a thread
// that unlocks and at once locks again queues behind the threads already
// waiting. The DSP command transport serialises whole commands with it, so
// a monitor thread that polls in a loop cannot keep the UI thread's
// commands out.
//
// Thread: any; lock and unlock on the same thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace AnaHw {

class FairMutex {
 public:
  void lock() {
    std::unique_lock guard(mutex_);
    const uint64_t ticket = next_++;
    ++waiting_;
    turn_.wait(guard, [&] { return serving_ == ticket; });
    --waiting_;
    owner_ = std::this_thread::get_id();
  }
  void unlock() {
    owner_ = std::thread::id();
    {
      std::scoped_lock guard(mutex_);
      ++serving_;
    }
    turn_.notify_all();
  }
  // Whether the calling thread holds it.
  bool HeldByThisThread() const { return owner_.load() == std::this_thread::get_id(); }
  // Threads waiting for their turn (tests wait for a waiter with it).
  int Waiting() const {
    std::scoped_lock guard(mutex_);
    return waiting_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_;
  uint64_t next_ = 0;
  uint64_t serving_ = 0;
  int waiting_ = 0;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace AnaHw
