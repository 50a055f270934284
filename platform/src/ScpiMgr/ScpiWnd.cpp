#include "ScpiMgr/ScpiWnd.h"

#include <cfenv>
#include <exception>
#include <mutex>

#include "ScpiExecPrivate.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiExecute.h"
#include "ScpiPrivate.h"

using ScpiMgr::kScpiExecutionError;

namespace {

constexpr char kScpiWndClass[] = "BrellScpiWnd";
constexpr DWORD kScpiWndStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

// The executor's messages, taken from the process-wide counter on first
// use (never during static initialisation, so that the program's own
// messages can come first).
struct ExecutorMessages {
  UINT command = AllocPrivateMessageId();
  UINT query = AllocPrivateMessageId();
  UINT parserError = AllocPrivateMessageId();
};

const ExecutorMessages& Messages() {
  static const ExecutorMessages messages;
  return messages;
}

// Clears the floating-point exception flags when made and when destroyed,
// however the procedure is left.
class FpStatusClearer {
 public:
  FpStatusClearer() { std::feclearexcept(FE_ALL_EXCEPT); }
  ~FpStatusClearer() { std::feclearexcept(FE_ALL_EXCEPT); }
  FpStatusClearer(const FpStatusClearer&) = delete;
  FpStatusClearer& operator=(const FpStatusClearer&) = delete;
};

using Runner = int (*)(const char*, ScpiArgs&);

// A command or query for a waiting port thread, run as the running bridged
// call of its number. A failure other than a ScpiException (a bug in a
// command class) must not unwind into the message loop, leaving the sender
// blocked: it becomes an execution error.
LRESULT RunForSender(Runner run, const BrellScpi::BridgedCall* call, LPARAM lParam) {
  auto* args = reinterpret_cast<ScpiArgs*>(lParam);
  if (!call || !call->text || !args) return kScpiExecutionError;
  const BrellScpi::BridgedCallScope running(call->number);
  try {
    return run(call->text, *args);
  } catch (...) {
    args->Clear();
    LogScpiFailure(call->text, kScpiExecutionError);
    return kScpiExecutionError;
  }
}

// The parser errors reported before now, in their order; each posted
// message finds the errors that a command showed first already gone.
void ShowUnshownParserErrors(const BrellScpi::ScpiWnd* owner) {
  if (!owner) return;
  for (const BrellScpi::ReportedError& error : BrellScpi::TakeUnshownParserErrors())
    owner->DisplayParserError(error.happening, error.call);
}

LRESULT ScpiWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const FpStatusClearer fpStatus;
  const ExecutorMessages& messages = Messages();
  auto* owner = reinterpret_cast<BrellScpi::ScpiWnd*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (msg == messages.command || msg == messages.query || msg == messages.parserError)
    ShowUnshownParserErrors(owner);
  const auto* call = reinterpret_cast<const BrellScpi::BridgedCall*>(wParam);
  if (msg == messages.command) {
    const LRESULT status = RunForSender(&ScpiMgr::RunScpiCommand, call, lParam);
    if (owner && call) owner->CommandRan(call->text);
    return status;
  }
  if (msg == messages.query) {
    if (owner) owner->PaintIfDue();
    return RunForSender(&ScpiMgr::RunScpiQuery, call, lParam);
  }
  if (msg == messages.parserError) return 0;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterScpiWndClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc{};
    wc.lpfnWndProc = &ScpiWndProc;
    wc.lpszClassName = kScpiWndClass;
    RegisterClass(&wc);
  });
}

}  // namespace

namespace BrellScpi {

UINT ScpiCommandMessage() { return Messages().command; }
UINT ScpiQueryMessage() { return Messages().query; }
UINT ScpiParserErrorMessage() { return Messages().parserError; }

ScpiWnd::~ScpiWnd() { Destroy(); }

HWND ScpiWnd::Create(HWND parent) {
  RegisterScpiWndClass();
  Destroy();
  m_hWnd = CreateWindowEx(0, kScpiWndClass, "", kScpiWndStyle, 0, 0, 0, 0, parent, nullptr, nullptr, nullptr);
  if (m_hWnd) SetWindowLongPtr(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return m_hWnd;
}

void ScpiWnd::DisplayParserError(int happening, uint64_t call) const {
  if (display_) display_(happening, call);
}

// A failing invalidator must not unwind into the message loop either.
void ScpiWnd::CommandRan(const char* header) {
  paintDue_ = true;
  if (!invalidate_ || !header) return;
  try {
    invalidate_(header);
  } catch (...) {
    LogScpiFailure("screen invalidation", kScpiExecutionError);
  }
}

void ScpiWnd::PaintIfDue() {
  if (!paintDue_ || !m_hWnd) return;
  paintDue_ = false;
  HWND top = GetAncestor(m_hWnd, GA_ROOT);
  if (!top || top == m_hWnd) return;
  try {
    RedrawWindow(top, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  } catch (...) {
    LogScpiFailure("screen paint", kScpiExecutionError);
  }
}

void ScpiWnd::Destroy() {
  if (m_hWnd) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

}  // namespace BrellScpi
