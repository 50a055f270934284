#pragma once
// The instrument base: what every measurement mode has. A name and a
// number of traces, a processing chain and a stimulus per trace (each mode
// answers for them), an embedded trigger system, a sweep control, a limit
// manager, a graph manager for its graph window, per-trace X scales,
// marker positions, analysis selections and up/down-converter settings.
// Commands, menus and windows act on an instrument only through these
// operations; the modes override some of them.
//
// Every setting that moves the X axis runs inside a change scope: the
// outermost change saves the marker positions first and ends with one
// RefreshAll (axes, graphs, markers back at their X values), and a bulk
// update (*RST) defers that to its end.
//
// The sweep cycle (InstrSweep.cpp): the trigger system calls OnTrigWait,
// OnTrigStart and OnTrigAbort; a sweep starts the chain and the sweep
// control, blocks arrive through OnSweepData, and the last one ends the
// sweep (markers, trigger output, handler port, limit report, SweepDone).
// The drawing of the limit lines, failed points, "FAIL" and the trace
// labels is in InstrDisplay.cpp.
//
// Thread: the UI thread.
#include <cfloat>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "hw/analog/common/ana_status.h"
#include "base/MeasFace.h"
#include "instr/SweepCtrl.h"
#include "trigsys/TrigSys.h"

class CInstrBase;
class CInstrGlobalParam;
class CLimitMgr;
class IDataProcChain;
class IMeasCtrl;
class IStimulus;
class Ibrell_instances;

namespace BrellInstr {

// The instrument's graph window (set by the window; none until then).
class IGraphWnd {
 public:
  // Repaints the graph when the display is on.
  virtual void Refresh() = 0;
  virtual void UpdateScrollBar() = 0;

 protected:
  ~IGraphWnd() = default;
};

// What the hardware refused outside a command and outside a sweep (a
// switch of the measuring instrument): the System error, shown and queued
// for the remote sessions.
void ReportHardwareFailure();

}  // namespace BrellInstr

// The X scale of one trace: left and right within [minimum, maximum],
// never closer than gap(x) = max(10^(floor(log10|x|) - 11), minimum span)
// (the minimum span at 0); with auto on it follows the trace's X values.
class CXScale {
 public:
  // left within [min, max - gap(max)]; right moves up when too close.
  void SetLeft(double v);
  // right within [min + gap(min), max]; left moves down when too close.
  void SetRight(double v);
  // A negative span is 0; left and right are applied again.
  void Reset(double minimum, double maximum, double minSpan);
  double GetLeft() const { return m_left; }
  double GetRight() const { return m_right; }
  double GetMinimum() const { return m_min; }
  double GetMaximum() const { return m_max; }
  double GetMinSpan() const { return m_minSpan; }
  bool IsAuto() const { return m_auto; }
  void SetAuto(bool on) { m_auto = on; }
  double Gap(double x) const;

 private:
  double m_left = 0;
  double m_right = 0;
  double m_min = -DBL_MAX;
  double m_max = DBL_MAX;
  double m_minSpan = 0;
  bool m_auto = true;
};

// Brackets a setting change. Enter at count 0 (outside a bulk update)
// saves the markers; Leave back to 0 refreshes everything.
class CInstrChangeScope {
 public:
  explicit CInstrChangeScope(CInstrBase* owner) : m_owner(owner) {}
  ~CInstrChangeScope();
  CInstrChangeScope(const CInstrChangeScope&) = delete;
  CInstrChangeScope& operator=(const CInstrChangeScope&) = delete;

  void Enter();
  void Leave();
  int GetCount() const { return m_cnt; }
  bool IsBulk() const { return m_bBulk; }
  void SetBulk(bool on) { m_bBulk = on; }

 private:
  int m_cnt = 0;
  CInstrBase* m_owner;
  bool m_bBulk = false;
};

// Enter on construction, Leave on destruction (also when the change
// throws).
class CInstrChangeGuard {
 public:
  explicit CInstrChangeGuard(CInstrChangeScope& scope) : m_scope(scope) { m_scope.Enter(); }
  ~CInstrChangeGuard() { m_scope.Leave(); }
  CInstrChangeGuard(const CInstrChangeGuard&) = delete;
  CInstrChangeGuard& operator=(const CInstrChangeGuard&) = delete;

 private:
  CInstrChangeScope& m_scope;
};

