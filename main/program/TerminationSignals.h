#pragma once
// SIGTERM and SIGINT as requests to end the program in order. The signals
// are blocked in every thread and taken by one watcher thread, which hands
// each to a function (that only posts to the UI thread), so no signal ever
// interrupts a thread inside the program's own code.
//
// Thread: Block first thing in the main thread, before any other thread
// exists; Start and Stop on the main thread.
#include <functional>
#include <thread>

namespace BrellStartup {

class CTerminationSignals {
 public:
  CTerminationSignals() = default;
  ~CTerminationSignals() { Stop(); }
  CTerminationSignals(const CTerminationSignals&) = delete;
  CTerminationSignals& operator=(const CTerminationSignals&) = delete;

  // Blocks both signals for the calling thread and the threads it starts.
  static void Block();
  // Starts the watcher: each signal that arrives calls onSignal (with its
  // number) on the watcher thread. False when it could not start.
  bool Start(std::function<void(int)> onSignal);
  // Ends the watcher; signals arriving later stay pending.
  void Stop();

 private:
  int signalFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace BrellStartup
