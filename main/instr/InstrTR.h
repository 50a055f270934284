#pragma once
// The transient instrument: how the frequency, power and phase of a
// signal move in time around a trigger. Two sub-modes exist side by side:
//  - wide ("WB"): trace 0, frequency against time over a wide band, with
//    the wide transfer table, processed by CProcChainWTR;
//  - narrow ("NB"): traces 1 to 3, frequency, power or phase against time
//    in a narrow range around a target frequency, with one of six narrow
//    tables, processed by CProcChainNTR.
// The trigger source picks the primary sweep: the narrow video trigger
// (NVIDeo) the narrow one, every other source the wide one. The primary
// sweep is delivered block by block; when it ends, the other sub-mode's
// whole record is read as well, so both have fresh data after every sweep.
//
// A negative trace index means the primary sub-mode's first trace. The
// narrow parameters hold internal frequencies; the current wide parameter
// object converts to and from the displayed ones (converter offset or
// downconverter mixing).
//
// Thread: the UI thread.
#include <memory>
#include <optional>
#include <vector>

#include "base/BrellModes.h"
#include "hw/analog/TrParam.h"
#include "hw/analog/common/ana_status.h"
#include "instr/Averaging.h"
#include "instr/InstrBase.h"
#include "instr/StimulusTR.h"

class CProcChainNTR;
class CProcChainWTR;

class CInstrTR final : public BrellInstr::CAveragedInstr {
 public:
  // The most points of each sub-mode: its DSP object's buffer.
  static constexpr int kNarrowMaxPoints = BrellModes::Dsp(BrellModes::DspId::NTR).points;
  static constexpr int kWideMaxPoints = BrellModes::Dsp(BrellModes::DspId::WTR).points;
  static constexpr int kNarrowFirstTrace = 1;
  static constexpr double kNarrowTimeLimit = 1000.07936;
  static constexpr double kWideTimeLimit = 10.0;
  static constexpr double kPreTriggerRatio = -0.8;

  // shared: the measurement object's global parameters (CInstrBase).
  explicit CInstrTR(Ibrell_instances& registry, CInstrGlobalParam* shared = nullptr);
  ~CInstrTR() override;

  // ---- CInstrBase ---------------------------------------------------------------------------
  void OnSweepData(int first, int last) override;
  void GetStimulusAnnotation(std::vector<std::string>& lines) override;
  void GetMeasAnnotation(std::vector<std::string>& lines1, std::vector<std::string>& lines2) override;
  bool TrCanShiftTime() override;
  bool TrIsReprocessValid() override;
  void TrGetSweepRange(int& first, int& last, int& shownFirst, int& shownCount) override;
  void TrShiftTime(int n, bool fromDisplayStart) override;
  std::string GetXUnit() override { return "s"; }
  std::string GetTraceYUnit(int trace) override;
  int GetXUnitId(int) override { return 2; }
  int GetYUnitId(int trace) override;
  double GetSweepTime() override;
  bool IsRelativeYFormat(int trace) override;
  double TrFpValue(int trace) override;
  double ToAbsoluteY(double y, int trace) override;
  AnaHw::Status BeforeSweep() override;
  void ResetSweepInput() override;
  std::uint32_t GetSweepStartParam() override { return static_cast<std::uint32_t>(m_nStartParam); }
  AnaHw::Status UpdateInputPath() override;
  void DrawTraces(HDC hdc, const RECT& rect) override;
  IDataProcChain* GetDataChain(int trace) const override;
  IDataProcChain* GetChain(int trace) override;
  int GetChainCount() override { return 2; }
  void SetTraceFail(int trace, int value) override;
  void ApplyUdcSettings() override;
  CSweepCtrl* GetSweepCtrl() override;
  const IStimulus* GetStimulus(int trace) const override;
  IStimulus* GetStimulus(int trace) override;
  void RefreshAll() override;
  double GetXResolution() override;
  // Stores the source and gives the narrow stimulus (NVIDeo) or the wide
  // one (WVIDeo) its video trigger.
  void SetTriggerSource(int code) override;
  // 0 left, 1 centre, 2 right of the trace's sub-mode.
  virtual void SetTimeReference(int ref, int trace);