// The colours an instrument draws its limits with (DISPlay:COLor<n>:LIMit2
// the line, LIMit1 the failed points and "FAIL", and the background of
// "FAIL"); the measurement object sets them on all of its instruments.
struct LimitColours {
  COLORREF line = RGB(255, 128, 0);
  COLORREF fail = RGB(255, 0, 0);
  COLORREF failBack = RGB(0, 0, 0);
};

class CInstrBase : public ISweepCtrlCallback, public ITrigCallback, public BrellInstr::IInstrument {
 public:
  // name: the mode mnemonic ("PN"); traces: the mode's trace count;
  // sweepCtrl: the type of its sweep control (SweepCtrl.h). The registry
  // hands out the DSP objects, the trigger output, the handler port and
  // the external trigger. shared: the global parameters of the
  // measurement object, which every instrument of it shares (borrowed);
  // null (an instrument made on its own) makes a set of its own.
  CInstrBase(Ibrell_instances& registry, const std::string& name, int traces, int sweepCtrl,
             CInstrGlobalParam* shared = nullptr);
  virtual ~CInstrBase();
  CInstrBase(const CInstrBase&) = delete;
  CInstrBase& operator=(const CInstrBase&) = delete;

  // ---- ISweepCtrlCallback (InstrSweep.cpp) --------------------------------------
  // A block of points first..last of the sweep is in the sweep control's
  // buffer; the last one ends the sweep.
  void OnSweepData(int first, int last) override;
  // Nothing while the progress display is off.
  void OnSweepProgress(int done, int total) override;
  // The sweep failed (timed out, a set-up or read the hardware refused):
  // error -310, the traces as the sweep found them, the hardware stopped,
  // continuous sweeping off and the trigger system idle.
  void OnSweepFailed() override;

  // ---- ITrigCallback (InstrSweep.cpp) ------------------------------------------------
  bool OnTrigAbort() override;
  bool OnTrigWait() override;
  bool OnTrigStart() override;

  // ---- IInstrument ------------------------------------------------------------------------
  std::string GetInstrName() override;
  int GetTriggerSource() override { return m_nTrigSource; }
  bool Trigger() override;
  void SetChannelContinuous(bool on, int channel) override;
  int GetTraceCount() override { return m_nMaxTrace; }
  // Rebuilds the analysis box of the trace's data (variant 1) or memory
  // (0) part (InstrAnalysis.cpp); nothing during a bulk update.
  void UpdateAnalysisAnnotation(int trace, int variant) override;
  void SetTraceDisplay(int trace, bool on) override;
  void SetAveragingType(int /*type*/) override {}
  GraphMgr::CGraphMgr* GetGraphMgr() override { return m_pGraphMgr.get(); }

  // ---- annotation and flags ---------------------------------------------------------------
  // The graph window's title line: its text and whether it is shown.
  void SetGraphTitle(const std::string& title) { m_strGraphTitle = title; }
  const std::string& GetGraphTitle() const { return m_strGraphTitle; }
  void SetTitleDisplay(bool on) { m_bTitleDisplay = on; }
  bool IsTitleDisplay() const { return m_bTitleDisplay; }
  virtual void SetStartStopAnnotation(bool on) { m_bStartStopAnnotation = on; }
  virtual bool IsStartStopAnnotation() { return m_bStartStopAnnotation; }
  // "Start "/"Stop " or "Center "/"Span " lines of the active trace.
  virtual void GetStimulusAnnotation(std::vector<std::string>& lines);
  virtual void GetMeasAnnotation(std::vector<std::string>& lines1, std::vector<std::string>& lines2);
  virtual void SetMeasAnnotation(bool on) { m_bMeasAnnotation = on; }
  virtual bool IsMeasAnnotation() { return m_bMeasAnnotation; }
  // The shown data are stale (a setting changed since the last sweep).
  virtual void SetSweepFlag() { m_bSweepFlag = true; }
  virtual bool GetSweepFlag() { return m_bSweepFlag; }
  virtual void ClearSweepFlag() { m_bSweepFlag = false; }
  // Off also forgets the progress counters.
  virtual void SetProgressDisplay(bool on) {
    m_bProgressDisplay = on;
    if (!on) ClearProgress();
  }
  virtual bool IsProgressDisplay() { return m_bProgressDisplay; }

