#include "instr/SweepThread.h"

#include <algorithm>
#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

#include "anapci/anapci.h"
#include "base/UiDispatch.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/InstrBase.h"
#include "stx/assert.h"
#include "stx/thread_name.h"

namespace {

constexpr const char* kMonitorClass = "BrellSweepMonitor";

void RegisterMonitorClass(WNDPROC proc) {
  static const bool registered = [proc] {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = kMonitorClass;
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

const BrellInstr::DspMessages& BrellInstr::GetDspMessages() {
  static const DspMessages messages = [] {
    DspMessages m{};
    m.sweepDone = AllocPrivateMessageId();
    m.progress = AllocPrivateMessageId();
    m.firstPoint = AllocPrivateMessageId();
    return m;
  }();
  return messages;
}

CSweepThread::CSweepThread(const BrellModes::DspTraits& row, BrellInstr::DspEnv env)
    : m_buffer(static_cast<size_t>(row.points) * row.recordDoubles * row.planes),
      m_row(row),
      m_env(std::move(env)),
      m_threadName(std::string(row.name) + " monitor") {
  BrellInstr::GetDspMessages();
}

CSweepThread::~CSweepThread() {
  // The kinds' Stop has gone with them: only the common part runs here.
  if (!HasThread() && !m_hwnd) return;
  SetStopFlag();
  CSweepThread::Destroy();
}

IMeasCtrl& CSweepThread::Ctrl() {
  if (m_env.ctrl) return *m_env.ctrl;
  IMeasCtrl* ctrl = nullptr;
  AnaHw::IgnoreResult(GetMeasCtrl(&ctrl), AnaHw::Unchecked::kAlwaysOk);
  return *ctrl;
}

std::uint32_t CSweepThread::Now() const { return m_env.now ? m_env.now() : GetTickCount(); }

std::uint32_t CSweepThread::StepLimit(std::uint64_t ms) const {
  constexpr double kMost = 0xFFFFFFFFu;
  if (m_timeScale >= 1.0) return static_cast<std::uint32_t>(std::min<double>(static_cast<double>(ms), kMost));
  const double scaled = std::max(static_cast<double>(ms) * m_timeScale, double{kLeastScaledLimitMs});
  return static_cast<std::uint32_t>(std::min(scaled, kMost));
}

int CSweepThread::BufferCount() const { return std::clamp(Count(), 0, m_row.points); }

void CSweepThread::Start(std::uint32_t startParam, int count) { StartAfter(S_OK, startParam, count); }

void CSweepThread::StartAfter(AnaHw::Status started, std::uint32_t startParam, int count) {
  m_nStartParam = startParam;
  m_nCount = count;
  m_bFailed = false;
  const double scale = m_env.timeScale ? m_env.timeScale() : AnapciTimeScale();
  if (!HasThread()) {
    // Nothing watches a measurement that started: it is stopped.
    if (SUCCEEDED(started)) Stop(false);
    ++m_nSweepId;
    m_bStop = false;
    FailLater(SweepId());
    return;
  }
  m_ready.Wait();
  m_ready.Reset();
  ++m_nSweepId;
  m_bStop = false;
  m_bStartFailed = FAILED(started);
  m_timeScale = std::isfinite(scale) ? std::clamp(scale, 0.0, 1.0) : 1.0;
  m_start.Set();
}

void CSweepThread::Stop(bool wait) {
  m_bStop = true;
  if (wait && HasThread()) m_ready.Wait();
}

void CSweepThread::GetData(double** buffer) {
  const bool read = std::exchange(m_bFresh, false) || ReadData();
  *buffer = read && !m_buffer.empty() ? m_buffer.data() : nullptr;
}

void BrellInstr::PostWhileAlive(const std::shared_ptr<int>& alive, std::function<void()> call) {
  BrellEvent::CUiDispatcher* dispatcher = BrellEvent::GetUiDispatcher();
  if (!STX_VERIFY_MSG(dispatcher, "a failed sweep without a dispatcher to report it")) return;
  dispatcher->Post([token = std::weak_ptr<int>(alive), call = std::move(call)] {
    if (token.lock()) call();
  });
}

void CSweepThread::FailLater(int id) {
  BrellInstr::PostWhileAlive(m_alive, [this, id] { OnSweepDoneMessage(static_cast<WPARAM>(id), 1); });
}

void CSweepThread::MarkUndelivered(std::span<double> values) {
  std::fill(values.begin(), values.end(), std::numeric_limits<double>::quiet_NaN());
}

bool CSweepThread::Delivered(std::span<const double> values) {
  return std::none_of(values.begin(), values.end(), [](double v) { return std::isnan(v); });
}

bool CSweepThread::ReadStep() {
  m_bFresh = ReadData();
  if (!m_bFresh) m_bStepFailed = true;
  return m_bFresh;
}

bool CSweepThread::StepSucceeded(AnaHw::Status status) {
  if (FAILED(status)) m_bStepFailed = true;
  return SUCCEEDED(status);
}

void CSweepThread::FailSweep() {
  SetStopFlag();
  AnaHw::IgnoreResult(Ctrl().StopMeasurement(), AnaHw::Unchecked::kRestore);
  m_bFailed = true;
  if (STX_VERIFY_MSG(m_pCallback, "m_pCallback")) m_pCallback->OnFailed();
}

void CSweepThread::StopControllerMeasurement() {
  const AnaHw::Status stopped = Ctrl().StopMeasurement();
  if (m_bFailed) {
    AnaHw::IgnoreResult(stopped, AnaHw::Unchecked::kRestore);
  } else if (FAILED(stopped)) {
    BrellInstr::ReportHardwareFailure();
  }
}

void CSweepThread::ShowCreateError(const char* what) {
  const int error = errno;
  char text[128];
  std::snprintf(text, sizeof text, "Fail to create %s( errno = %d,  doserrno = %d)\n", what, error, 0);
  MessageBox(m_hwnd, text, "", MB_OK);
}

HRESULT CSweepThread::Create(IAnapciBoard*, IAnapciDsp*) {
  if (HasThread()) return S_OK;
  RegisterMonitorClass(&WindowProc);
  m_hwnd = CreateWindowEx(0, kMonitorClass, m_threadName.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                          nullptr);
  if (!m_hwnd) {
    ShowCreateError("window");
    return E_FAIL;
  }
  SetWindowLongPtr(m_hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  m_bExit = false;
  m_ready.Reset();
  try {
    auto body = [this] { ThreadProc(); };
    m_thread = m_env.startThread ? m_env.startThread(body) : std::thread(body);
  } catch (const std::system_error&) {
    ShowCreateError("thread");
  }
  if (HasThread()) return S_OK;
  DestroyWindow(m_hwnd);
  m_hwnd = nullptr;
  return E_FAIL;
}

void CSweepThread::Destroy() {
  if (HasThread()) {
    Stop(true);
    m_bExit = true;
    m_start.Set();
    m_thread.join();
    m_thread = std::thread();
  }
  if (m_hwnd) {
    if (IsWindow(m_hwnd)) DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
  }
}

void CSweepThread::ThreadProc() {
  stx::SetThreadName(m_threadName);
  for (;;) {
    m_ready.Set();
    m_start.Wait();
    if (m_bExit) return;
    std::this_thread::yield();
    if (m_bStartFailed)
      PostDone(SweepId(), true);
    else
      Monitor();
  }
}

void CSweepThread::PostDone(int id, bool failed) {
  PostMessage(m_hwnd, BrellInstr::GetDspMessages().sweepDone, static_cast<WPARAM>(id), failed ? 1 : 0);
}

void CSweepThread::PostProgress(std::uint32_t value, std::uint32_t total) {
  PostMessage(m_hwnd, BrellInstr::GetDspMessages().progress, value, static_cast<LPARAM>(total));
}

bool CSweepThread::GetBlock(int& first, int& last) {
  first = 0;
  last = Count() - 1;
  return true;
}

LRESULT CSweepThread::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CSweepThread*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
  std::feclearexcept(FE_ALL_EXCEPT);
  const LRESULT result = self->ProcessWindowMessage(msg, wParam, lParam);
  std::feclearexcept(FE_ALL_EXCEPT);
  return result;
}

LRESULT CSweepThread::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  const BrellInstr::DspMessages& m = BrellInstr::GetDspMessages();
  if (msg == m.sweepDone) {
    OnSweepDoneMessage(wParam, lParam);
  } else if (msg == m.progress) {
    if (m_pCallback) m_pCallback->OnProgress(static_cast<int>(wParam), static_cast<int>(lParam));
  } else if (!OnOtherMessage(msg, wParam)) {
    return DefWindowProc(m_hwnd, msg, wParam, lParam);
  }
  return 0;
}

void CSweepThread::OnSweepDoneMessage(WPARAM id, LPARAM failed) {
  if (IsStopped() || static_cast<int>(id) != SweepId()) return;
  if (!STX_VERIFY_MSG(m_pCallback, "m_pCallback")) return;
  if (failed) {
    m_bFailed = true;
    m_pCallback->OnFailed();
    return;
  }
  int first = 0;
  int last = 0;
  m_bFresh = false;
  m_bStepFailed = false;
  const bool complete = GetBlock(first, last);
  // Data that could not be read are not shown as measured.
  if (std::exchange(m_bStepFailed, false)) {
    m_bFresh = false;
    m_bFailed = true;
    m_pCallback->OnFailed();
    return;
  }
  m_pCallback->OnData(first, last);
  // The callback may have stopped the sweep or started the next one.
  if (!complete && !IsStopped() && static_cast<int>(id) == SweepId()) ReleaseStep();
}

void CSweepThread::ReleaseStep() {
  m_ready.Wait();
  m_ready.Reset();
  m_start.Set();
}
