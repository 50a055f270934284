#include "ScpiMgr/ScpiBridge.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "ScpiExecPrivate.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiWnd.h"
#include "ScpiPrivate.h"
#include "stx/assert.h"

using ScpiMgr::kScpiExecutionError;

namespace {

// Parser errors kept while no executor exists yet; later ones are dropped
// (they stay in their session's error queue all the same).
constexpr size_t kMaxPendingParserErrors = 64;
enum class ExecutorState { kStarting, kRunning, kClosed };

// The calling thread's last bridged call, when it failed: its report, when
// the thread makes it before its next call, carries the call's number.
struct FailedCall {
  uint64_t number = 0;  // 0: none awaits its report
  int code = 0;         // the status's low 16 bits, as the report's happening has them
};
thread_local FailedCall t_failed;

// The bridged call the executor runs on this thread (0: none).
thread_local uint64_t t_running = 0;

// The number of the last call a bridge made.
std::atomic<uint64_t> g_lastCall{0};

struct ExecutorRegistry {
  std::mutex mutex;
  std::condition_variable published;
  ExecutorState state = ExecutorState::kStarting;
  HWND window = nullptr;
  // The window while the state is running, else null: what every command
  // reads, without the lock. Changed under the lock together with state.
  std::atomic<HWND> running{nullptr};
  std::vector<BrellScpi::ReportedError> pendingErrors;
  // Posted to the running window and not shown yet, oldest first.
  std::vector<BrellScpi::ReportedError> unshownErrors;
  std::chrono::milliseconds waitLimit = BrellScpi::kDefaultInstanceWait;
};

// Never destroyed: port threads may still call in while statics go away.
ExecutorRegistry& Registry() {
  static auto* registry = new ExecutorRegistry;
  return *registry;
}

// The executor window once published, waiting up to limit; null when the
// wait ran out or the executor is withdrawn.
HWND WaitForExecutor(std::chrono::milliseconds limit) {
  ExecutorRegistry& r = Registry();
  if (HWND window = r.running.load(std::memory_order_acquire)) return window;
  std::unique_lock lock(r.mutex);
  r.published.wait_for(lock, limit, [&r] { return r.state != ExecutorState::kStarting; });
  return r.state == ExecutorState::kRunning ? r.window : nullptr;
}

HWND CurrentExecutor() { return Registry().running.load(std::memory_order_acquire); }

// The wait limit is read only when the executor is not running yet.
HWND WaitForExecutor() {
  ExecutorRegistry& r = Registry();
  if (HWND window = r.running.load(std::memory_order_acquire)) return window;
  return WaitForExecutor(BrellScpi::GetInstanceWaitLimit());
}

enum class Urgency : bool { kQueued, kUrgent };

// A status or happening as the parser's 16 bits, sign-extended.
int Code16(int status) { return static_cast<int16_t>(static_cast<uint16_t>(status & 0xFFFF)); }

// The calling thread's next call: its number, and no failure of its last
// one awaits a report any more.
BrellScpi::BridgedCall NextCall(const char* text) {
  t_failed = {};
  return {text, ++g_lastCall};
}

// The calling thread's call failed: its report, when it comes from this
// thread with the status's code before the thread's next call, carries the
// call's number.
void NoteFailure(const BrellScpi::BridgedCall& call, int status) { t_failed = {call.number, Code16(status)}; }

// The number of the calling thread's failed call that the report of code
// is, taken once; 0 for none.
uint64_t TakeFailedCall(int code) {
  if (t_failed.number == 0 || t_failed.code != code) return 0;
  return std::exchange(t_failed, {}).number;
}

// A window that is gone (its thread ended without withdrawing it) would
// answer 0, a false success: refuse before sending.
int SendToExecutor(HWND window, UINT message, const BrellScpi::BridgedCall& call, ScpiArgs* args, Urgency urgency) {
  if (!window || !IsWindow(window)) {
    args->Clear();
    LogScpiFailure(call.text, kScpiExecutionError);
    return kScpiExecutionError;
  }
  const auto wParam = reinterpret_cast<WPARAM>(&call);
  const auto lParam = reinterpret_cast<LPARAM>(args);
  return static_cast<int>(urgency == Urgency::kUrgent ? compat_win::SendUrgentMessage(window, message, wParam, lParam)
                                                      : SendMessage(window, message, wParam, lParam));
}

int Bridge(UINT message, const char* text, ScpiArgs* args, Urgency urgency) {
  if (!STX_VERIFY_MSG(text && args, "bridged SCPI call without its text or argument list")) return kScpiExecutionError;
  const BrellScpi::BridgedCall call = NextCall(text);
  const int status = SendToExecutor(WaitForExecutor(), message, call, args, urgency);
  if (status != 0) NoteFailure(call, status);
  return status;
}

// Caller holds the registry's lock.
void PostErrorTo(ExecutorRegistry& r, BrellScpi::ReportedError error) {
  static const char kEmpty[] = "";
  r.unshownErrors.push_back(error);
  PostMessage(r.window, BrellScpi::ScpiParserErrorMessage(), reinterpret_cast<WPARAM>(kEmpty), error.happening);
}

}  // namespace