  // ---- units and display security -------------------------------------------------------
  virtual std::string GetXUnit() { return "U"; }
  virtual std::string GetTraceXUnit(int /*trace*/) { return GetXUnit(); }
  virtual std::string GetTraceYUnit(int /*trace*/) { return "U"; }
  // The dB units of levels ("dBm", "dBc/Hz" ...) give "dB"; others stay.
  static std::string ToDeltaUnit(const std::string& unit);
  std::string GetTraceXDeltaUnit(int trace) { return ToDeltaUnit(GetTraceXUnit(trace)); }
  std::string GetTraceYDeltaUnit(int trace) { return ToDeltaUnit(GetTraceYUnit(trace)); }
  virtual void SetTraceXLog(int trace, bool on);
  virtual void SetTraceYLog(int trace, bool on);
  virtual bool IsTraceXLog(int /*trace*/) { return false; }
  virtual bool IsTraceYLog(int /*trace*/) { return false; }
  virtual bool IsSpurAt(bool /*data*/, double /*x*/, int /*trace*/) { return false; }
  // The spur detector's flags of the data trace, one per point (non-zero:
  // a detected spur); empty for modes without a spur detector.
  virtual std::vector<std::uint8_t> GetDataSpurVector(int /*trace*/) { return {}; }
  // The trace's X values (as deltas) or Y values are hidden at the current
  // display security level.
  bool IsXDeltaMasked(int trace);
  bool IsYMasked(int trace);
  virtual bool IsXSecured(int trace);
  virtual bool IsXDeltaSecured(int trace);
  virtual bool IsYSecured(int trace);
  // 1 frequency values, 2 all other values.
  virtual int GetXUnitId(int trace);
  virtual int GetXDeltaUnitId(int trace) { return GetXUnitId(trace); }
  virtual int GetYUnitId(int trace);

  // ---- trace processing (the chain of the trace) -------------------------------------
  virtual void SetTraceMath(int trace, int op);
  virtual void MemorizeTrace(int trace);
  // memory = a * x + b over the trace's X values.
  virtual void FillMemoryLinear(int trace, double a, double b);
  virtual void SetDataHold(int trace, int mode);
  virtual void RestartDataHold(int trace);
  virtual void SetSmoothingState(int trace, bool on);
  virtual void SetSmoothingAperture(int trace, double percent);
  virtual void SetMemorySmoothingState(int trace, bool on);
  virtual bool GetMemorySmoothingState(int trace);
  virtual void SetMemorySmoothingAperture(int trace, double percent);
  virtual double GetMemorySmoothingAperture(int trace);
  virtual void SetTraceOffset(int trace, double value);
  virtual double GetTraceOffset(int trace);
  virtual void SetMemoryOffset(int trace, double value);
  virtual double GetMemoryOffset(int trace);
  virtual std::vector<double> GetFormattedData(int trace);
  virtual std::vector<double> GetFormattedMemory(int trace);
  virtual void SetFormattedData(int trace, const std::vector<double>& values);
  virtual void SetFormattedMemory(int trace, const std::vector<double>& values);
  virtual void SetUnformattedData(int trace, const std::vector<double>& values);
  virtual void GetUnformattedData(int trace, std::vector<double>& values);
  virtual void SetUnformattedMemory(int trace, const std::vector<double>& values);
  virtual void GetUnformattedMemory(int trace, std::vector<double>& values);
  virtual void SetHoldData(int trace, const std::vector<double>& values);
  virtual void GetHoldData(int trace, std::vector<double>& values);
  virtual void SetRawData(const std::vector<double>& values, int trace);
  virtual std::vector<double> GetRawData(int trace);

  // ---- averaging (the modes that average answer) ---------------------------------------
  virtual void SetAveraging(bool /*on*/) {}
  virtual void SetAveragingCount(int /*n*/) {}
  virtual void ClearAveraging() {}
  virtual void StepAveraging() {}
  virtual bool GetAveraging() { return false; }
  virtual int GetAveragingCount() { return 1; }
  virtual int GetAveragingCurrent() { return 0; }
  virtual int GetAveragingType() { return 0; }
  // Hands the averaging to the trigger system (and restarts it) or not.
  virtual void SetAverageTrigger(bool on);
  virtual bool GetAverageTrigger() { return m_bAverageTrigger; }

