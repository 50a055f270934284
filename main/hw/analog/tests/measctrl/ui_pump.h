#pragma once
// Runs the calling thread's messages until a condition holds or a generous
// deadline passes (the event thread's posts arrive on this thread).
//
// Thread: the test's thread, which owns the windows it pumps.
#include <chrono>
#include <functional>
#include <thread>

#include "win/win.h"

namespace torva::test {

inline bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    MSG msg{};
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&msg);
    } else {
      std::this_thread::yield();
    }
  }
  return true;
}

// Handles what is queued now and returns.
inline void PumpPending() {
  MSG msg{};
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

}  // namespace torva::test