int SendScpiCmd(const char* command, ScpiArgs* args) {
  return Bridge(BrellScpi::ScpiCommandMessage(), command, args, Urgency::kQueued);
}

int SendScpiQry(const char* header, ScpiArgs* args) {
  return Bridge(BrellScpi::ScpiQueryMessage(), header, args, Urgency::kQueued);
}

int SendUrgentScpiCmd(const char* command, ScpiArgs* args) {
  return Bridge(BrellScpi::ScpiCommandMessage(), command, args, Urgency::kUrgent);
}

int SendUrgentScpiQry(const char* header, ScpiArgs* args) {
  return Bridge(BrellScpi::ScpiQueryMessage(), header, args, Urgency::kUrgent);
}

// Takes the registry's lock only for a few instructions and never waits or
// runs display code in the caller: the port manager calls this with its
// error-queue lock held, and the display (or a command the UI thread is
// running) may need that lock. So even on the UI thread the error is posted
// and shown when the message loop next runs. A port reports the status its
// command came back with on the thread that sent the command, before it
// sends the next: an error of the code the thread's last call failed with
// is that call's report and carries its number.
void PostParserError(int happening) {
  const int code = Code16(happening);
  if (code == 0) return;
  const BrellScpi::ReportedError error{code, TakeFailedCall(code)};
  ExecutorRegistry& r = Registry();
  std::scoped_lock lock(r.mutex);
  if (r.state == ExecutorState::kRunning)
    PostErrorTo(r, error);
  else if (r.state == ExecutorState::kStarting && r.pendingErrors.size() < kMaxPendingParserErrors)
    r.pendingErrors.push_back(error);
}

int ExecDeviceClear(ScpiSession* session) {
  static const char kDeviceClear[] = "IEEE4882:dcas";
  ScpiArgs args(session);
  return SendToExecutor(CurrentExecutor(), BrellScpi::ScpiCommandMessage(), NextCall(kDeviceClear), &args,
                        Urgency::kUrgent);
}

int WaitForInstances() { return WaitForInstances(BrellScpi::GetInstanceWaitLimit()); }

int WaitForInstances(std::chrono::milliseconds limit) { return WaitForExecutor(limit) ? 0 : kScpiExecutionError; }

namespace BrellScpi {

void SetInstanceWaitLimit(std::chrono::milliseconds limit) {
  std::scoped_lock lock(Registry().mutex);
  Registry().waitLimit = limit;
}

std::chrono::milliseconds GetInstanceWaitLimit() {
  std::scoped_lock lock(Registry().mutex);
  return Registry().waitLimit;
}

// Errors kept from before start-up are posted under the lock, so that they
// reach the window ahead of any reported after the publication.
void PublishExecutor(HWND window) {
  if (!STX_VERIFY_MSG(window, "SCPI executor published without a window")) return;
  ExecutorRegistry& r = Registry();
  std::scoped_lock lock(r.mutex);
  r.state = ExecutorState::kRunning;
  r.window = window;
  r.running.store(window, std::memory_order_release);
  for (const ReportedError& error : r.pendingErrors) PostErrorTo(r, error);
  r.pendingErrors.clear();
  r.published.notify_all();
}

void WithdrawExecutor() {
  ExecutorRegistry& r = Registry();
  std::scoped_lock lock(r.mutex);
  r.state = ExecutorState::kClosed;
  r.window = nullptr;
  r.running.store(nullptr, std::memory_order_release);
  r.unshownErrors.clear();
  r.published.notify_all();
}

std::vector<ReportedError> TakeUnshownParserErrors() {
  ExecutorRegistry& r = Registry();
  std::scoped_lock lock(r.mutex);
  return std::exchange(r.unshownErrors, {});
}

void ResetExecutorRegistry() {
  ExecutorRegistry& r = Registry();
  std::scoped_lock lock(r.mutex);
  r.state = ExecutorState::kStarting;
  r.window = nullptr;
  r.running.store(nullptr, std::memory_order_release);
  r.pendingErrors.clear();
  r.unshownErrors.clear();
  t_failed = {};
}

uint64_t RunningBridgedCall() { return t_running; }

BridgedCallScope::BridgedCallScope(uint64_t call) : outer_(std::exchange(t_running, call)) {}

BridgedCallScope::~BridgedCallScope() { t_running = outer_; }

}  // namespace BrellScpi