  // ---- stimulus (trace < 0: the active trace's) ----------------------------------------
  virtual double GetStart(int trace);
  virtual double GetStop(int trace);
  virtual double GetCenter(int trace);
  virtual double GetSpan(int trace);
  virtual int GetPoints(int trace);
  virtual const std::vector<double>& GetXValues(int trace);
  virtual void SetStart(double value, int trace);
  virtual void SetStop(double value, int trace);
  virtual void SetCenter(double value, int trace);
  virtual void SetSpan(double value, int trace);
  virtual void SetPoints(int n, int trace);
  virtual double GetSweepTime() { return 0.0; }
  virtual std::vector<double> GetXData(int trace) { return GetXValues(trace); }
  // std::out_of_range past the end.
  double GetXValue(int index, int trace);
  // The X values the graph's X axis spans on an automatic X scale: those of
  // the stimulus (FP: the point numbers while its span is 0).
  virtual const std::vector<double>& GetAxisXValues(int trace) { return GetXValues(trace); }
  // The X value the graph draws point index of the trace at (of
  // GetAxisXValues); std::out_of_range past the end.
  double GetGraphX(int index, int trace);
  double GetFirstX(int trace);
  double GetLastX(int trace);
  virtual bool IsTraceDisplayed(int trace);
  virtual std::string GetTraceAnnotation(int /*trace*/) { return {}; }
  virtual bool IsRelativeYFormat(int /*trace*/) { return false; }
  // Only TR and FP have a frequency reference.
  virtual double TrFpValue(int trace);
  virtual double ToAbsoluteY(double y, int /*trace*/) { return y; }

  // ---- transient operations (TR) --------------------------------------------------------
  virtual bool TrCanShiftTime() { return false; }
  virtual bool TrIsReprocessValid() { return false; }
  virtual void TrGetSweepRange(int& /*first*/, int& /*last*/, int& /*shownFirst*/, int& /*shownCount*/) {}
  virtual void TrShiftTime(int /*n*/, bool /*fromDisplayStart*/) {}

  // ---- sweep hooks -------------------------------------------------------------------------
  // The hardware set-up of the mode before every sweep; a failure (a step
  // the board refused) ends the sweep as failed without starting it.
  virtual AnaHw::Status BeforeSweep() { return ANA_S_OK; }
  // What the set-up read for the sweep (PN's and AM's carrier) is shown
  // from here on: called once the sweep's last block has been read, before
  // it is shown. A sweep that fails before shows none of it.
  virtual void TakeSweepReadings() {}
  virtual void ResetSweepInput();
  // The time-out for the DSP object: twice the sweep time in ms.
  virtual std::uint32_t GetSweepStartParam();
  // The input path changed: limits follow it and the attenuation is sent
  // again (the status of that send).
  virtual AnaHw::Status UpdateInputPath();

  // ---- drawing (InstrDisplay.cpp) ---------------------------------------------------------
  // Texts, status labels and X ranges of the enabled traces.
  virtual void DrawScale();
  // Limit lines, failed points and "FAIL".
  virtual void DrawTraces(HDC hdc, const RECT& rect);
  virtual bool IsTesterMode() { return false; }
  virtual void DrawStatusPanel(HDC hdc, const RECT& rect);
  virtual void OnGraphEvent(int /*a*/, int /*b*/, int /*c*/) {}
  virtual void RestartTester() {}
  // "Freq Ref: " lines of the traces in a relative Y format.
  void DrawFreqRef(HDC hdc);
  // "[Smo Max D-M]": the processing state of the trace; empty when none.
  std::string GetTraceStatusLabel(int trace);

  // ---- the mode's parts ----------------------------------------------------------------------
  virtual IDataProcChain* GetDataChain(int trace) const = 0;
  virtual IDataProcChain* GetChain(int trace) = 0;
  virtual int GetChainCount() = 0;
  // Posts the trace's limit fail (value not 0) or pass happening.
  virtual void SetTraceFail(int trace, int value) = 0;
  virtual const IStimulus* GetStimulus(int trace) const = 0;
  virtual IStimulus* GetStimulus(int trace) = 0;

  // ---- up/down converter -------------------------------------------------------------------
  virtual void SetUdcState(bool on);
  virtual void SetUdcMode(int mode);
  // Clamped into (mode 0 ? 5e8 : 1e7) / harmonic .. 3.3e11 / harmonic Hz.
  virtual void SetUdcLo(double hz);
  virtual void SetUdcHarmonic(int n);
  // Hands the conversion to the automatic frequency control: offset
  // harmonic x LO, active with the state, subtracting in mode 0.
  virtual void ApplyUdcSettings();
  bool GetUdcState() const { return m_bUdcState; }
  int GetUdcMode() const { return m_nUdcMode; }
  double GetUdcLo() const { return m_dUdcLo; }
  int GetUdcHarmonic() const { return m_nUdcHarmonic; }
  // The state is on and the input band is 0, 1 or 8.
  bool IsUdcConversionActive();
  // harmonic x LO, negated in mode 0.
  double GetConvertedLo() const;
  // The frequency before the converter: mode 0 harmonic x LO - f, else
  // f - harmonic x LO.
  double ConvertUdcFrequency(double f) const;

