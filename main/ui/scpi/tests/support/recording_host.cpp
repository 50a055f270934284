/*
 * Turns each logged call on the fakes into one text entry, arguments included, in a CallLog whose
 * mutex lets one thread append while another reads. Beyond that the fakes keep little state: the
 * ports an enabled flag, GPIB also its address, the display a reference count. The window
 * procedure has no object to hold its log, so it finds it through a file-level pointer that
 * CreateMainWindow sets before the window exists.
 */
#include "recording_host.h"
#include "ScpiMgr/ScpiError.h"

#include <algorithm>
#include <utility>

#include "base/BrellMessages.h"
#include "stx/string.h"

namespace common_test {

void CallLog::Add(std::string entry) {
  std::scoped_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

std::vector<std::string> CallLog::Take() {
  std::scoped_lock lock(mutex_);
  // Copying out and emptying happen under one lock, so an entry added meanwhile by another thread
  // lands in this batch or the next and is not lost.
  return std::exchange(entries_, {});
}

std::vector<std::string> CallLog::Peek() const {
  std::scoped_lock lock(mutex_);
  return entries_;
}

bool CallLog::Contains(const std::string& entry) const {
  std::scoped_lock lock(mutex_);
  return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

bool FakeInstrument::Trigger() {
  log_.Add(name_ + " Trigger");
  return acceptsTrigger;
}

void FakeInstrument::SetChannelContinuous(bool on, int channel) {
  // Name, switch, channel: "PN1 SetChannelContinuous 1 0" is PN1 set continuous on channel 0.
  log_.Add(stx::format("%s SetChannelContinuous %d %d", name_.c_str(), on ? 1 : 0, channel));
}

void FakeInstrument::UpdateAnalysisAnnotation(int trace, int variant) {
  log_.Add(stx::format("%s UpdateAnalysisAnnotation %d %d", name_.c_str(), trace, variant));
}

void FakeMeasurement::SuspendTriggers(bool reset) { log_.Add(reset ? "SuspendTriggers reset" : "SuspendTriggers"); }
void FakeMeasurement::ResumeTriggers() { log_.Add("ResumeTriggers"); }
void FakeMeasurement::BeginBulkAll() { log_.Add("BeginBulkAll"); }
void FakeMeasurement::EndBulkAll() {
  log_.Add("EndBulkAll");
  // The entry is already in the log when this throws, so a failing end still shows in the
  // sequence.
  if (endBulkError) throw ScpiException(endBulkError);
}
void FakeMeasurement::ResetAllMarkers() { log_.Add("ResetAllMarkers"); }

HRESULT FakeLcd::SetMode(long mode) {
  log_.Add(stx::format("Lcd SetMode %ld", mode));
  return S_OK;
}

IAnapciLcd* RecordingHost::GetLcd() {
  // The caller gets a counted reference and must release it; a balanced use leaves FakeLcd::refs
  // at 1.
  if (lcd) lcd->AddRef();
  return lcd;
}

void RecordingHost::EnableFrontKeys(bool enabled) { log_.Add(stx::format("EnableFrontKeys %d", enabled ? 1 : 0)); }

void RecordingHost::ShowView(const char* name, bool show) {
  log_.Add(stx::format("ShowView %s %d", name, show ? 1 : 0));
}

void RecordingHost::ShowViewFocused(const char* name) { log_.Add(stx::format("ShowViewFocused %s", name)); }

bool FakeGpib::Enable() {
  log_.Add("Gpib Enable");
  return enabled = true;
}

void FakeGpib::Disable() {
  log_.Add("Gpib Disable");
  enabled = false;
}

void FakeGpib::SetAddress(int a) {
  log_.Add(stx::format("Gpib SetAddress %d", a));
  address = a;
}

bool FakeUsb::Enable(const std::string& model, const std::string& serial, unsigned productId) {
  log_.Add(stx::format("Usb Enable %s %s 0x%04X", model.c_str(), serial.c_str(), productId));
  return enabled = true;
}

void FakeUsb::Disable() {
  log_.Add("Usb Disable");
  enabled = false;
}

namespace {

CallLog* g_windowLog = nullptr;

LRESULT MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_windowLog && message == WM_CLOSE) {
    g_windowLog->Add("WM_CLOSE");
    // Answering here keeps the message from DefWindowProc, which would destroy the window.
    return 0;
  }
  if (g_windowLog && message == BrellMessages().mainResetSoftkeys) {
    g_windowLog->Add("ResetSoftkeys");
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

HWND CreateMainWindow(CallLog& log) {
  g_windowLog = &log;
  WNDCLASS wc{};
  wc.lpfnWndProc = &MainProc;
  wc.lpszClassName = "CommonTestMain";
  // A later call finds the class name taken and fails; the result is ignored because the class
  // already registered has the same procedure.
  RegisterClass(&wc);
  return CreateWindowEx(0, "CommonTestMain", "", 0, 10, 20, 800, 600, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace common_test
