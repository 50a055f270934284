#pragma once
// An event two threads hand over with: set, reset and wait without a
// time-out. A manual-reset event stays set until reset; an auto-reset
// event lets one wait through and clears itself. Setting publishes what
// the setter wrote before to the thread whose wait it ends.
//
// Thread: any.
#include <condition_variable>
#include <mutex>

namespace BrellInstr {

class CSyncEvent {
 public:
  explicit CSyncEvent(bool manualReset) : manualReset_(manualReset) {}
  CSyncEvent(const CSyncEvent&) = delete;
  CSyncEvent& operator=(const CSyncEvent&) = delete;

  void Set() {
    {
      std::scoped_lock lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  void Reset() {
    std::scoped_lock lock(mutex_);
    set_ = false;
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
    if (!manualReset_) set_ = false;
  }
  bool IsSet() {
    std::scoped_lock lock(mutex_);
    return set_;
  }

 private:
  const bool manualReset_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

}  // namespace BrellInstr