  // ---- scope, markers, scales ----------------------------------------------------------------
  virtual CSweepCtrl* GetSweepCtrl() { return m_pSweepCtrl.get(); }
  virtual void SaveAllMarkerData();
  virtual void RefreshAll();
  // The step of the X axis the span annotation is rounded to.
  virtual double GetXResolution() { return 0.001; }
  virtual void AutoScaleX(int trace);
  virtual bool IsAfcCapable() { return false; }
  // The resolution code of the AFC's measured points.
  virtual int GetAfcMeasParam() { return 1; }
  // 0 without AFC (not capable or off), else 2 with the control voltage
  // on, 1 without.
  int GetAfcActivity();
  // AFC before a sweep: warning 580 without the control voltage, else one
  // AFC run; a run the hardware stopped fails it (CAfc::Tune), and the
  // sweep with it.
  AnaHw::Status PrepareAfc();

  // ---- non-virtual ------------------------------------------------------------------------------
  // Written by the measurement object before it lists the instrument.
  void SetIndex(int index) { m_nIndex = index; }
  int GetIndex() const { return m_nIndex; }
  const std::string& GetModeName() const { return m_strName; }
  // The mode of the name; inst_type_max for a name of no mode.
  inst_type GetInstType() const { return m_type; }
  // The attenuator, DC outputs and AFC this instrument works with.
  CInstrGlobalParam& GlobalParam() { return m_params; }
  // The colours of the limit lines, the failed points and the "FAIL" sign.
  LimitColours& GetLimitColours() { return m_limitColours; }
  int GetMaxTrace() const { return m_nMaxTrace; }
  CLimitMgr* GetLimitMgr();
  CTrigSys& GetTrigSys() { return m_trigSys; }
  void SetGraphWnd(BrellInstr::IGraphWnd* wnd) { m_pGraphWnd = wnd; }
  void SetTraceLabel(int trace, const std::string& text);
  void UpdateTrace(int trace);
  // *RST: markers saved once, nothing recomputed until EndBulk.
  void BeginBulk();
  void EndBulk();
  bool IsInBulk() const { return m_pScope->IsBulk(); }
  CInstrChangeScope& GetChangeScope() { return *m_pScope; }
  void ResetMarkers();
  void SaveMarkerData(int trace);
  // Log flag to the graph, X values to the limit record, auto scale.
  void ApplyTraceXAxis(int trace);
  // trace < 0: the graph's active trace.
  std::string GetAnalysisFunction(int trace);
  // The name of the trace's analysis function ("statistics" ...).
  void SetAnalysisFunction(int trace, const std::string& name);
  void SetAnalysisDomainX(int trace, int domain) { m_vAnalysisDomainX.at(static_cast<size_t>(trace)) = domain; }
  void SetAnalysisDomainY(int trace, int domain) { m_vAnalysisDomainY.at(static_cast<size_t>(trace)) = domain; }
  int GetAnalysisDomainX(int trace) const { return m_vAnalysisDomainX.at(static_cast<size_t>(trace)); }
  int GetAnalysisDomainY(int trace) const { return m_vAnalysisDomainY.at(static_cast<size_t>(trace)); }
  void SetXScaleAuto(int trace, bool on);
  bool GetXScaleAuto(int trace) const { return m_vXScale.at(static_cast<size_t>(trace)).IsAuto(); }
  CXScale& GetXScale(int trace) { return m_vXScale.at(static_cast<size_t>(trace)); }
  // ---- trace analysis (InstrAnalysis.cpp) --------------------------------------------------
  // The analysis range of the trace: X from band marker set 1 and Y from
  // set 0 where the domain is 1 ("Band Marker"), else unlimited.
  struct AnalysisRange {
    double xMin = -DBL_MAX;
    double xMax = DBL_MAX;
    double yMin = -DBL_MAX;
    double yMax = DBL_MAX;
    int xDomain = 0;
    int yDomain = 0;
  };
  AnalysisRange GetAnalysisRange(int trace);
  // The results of the function named (empty: the trace's own) over the
  // data or memory trace inside the analysis range. Integrated noise
  // belongs to PN: the spur-flagged points leave the data, those inside
  // the range adding their power. Empty during a bulk update (a broken
  // invariant).
  std::vector<double> ExecuteAnalysis(int trace, bool data, const std::string& name);