  // ---- traces ---------------------------------------------------------------------------------
  // A trace index of the narrow sub-mode (a negative one: the primary).
  bool IsNarrowTrace(int trace) const;
  // 0 frequency, 1 power, 2 phase.
  void SetTraceParameter(int trace, int parameter);
  int GetTraceParameter(int trace);
  void SetNarrowTraceFormat(int trace, int format);
  int GetNarrowTraceFormat(int trace);
  void SetWideTraceFormat(int trace, int format);
  int GetWideTraceFormat(int trace);
  void SetPhaseWrap(int trace, bool on);
  void SetPhaseRefOffset(int trace, double v);
  double GetPhaseRefOffset(int trace);
  void SetMemoryPhaseRefOffset(int trace, double v);
  double GetMemoryPhaseRefOffset(int trace);
  // With reprocessing valid the phase reference is refreshed.
  void SetPhaseXReference(int trace, double x);
  double GetPhaseXReference(int trace);
  void SetMemoryPhaseXReference(int trace, double x);
  double GetMemoryPhaseXReference(int trace);
  void SetReferenceFrequency(int trace, double hz);

  // ---- narrow frequencies (displayed values) -----------------------------------------------------
  // Range 0 .. 5 (80 MHz .. 3.125 kHz); another is a broken invariant.
  void SetNarrowFrequencyRange(int k);
  int GetNarrowFrequencyRange() const { return m_ntr.GetRangeType(); }
  double GetNarrowFrequencyRangeValue() const;
  void SetNarrowTargetFrequency(double hz);
  double GetNarrowTargetFrequency();
  void SetNarrowFrequencyReference(double hz);
  double GetNarrowFrequencyReference();
  void SetNarrowVideoCenter(double hz);
  double GetNarrowVideoCenter();
  void SetNarrowVideoWidth(double hz);
  double GetNarrowVideoWidthLimit() const { return m_ntr.GetVideoWidth(); }
  void SetNarrowVideoMode(int mode);
  int GetNarrowVideoMode() const { return m_nNarrowVideoMode; }
  void SetNarrowVideoThreshold(double v) { m_dNarrowThreshold = v; }
  double GetNarrowVideoThreshold() const { return m_dNarrowThreshold; }
  // The timing adjustment of the external trigger, s.
  void SetExtTriggerTiming(double s) { m_dExtTriggerTiming = s; }
  double GetExtTriggerTiming() const { return m_dExtTriggerTiming; }
  double GetVideoFrequencyLimit() const { return m_ntr.GetBandLimit(); }
  bool IsWideSpanEnabled() const;
  bool Is80MSpanEnabled() const;

  // ---- wide frequencies ---------------------------------------------------------------------------
  void SetWideMaxFrequency(double hz);
  double GetWideMaxFrequency();
  double GetWideMinFrequency();
  double StepWideMaxFrequency(bool up);
  double GetTableFrequencyLimit();
  double GetTableVideoFrequencyLimit();
  void SetWideVideoCenter(double hz);
  double GetWideVideoCenter();
  void SetWideVideoWidth(double hz);
  double GetWideVideoWidth();
  void SetWideVideoMode(int mode);
  int GetWideVideoMode() const { return m_nWideVideoMode; }
  void SetMaxInputLevel(double dbm) { m_dMaxInputLevel = dbm; }
  double GetMaxInputLevel() const { return m_dMaxInputLevel; }

