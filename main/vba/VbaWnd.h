#pragma once
// The macro event window: an empty child of the main window that carries
// work to the UI thread's loop, so that it runs after the current
// processing has returned: run requests (a queue of module and procedure
// pairs, one posted request at a time) and the automation events UserLabel,
// RQS and SweepEnd. It is also the macro host's callback, which turns
// code started and stopped into the program's running state.
//
// Runs start one after the other, never nested, in the order they were
// asked for, and none before the units of the remote message that asked
// for it received with it have been executed (a message with two runs runs
// both, in their order). A run whose message is still executed holds only
// the later runs of its own session: another session's run that may start
// goes ahead of it. Each session may have kRunsPerSession runs waiting at
// once, so that all of them together stay within kMaxWaitingRuns. A run
// belongs to the client whose message asked for it: a device clear drops
// the waiting runs of the client its session serves now, not those a
// client that had the session before left behind.
//
// Thread: PostUserLabel, PostRqs and PostSweepEnd from any thread (they
// only post); everything else on the UI thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "base/RegistryParts.h"
#include "vba/VbaHost.h"

class ScpiSession;

namespace brell_vba {

class VbaWnd final : public BrellParts::IVbaWindow, public IBrellVbaHostCallback {
 public:
  // Runs that may wait at once: far more than any program asks for before
  // they run. They are shared out between the sessions, the program's own
  // runs (no session) counting as one: a session's PROG:SEL:STAT RUN is
  // refused past its share, so that what waits stays bounded however many
  // RUNs come, and one session's flood leaves every other its share. The
  // share is the session's and not its client's: the clients a pooled
  // session serves in turn share it, so that connecting again and again
  // never adds up to more. The program's ports check that their sessions
  // and the program's own runs have a share each.
  static constexpr size_t kMaxWaitingRuns = 4096;
  static constexpr size_t kSessionShares = 16;
  static constexpr size_t kRunsPerSession = kMaxWaitingRuns / kSessionShares;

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
  // Notes which stretch of the session's message asks (the sessions'
  // mark), so that the run waits for its end and for no later one, and
  // the client the session serves. Past the session's share a broken
  // invariant: nothing is queued.
  void PostRunMacro(const std::string& module, const std::string& procedure, const ScpiSession* session) override;
  bool HasQueuedRuns() const override { return !queue_.empty(); }
  // The session holds its share, or (with more sessions than shares) all
  // the runs that may wait are taken.
  bool RunQueueFull(const ScpiSession* session) const override;
  void DropQueuedRuns() override;
  void DropRunsOf(const ScpiSession* session) override;

  void OnProgramStarted() override;
  void OnProgramStopped() override;

  // The run request's handling: the first run of the queue that may start
  // is taken and run by the registry's macro host. 0 when none may (nothing
  // is taken) or without a host. A request that comes while a run it
  // started has not returned (its macro yields in DoEvents or a message
  // box, or ends after a stop) waits until that run has ended: runs never
  // nest, and each one runs from its start. A run whose message is still
  // executed waits for the end of its stretch (the session posts the
  // request again then): no busy wait. Runs left over ask for the next
  // request.
  LRESULT RunQueuedMacro();
  size_t QueuedRequests() const { return queue_.size(); }

 private:
  // A run asked for: the pair, and the message it was asked in (its
  // session, the client the session served and the sessions' mark of the
  // message; null and 0 for none).
  struct QueuedRun {
    std::string module;
    std::string procedure;
    const ScpiSession* session = nullptr;
    uint64_t client = 0;
    uint64_t message = 0;
  };

  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool Handle(UINT msg, WPARAM wParam, LRESULT& result);
  // Whether the units that asked for the run are still executed; the end
  // of their stretch then posts a run request.
  bool WaitsForItsMessage(const QueuedRun& run) const;
  // The first run in the queue's order that may start, skipping the later
  // runs of a session whose earlier run waits; end() when none may.
  std::deque<QueuedRun>::iterator NextReadyRun();
  // One run request at a time waits in the UI thread's queue.
  void PostRequest();
  // `count` runs of the session have left the queue (taken or dropped).
  void Forget(const ScpiSession* session, size_t count);

  HWND hwnd_ = nullptr;
  std::deque<QueuedRun> queue_;
  std::map<const ScpiSession*, size_t> waiting_;  // the queue's runs per session; none with 0
  bool running_ = false;        // inside RunMacro of a request of the queue
  bool requestPosted_ = false;  // a request posted here is not handled yet
};

}  // namespace brell_vba
