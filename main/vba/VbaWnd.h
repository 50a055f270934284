#pragma once
// The macro event window: an empty child of the main window that carries
// work to the UI thread's loop, so that it runs after the current
// processing has returned: run requests (a queue of module and procedure
// pairs, one posted message each) and the automation events UserLabel,
// RQS and SweepEnd. It is also the macro host's callback, which turns
// code started and stopped into the program's running state.
//
// Runs start one after the other in the order they were asked for, never
// nested, and none before the remote message that asked for it has been
// executed whole (a message with two runs runs both, in their order).
//
// Thread: PostUserLabel, PostRqs and PostSweepEnd from any thread (they
// only post); everything else on the UI thread.
#include <cstdint>
#include <deque>
#include <string>

#include "base/RegistryParts.h"
#include "vba/VbaHost.h"

class ScpiSession;

namespace brell_vba {

class VbaWnd final : public BrellParts::IVbaWindow, public IBrellVbaHostCallback {
 public:
  VbaWnd() = default;
  ~VbaWnd() override;
  VbaWnd(const VbaWnd&) = delete;
  VbaWnd& operator=(const VbaWnd&) = delete;

  HWND Create(HWND parent) override;
  void Destroy() override;
  HWND GetHwnd() const override { return hwnd_; }

  void PostUserLabel(int n) override;
  void PostRqs() override;
  // One of the seven measurement names (exact case); another name is a
  // broken invariant and posts nothing.
  void PostSweepEnd(const std::string& mode) override;
  // Notes which message of the session asks (the sessions' mark), so that
  // the run waits for that message's end and for no later one.
  void PostRunMacro(const std::string& module, const std::string& procedure, const ScpiSession* session) override;
  bool HasQueuedRuns() const override { return !queue_.empty(); }
  void DropQueuedRuns() override;

  void OnProgramStarted() override;
  void OnProgramStopped() override;

  // The run request's handling: the front pair of the queue is taken and
  // run by the registry's macro host. 0 with an empty queue (nothing is
  // taken) or without a host. A request that comes while a run it started
  // has not returned (its macro yields in DoEvents or a message box, or
  // ends after a stop) waits until that run has ended: runs never nest,
  // and each one runs from its start. One that comes while the message
  // that asked for the front pair is still executed waits for its end
  // (the session posts the request again then): no busy wait.
  LRESULT RunQueuedMacro();
  size_t QueuedRequests() const { return queue_.size(); }

 private:
  // A run asked for: the pair, and the message it was asked in (its
  // session and the sessions' mark of it; null and 0 for none).
  struct QueuedRun {
    std::string module;
    std::string procedure;
    const ScpiSession* session = nullptr;
    uint64_t message = 0;
  };

  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool Handle(UINT msg, WPARAM wParam, LRESULT& result);
  // Whether the message that asked for the run is still executed; its end
  // then posts one run request.
  bool WaitsForItsMessage(const QueuedRun& run) const;

  HWND hwnd_ = nullptr;
  std::deque<QueuedRun> queue_;
  bool running_ = false;  // inside RunMacro of a request of the queue
  size_t waiting_ = 0;    // requests that came while running_: posted again after it
};

}  // namespace brell_vba