  // One of the trigger-source codes of MeasFace.h.
  virtual void SetTriggerSource(int code) { m_nTrigSource = code; }
  // Progress as the graph window's label shows it.
  int GetProgressTotal() const { return m_nProgressTotal; }
  int GetProgressDone() const { return m_nProgressDone; }
  int GetProgressSteps() const { return m_nProgressSteps; }
  // A sweep was started and has not ended, failed or been aborted.
  bool IsSweepRunning() const { return m_bSweepRunning; }

  // ---- the sweep cycle (InstrSweep.cpp) -----------------------------------------------------
  void StartSweep();
  void AbortSweep(bool wait);
  void OnSweepEnd();
  // At most once per sweep: the handler port's pass/fail output, and the
  // warning beep on a fail.
  void ReportLimitResult(bool pass, int trace);
  // After the limit test of point `point` of a trace.
  void UpdateLimitFail(int trace, int point);

 protected:
  Ibrell_instances& Registry() { return m_registry; }
  // The measurement controller the instrument works with: GetMeasCtrl's
  // unless the mode was given one.
  virtual IMeasCtrl& InstrMeasCtrl();
  // The trace a negative index stands for: the graph's active trace.
  virtual int TraceOf(int trace);
  // The input path of InstrMeasCtrl (band code 0..8 of GetDconvBand; -1
  // without one).
  int InputPath();
  void ClearProgress();
  void RefreshGraphWnd();
  // The registry's trigger output (none: nothing).
  void PulseTrigOutput(int event);
  // A block first..last of the sweep, read into buffer, goes to the chain
  // of trace -1 (unless it lies beyond the trace's points); the last block
  // ends the sweep. The first block that does not end it has the chain keep
  // its data (KeepSweepData), which a failure puts back.
  void TakeSweepBlock(double* buffer, int first, int last);
  // SetTraceFail of a mode whose limit happenings start at firstHappening:
  // that + trace on a fail, 15 more on a pass; a trace outside the
  // instrument is a broken invariant.
  void PostTraceFail(int firstHappening, int trace, int value);

 private:
  // Ends a sweep that did not run to its end.
  void EndSweepEarly();
  void DrawLimitLine(HDC hdc, int trace, const std::vector<double>& limit, bool upper);
  // The graph's X range on an automatic X scale: the axis' values end to end.
  void SetAutoXScale(int trace);
  void DrawFailSign(HDC hdc);

  Ibrell_instances& m_registry;
  std::unique_ptr<CInstrGlobalParam> m_pOwnParams;
  CInstrGlobalParam& m_params;
  LimitColours m_limitColours;
  bool m_bUdcState = false;
  int m_nUdcMode = 1;
  double m_dUdcLo = 0;
  int m_nUdcHarmonic = 1;
  std::unique_ptr<CInstrChangeScope> m_pScope;
  std::vector<std::vector<double>> m_vMkrData;
  bool m_bSweepFlag = true;
  bool m_bMeasAnnotation = true;
  bool m_bProgressDisplay = true;
  int m_nTrigSource = BrellInstr::kTrigSourceInternal;
  int m_nProgressTotal = 0;
  int m_nProgressDone = 0;
  int m_nProgressSteps = 0;
  std::string m_strName;
  inst_type m_type;
  int m_nIndex = 0;
  int m_nMaxTrace;
  std::unique_ptr<GraphMgr::CGraphMgr> m_pGraphMgr;
  BrellInstr::IGraphWnd* m_pGraphWnd = nullptr;
  std::vector<CXScale> m_vXScale;
  CTrigSys m_trigSys;
  std::unique_ptr<CSweepCtrl> m_pSweepCtrl;
  std::vector<std::string> m_vAnalysisFunc;
  std::vector<int> m_vAnalysisDomainX;
  std::vector<int> m_vAnalysisDomainY;
  bool m_bStartStopAnnotation = true;
  std::string m_strGraphTitle;
  bool m_bTitleDisplay = false;
  std::unique_ptr<CLimitMgr> m_pLimitMgr;
  bool m_bAverageTrigger = false;
  bool m_bSweepRunning = false;
  // The chain that kept its data for the running sweep, which has shown a
  // part of it; null before the sweep's first partial block and after its
  // end.
  IDataProcChain* m_pKeptChain = nullptr;
};
