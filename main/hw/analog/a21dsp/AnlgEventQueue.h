#pragma once
// The software analog-event queue: when the DSP commands run on the host
// it stands for the board's event FIFO. The host execution's handlers
// raise event words into it (CInstrDspEvent) and the analog event source
// takes them out through the host execution (CDspHostExecution::PopEvent).
// First in, first out, unbounded.
//
// Thread: any; its own lock is held for one push or pop only (the last
// lock in the analog lock order).
#include <cstdint>
#include <deque>
#include <mutex>

class AnlgEventQueue {
 public:
  void Push(uint32_t word) {
    std::scoped_lock lock(mutex_);
    words_.push_back(word);
  }
  // The oldest word; false (word untouched) when the queue is empty.
  bool Pop(uint32_t& word) {
    std::scoped_lock lock(mutex_);
    if (words_.empty()) return false;
    word = words_.front();
    words_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::deque<uint32_t> words_;
};
