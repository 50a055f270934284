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

struct ExecutorRegistry {
  std::mutex mutex;
  std::condition_variable published;
  ExecutorState state = ExecutorState::kStarting;
  HWND window = nullptr;
  // The window while the state is running, else null: what every command
  // reads, without the lock. Changed under the lock together with state.
  std::atomic<HWND> running{nullptr};
  std::vector<int> pendingErrors;
  // Posted to the running window and not shown yet, oldest first.
  std::vector<int> unshownErrors;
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

// A window that is gone (its thread ended without withdrawing it) would
// answer 0, a false success: refuse before sending.
int SendToExecutor(HWND window, UINT message, const char* text, ScpiArgs* args, Urgency urgency) {
  if (!window || !IsWindow(window)) {
    args->Clear();
    LogScpiFailure(text, kScpiExecutionError);
    return kScpiExecutionError;
  }
  const auto wParam = reinterpret_cast<WPARAM>(text);
  const auto lParam = reinterpret_cast<LPARAM>(args);
  return static_cast<int>(urgency == Urgency::kUrgent ? compat_win::SendUrgentMessage(window, message, wParam, lParam)
                                                      : SendMessage(window, message, wParam, lParam));
}

int Bridge(UINT message, const char* text, ScpiArgs* args, Urgency urgency) {
  if (!STX_VERIFY_MSG(text && args, "bridged SCPI call without its text or argument list")) return kScpiExecutionError;
  return SendToExecutor(WaitForExecutor(), message, text, args, urgency);
}

// Caller holds the registry's lock.
void PostErrorTo(ExecutorRegistry& r, int happening) {
  static const char kEmpty[] = "";
  r.unshownErrors.push_back(happening);
  PostMessage(r.window, BrellScpi::ScpiParserErrorMessage(), reinterpret_cast<WPARAM>(kEmpty), happening);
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
// and shown when the message loop next runs.
void PostParserError(int happening) {
  const int code = static_cast<int16_t>(static_cast<uint16_t>(happening & 0xFFFF));
  if (code == 0) return;
  ExecutorRegistry& r = Registry();
  std::scoped_lock lock(r.mutex);
  if (r.state == ExecutorState::kRunning)
    PostErrorTo(r, code);
  else if (r.state == ExecutorState::kStarting && r.pendingErrors.size() < kMaxPendingParserErrors)
    r.pendingErrors.push_back(code);
}

int ExecDeviceClear(ScpiSession* session) {
  static const char kDeviceClear[] = "IEEE4882:dcas";
  ScpiArgs args(session);
  return SendToExecutor(CurrentExecutor(), BrellScpi::ScpiCommandMessage(), kDeviceClear, &args, Urgency::kUrgent);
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
  for (int code : r.pendingErrors) PostErrorTo(r, code);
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

std::vector<int> TakeUnshownParserErrors() {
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
}

}  // namespace BrellScpi
