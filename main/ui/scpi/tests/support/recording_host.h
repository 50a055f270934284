#pragma once
// Stand-ins for the parts of the instrument that the commands drive and
// that are not the commands' own: the instance registry and user interface
// (ICommonHost), the measurement object with its instruments, the GPIB and
// USB ports, the display object and a main window. Every call is written to
// one shared log, in order, so that tests read sequences as the instrument
// would run them ("SuspendTriggers reset", "BeginSourceUpdate", ...).
//
// Thread: made and installed on the UI thread (Instrument::Run); the log is
// read on the test's thread.
#include <mutex>
#include <string>
#include <vector>

#include "anapci/anapci.h"
#include "base/CommonHost.h"
#include "base/MeasFace.h"
#include "win/win.h"

class CBeeper;

namespace common_test {

class CallLog {
 public:
  void Add(std::string entry);
  std::vector<std::string> Take();
  std::vector<std::string> Peek() const;
  bool Contains(const std::string& entry) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeInstrument : public BrellInstr::IInstrument {
 public:
  FakeInstrument(CallLog& log, std::string name, int traces) : log_(log), name_(std::move(name)), traces_(traces) {}
  std::string GetInstrName() override { return name_; }
  int GetTriggerSource() override { return triggerSource; }
  bool Trigger() override;
  void SetChannelContinuous(bool on, int channel) override;
  int GetTraceCount() override { return traces_; }
  void UpdateAnalysisAnnotation(int trace, int variant) override;
  void SetTraceDisplay(int, bool) override {}
  void SetAveragingType(int) override {}
  GraphMgr::CGraphMgr* GetGraphMgr() override { return nullptr; }

  int triggerSource = BrellInstr::kTrigSourceInternal;
  bool acceptsTrigger = true;

 private:
  CallLog& log_;
  std::string name_;
  int traces_;
};

class FakeMeasurement : public BrellInstr::IMeasurement {
 public:
  explicit FakeMeasurement(CallLog& log) : log_(log) {}
  void SuspendTriggers(bool reset) override;
  void ResumeTriggers() override;
  void BeginBulkAll() override;
  void EndBulkAll() override;
  void ResetAllMarkers() override;
  void SetMeasWnd(BrellParts::IMeasView*) override {}
  // EndBulkAll raises this error (0: none), as a redraw that fails does.
  int endBulkError = 0;
  std::vector<BrellInstr::IInstrument*> Instruments() override { return instruments; }
  // The one that sweeps and the one of the active window are the same.
  BrellInstr::IInstrument* ActiveInstrument() override { return active; }
  BrellInstr::IInstrument* WindowInstrument() override { return active; }
  bool SetActiveInstr(const std::string&) override { return false; }
  // The host logs the DC source updates.
  void BeginSourceUpdate() override {}
  void EndSourceUpdate() override {}
  void SourceVoltagesOff() override {}
  void CheckInputOverload(IInstrEvent*) override {}

  std::vector<BrellInstr::IInstrument*> instruments;
  BrellInstr::IInstrument* active = nullptr;

 private:
  CallLog& log_;
};

// The board server's display object: records its mode calls.
class FakeLcd : public IAnapciLcd {
 public:
  explicit FakeLcd(CallLog& log) : log_(log) {}
  unsigned long AddRef() override { return ++refs; }
  unsigned long Release() override { return --refs; }
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT SetMode(long mode) override;
  long refs = 1;

 private:
  CallLog& log_;
};

class RecordingHost : public BrellScpiHost::ICommonHost {
 public:
  explicit RecordingHost(CallLog& log) : log_(log) {}
  BrellInstr::IMeasurement* GetMeas() override { return meas; }
  HWND GetMainHwnd() override { return mainWindow; }
  void RequestExit() override { log_.Add("RequestExit"); }
  void RequestRestart() override { log_.Add("RequestRestart"); }
  CBeeper* GetBeeper() override { return beeper; }
  IAnapciLcd* GetLcd() override;
  void EnableFrontKeys(bool enabled) override;
  void ShowView(const char* name, bool show) override;
  void ShowViewFocused(const char* name) override;
  void ShowHelpFile() override { log_.Add("ShowHelpFile"); }
  void SelectSoftkeyTree(const std::string& name) override { log_.Add("SelectSoftkeyTree " + name); }
  void CloseEntry() override { log_.Add("CloseEntry"); }
  void ResetLastHardkey() override { log_.Add("ResetLastHardkey"); }
  void BeginSourceUpdate() override { log_.Add("BeginSourceUpdate"); }
  void EndSourceUpdate() override { log_.Add("EndSourceUpdate"); }
  void SourceVoltagesOff() override { log_.Add("SourceVoltagesOff"); }

  BrellInstr::IMeasurement* meas = nullptr;
  HWND mainWindow = nullptr;
  CBeeper* beeper = nullptr;
  FakeLcd* lcd = nullptr;

 private:
  CallLog& log_;
};

class FakeGpib : public BrellScpiHost::IGpibPort {
 public:
  explicit FakeGpib(CallLog& log) : log_(log) {}
  bool Enable() override;
  void Disable() override;
  bool IsEnabled() override { return enabled; }
  void SetAddress(int a) override;
  int GetAddress() override { return address; }
  bool enabled = false;
  int address = 17;

 private:
  CallLog& log_;
};

class FakeUsb : public BrellScpiHost::IUsbPort {
 public:
  explicit FakeUsb(CallLog& log) : log_(log) {}
  bool Enable(const std::string& model, const std::string& serial, unsigned productId) override;
  void Disable() override;
  bool IsEnabled() override { return enabled; }
  bool enabled = false;

 private:
  CallLog& log_;
};

// A top-level window on the calling (UI) thread that logs what is posted
// to it: "WM_CLOSE", "ResetSoftkeys" (the main window's private message).
// It does not close itself.
HWND CreateMainWindow(CallLog& log);

}  // namespace common_test
