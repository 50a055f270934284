#include "hw/analog/common/CAnlgEvent.h"

#include <cfenv>
#include <chrono>

#include "anapci/IanaAccess.h"
#include "base/IInstrEvent.h"
#include "base/ProgramContext.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IDspHost.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "stx/thread_name.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

constexpr const char* kWindowClass = "AnlgEventWnd";
// The wait between two passes of the event thread, and the downconverter's
// status cadence (a read only when strictly more has passed).
constexpr auto kPassWait = std::chrono::milliseconds(50);
constexpr auto kStatusPeriod = std::chrono::milliseconds(2000);

bool HostCommands() { return GetAnaConfigValue("ANA_DSPCMD_TEST_MODE", 0) != 0; }

// The analog lock and the event source of a program context; the source
// uses the lock.
struct AnalogEvents {
  std::recursive_mutex lock;
  CAnlgEvent source{lock};
};

AnalogEvents& TheEvents() { return BrellContext::Current().Part<AnalogEvents>(); }

}  // namespace

AnaHw::Status GetAnlgEvent(IAnlgEvent** out) {
  *out = &TheEvents().source;
  return ANA_S_OK;
}

std::recursive_mutex& AnaHw::AnalogLock() { return TheEvents().lock; }

CAnlgEvent::CAnlgEvent(std::recursive_mutex& lock)
    : lock_(lock), eventMsg_(AllocPrivateMessageId()), statusMsg_(AllocPrivateMessageId()) {}

// Stop must have run; a source still running is stopped here so that its
// thread never outlives it.
CAnlgEvent::~CAnlgEvent() {
  if (thread_.joinable()) {
    running_ = false;
    wake_.notify_all();
    thread_.join();
  }
}

void CAnlgEvent::Attach(IanaAccess* access, AnaHw::IDownconverterStatus* kelvo, IInstrEvent* sink) {
  access_ = access;
  kelvo_ = kelvo;
  sink_ = sink;
  running_ = true;
}

void CAnlgEvent::Start(IanaAccess* access, AnaHw::IDownconverterStatus* kelvo, IInstrEvent* sink) {
  access_ = access;
  kelvo_ = kelvo;
  sink_ = sink;
  if (running_.exchange(true) || !firstStart_) return;
  firstStart_ = false;
  CreateHiddenWindow();
  thread_ = std::thread([this] { EventLoop(); });
}

void CAnlgEvent::Stop() {
  SetCallback(nullptr, 0);
  {
    std::scoped_lock wait(waitMutex_);
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (hwnd_) {
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
}

// A pop-up window that is never shown; a failure leaves the thread posting
// nowhere.
void CAnlgEvent::CreateHiddenWindow() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &CAnlgEvent::WndProc;
  wc.lpszClassName = kWindowClass;
  RegisterClass(&wc);  // fails harmlessly when registered before
  hwnd_ = CreateWindowEx(0, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (hwnd_) SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CAnlgEvent::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CAnlgEvent*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (self && (msg == self->eventMsg_ || msg == self->statusMsg_)) {
    self->HandleMessage(msg, lParam);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// The sink's handling may leave floating-point flags behind (or meet
// stale ones): both are cleared around it.
void CAnlgEvent::HandleMessage(UINT msg, LPARAM lParam) {
  std::feclearexcept(FE_ALL_EXCEPT);
  const auto word = static_cast<uint32_t>(lParam);
  if (msg == eventMsg_) {
    IgnoreResult(OnEvent(word), Unchecked::kStep);
  } else if (IInstrEvent* sink = sink_) {
    sink->OnDownconverterStatus(static_cast<int>(word));
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

void CAnlgEvent::EventLoop() {
  stx::SetThreadName("ZQA Analog event peek");
  const bool hostCommands = HostCommands();
  auto lastStatus = std::chrono::steady_clock::now();
  while (running_) {
    uint32_t previous = 0;
    for (uint32_t word : Collect(hostCommands, true)) {
      if (word != previous && hwnd_) PostMessage(hwnd_, eventMsg_, 0, static_cast<LPARAM>(word));
      previous = word;
    }
    if (std::chrono::steady_clock::now() - lastStatus > kStatusPeriod) {
      PostStatus();
      lastStatus = std::chrono::steady_clock::now();
    }
    std::unique_lock wait(waitMutex_);
    wake_.wait_for(wait, kPassWait, [this] { return !running_; });
  }
}

std::vector<uint32_t> CAnlgEvent::Collect(bool hostCommands, bool one) {
  std::vector<uint32_t> words;
  std::scoped_lock lock(lock_);
  if (hostCommands) {
    AnaHw::IDspHost* host = AnaHw::PublishedDspHost(BrellContext::Current());
    for (uint32_t word = 0; host && (!one || words.empty()) && host->PopEvent(word);) words.push_back(word);
  } else if (IanaAccess* access = access_) {
    access->DrainBoardEvents(words);
  }
  return words;
}

// Outside the analog lock: the accessory's own transfer may take a while.
void CAnlgEvent::PostStatus() {
  AnaHw::IDownconverterStatus* kelvo = kelvo_;
  int status = 0;
  if (!kelvo || kelvo->GetStatusFlags(status) != ANA_S_OK || status == 0 || !hwnd_) return;
  PostMessage(hwnd_, statusMsg_, 0, static_cast<LPARAM>(status));
}

AnaHw::Status CAnlgEvent::OnEvent(uint32_t word) {
  {
    std::scoped_lock lock(lock_);
    if (callback_) word = callback_(user_, word);
  }
  if (IInstrEvent* sink = sink_) sink->OnEvent(word);
  return static_cast<int32_t>(word);
}

void CAnlgEvent::ForwardInvalidSyscalData(const wchar_t* file, const char* tag) {
  if (IInstrEvent* sink = sink_) sink->OnInvalidSyscalData(file, tag);
}

void CAnlgEvent::ForwardInvalidPowerOnTestData(const char* text) {
  if (IInstrEvent* sink = sink_) sink->OnInvalidPowerOnTestData(text);
}

// With the DSP commands on the host the host execution's event queue
// stands for the board's: it is emptied; otherwise the board's pending
// words are drained.
void CAnlgEvent::Poll() {
  const bool hostCommands = HostCommands();
  std::scoped_lock lock(lock_);
  uint32_t previous = 0;
  for (uint32_t word : Collect(hostCommands, false)) {
    if (word != previous) IgnoreResult(OnEvent(word), Unchecked::kStep);
    previous = word;
  }
}

// The thread that installs a callback holds the analog lock until it
// removes it: other threads' commands and collections wait meanwhile.
void CAnlgEvent::SetCallback(Callback callback, uintptr_t user) {
  lock_.lock();
  Poll();
  const bool had = callback_ != nullptr;
  callback_ = callback;
  user_ = user;
  if (!had && callback) return;
  if (had && !callback) lock_.unlock();
  lock_.unlock();
}