  // ---- time axes -----------------------------------------------------------------------------------
  void SetNarrowAutoMode(bool on);
  bool GetNarrowAutoMode() const { return m_narrowStim.IsAdvancedMode(); }
  void SetWideAutoMode(bool on);
  bool GetWideAutoMode() const { return m_wideStim.IsAdvancedMode(); }
  void SetNarrowTimeResolution(double s);
  double GetNarrowTimeResolution() const { return m_narrowStim.GetTimeResolution(); }
  double GetNarrowTimeResolutionLimit() const { return m_narrowStim.GetTimeResolutionLimit(); }
  void SetWideTimeResolution(double s);
  double GetWideTimeResolution() const { return m_wideStim.GetTimeResolution(); }
  double GetWideTimeResolutionLimit() const { return m_wideStim.GetTimeResolutionLimit(); }
  void SetNarrowFrequencyResolution(int n);
  int GetNarrowFrequencyResolution() const { return m_narrowStim.GetBlockLength(); }
  void SetWideFftPoints(int n);
  int GetWideFftPoints() const { return m_wideStim.GetBlockLength(); }
  void SetDosp(bool on) { m_narrowStim.SetFixedPoints(on); }
  bool GetDosp() const { return m_narrowStim.GetFixedPoints(); }
  // Moves the narrow window (reprocessing the record when valid).
  void SetNarrowDisplayStart(double s);
  double GetNarrowDisplayStart() const { return m_narrowStim.GetDisplayStart(); }
  void SetNarrowZoomOut(bool on);
  bool IsNarrowZoomOut() const { return m_narrowStim.IsZoomOut(); }
  void SetWideDisplayStart(double s);
  double GetWideDisplayStart() const { return m_wideStim.GetDisplayStart(); }
  bool IsReprocessValid() { return TrIsReprocessValid(); }
  void SetRawValid(bool on) { m_bRawValid = on; }
  bool GetRawValid() const { return m_bRawValid; }
  void SetNarrowVideoSpanDisplay(bool on) { m_bNarrowSpanDisplay = on; }
  void SetWideVideoSpanDisplay(bool on) { m_bWideSpanDisplay = on; }
  void AutoScaleNarrowFrequency(bool full);
  void AutoScaleWideFrequency(bool full);
  // The narrow trace's formatted data over the whole record (windows
  // joined with one point of overlap); empty for the wide trace or while
  // reprocessing is not valid; nothing when a window of the record could
  // not be read.
  std::optional<std::vector<double>> GetLongData(int trace);

  CStimulusTR& GetNarrowStimulus() { return m_narrowStim; }
  CStimulusTR& GetWideStimulus() { return m_wideStim; }
  CNtrParam& GetNarrowParam() { return m_ntr; }
  MeasTRCtrl::IWTRParam& GetWideParam() { return *m_pWide; }
  CProcChainNTR& GetNarrowChain() { return *m_pNarrowChain; }
  CProcChainWTR& GetWideChain() { return *m_pWideChain; }

 protected:
  int TraceOf(int trace) override;

 private:
  bool IsNarrowPrimary() const { return GetTriggerSourceCode() == BrellInstr::kTrigSourceNarrowVideo; }
  int GetTriggerSourceCode() const { return m_nSource; }
  bool IsDconvCurrent() const;
  // Narrow record: the controller's calculation range, then the chain;
  // false (nothing of it shown) when the controller could not read it.
  bool Reprocess();
  // Moves the narrow window to a display start and reprocesses the record
  // when that is valid; false when the window could not be read.
  bool MoveNarrowWindow(double s);
  void ShowRecordUnread();
  void ApplyNarrowTarget(double hz);
  void SelectNarrowTable();
  // The phase reference of the narrow phase traces from the controller.
  AnaHw::Status UpdatePhaseReference();
  void DrawVideoLines(HDC hdc, bool narrow);
  double* ReadOtherRecord();
  void FeedOtherRecord(double* data);

  std::unique_ptr<CProcChainNTR> m_pNarrowChain;
  std::unique_ptr<CProcChainWTR> m_pWideChain;
  CStimulusTR m_narrowStim;
  CStimulusTR m_wideStim;
  std::unique_ptr<CSweepCtrl> m_pWideSweep;
  CNtrParam m_ntr;
  MeasTRCtrl::CWTRParamOffset m_offsetParam;
  MeasTRCtrl::CWTRParamDConv m_dconvParam;
  MeasTRCtrl::IWTRParam* m_pWide;
  double m_dMaxInputLevel = 0;
  double m_dNarrowThreshold = 0;
  double m_dExtTriggerTiming = 0;
  double m_dValueD = 0;
  bool m_bNarrowSpanDisplay = false;
  bool m_bWideSpanDisplay = false;
  bool m_bNarrowVideoLine = false;
  bool m_bWideVideoLine = false;
  bool m_bRawValid = false;
  int m_nStartParam = 0;
  int m_nWideTimeRef = 0;
  int m_nNarrowTimeRef = 0;
  int m_nWideVideoMode = 0;
  int m_nNarrowVideoMode = 0;
  int m_nSource = BrellInstr::kTrigSourceInternal;
};
