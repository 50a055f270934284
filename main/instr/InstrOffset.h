#pragma once
// The instruments of the noise modes PN, AM and BB: one instrument over a
// logarithmic offset-frequency axis, with the differences between the
// modes in a row of OffsetModeTraits (InstrOffsetModes.cpp): the axis and
// its start and stop offsets, the frequency bands, the sweep-time
// estimate, the set-up before a sweep, the annotation and the units.
//
// The axis (COffsetStimulus) has no point count of its own: its points
// are always the measurement controller's grid between start and stop.
// The start snaps to the mode's list of start offsets; the stop stays
// between the first stop offset and the band's highest stop.
//
// Before every sweep the instrument sets the measurement up through the
// controller (PN and AM with a software lock-in that reads the carrier
// frequency and power back; BB without carrier). A sweep delivers one
// block of the whole axis (AM two passes, of which only the whole sweep
// counts).
//
// Thread: the UI thread.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/BrellConst.h"
#include "instr/InstrBase.h"
#include "instr/Stimulus.h"

class IMeasCtrl;
class IAveraging;
class CProcChainNoise;

namespace BrellInstr {

class COffsetInstr;

// The settings of an offset instrument; each mode uses those it has.
struct OffsetSettings {
  int correlationCount = 1;
  // PN: the spectrum monitor mode (trace in dBm) and whether it clears
  // the lock before each sweep.
  bool spectrumMonitor = false;
  bool clearLock = true;
  // dB, sent as a real number.
  int ifGain = 20;
  // false: the linear averager of the chain, true: the log averager.
  bool averagingType = false;
  bool carrierDisplay = true;
  // The carrier shown (Hz, dBm): read back by a lock-in set-up and taken
  // with the sweep's data, or written by a client.
  double carrierFrequency = 0;
  double carrierPower = 0;
  // Hz, inside the input path's limits.
  double downconverterFrequency = 0;
  // 0 POSitive, 1 SAMPle, 2 AAVerage, 3 PPOWer.
  int detector = 2;
  // 0 NORMal, 1 FAST.
  int segmentQuality = 0;
  // 0..3 while no downconverter path is active.
  int frequencyBand = 3;
  // 0 or 1 on a downconverter path.
  int downconverterBand = 0;
  // PN: -1 AUTO, 0 WIDE, 1 NARRow.
  int pllBandwidth = -1;
  // PN: 0 WIDE (offsets below 150 kHz), 1 NARRow (above).
  int loBandwidth = 0;
  // -1 DEFault (nothing sent), 0 HANNing, 1 FLATtop, 2 BLACkman.
  int window = -1;
  // PN: the wide carrier capture range.
  bool wideCarrierRange = false;
  // AM: one pass instead of two.
  bool fastMeasurement = false;
  // BB: 1 LOW, 2 HIGH, 3 DC.
  int cutoffType = 1;
};

// What differs between PN, AM and BB.
struct OffsetModeTraits {
  inst_type type;
  // The axis: highest offset (Hz), the selectable offsets and the
  // controller's grid of the mode (its result is the controller's status).
  double highestOffset;
  std::vector<double> (*startOffsets)();
  std::vector<double> (*stopOffsets)();
  int (*grid)(IMeasCtrl& ctrl, double start, double stop, std::vector<double>* points);
  // The X scale's records: left edge, right edge, span.
  BrellConst::RangeRec& (*leftLimits)(BrellConst::RangeRec&);
  BrellConst::RangeRec& (*rightLimits)(BrellConst::RangeRec&);
  BrellConst::RangeRec& (*bandLimits)(BrellConst::RangeRec&);
  // The highest stop of each frequency band 0..3 (Hz); all 0 for a mode
  // without bands.
  std::array<double, 4> bandStops;
  // The annotation's band texts: of the direct input paths 0 and 8, of
  // the internal path 1, and of the downconverter bands 0 and 1 on the
  // other paths; on revision-B hardware band 3 may read differently (null:
  // the same).
  std::array<const char*, 4> bandTexts;
  std::array<const char*, 4> bandTextsPath1;
  const char* band3RevB;
  const char* band3RevBPath1;
  // Sweep-time estimate: seconds per correlation, doubled by the second
  // pass unless the measurement is fast.
  double secondsPerCorrelation;
  bool twoPasses;
  // The set-up before each sweep (the controller's calls in order).
  AnaHw::Status (*setup)(COffsetInstr& instr, IMeasCtrl& ctrl);
  // The carrier (read-out, annotation and drawing), the downconverter
  // coupling of the input path, the automatic frequency control.
  bool carrier;
  bool downconverter;
  bool afc;
  // Annotation lines: "IF Gain", "LO Opt".
  bool ifGainLine;
  bool loOptLine;
  // The trace's unit; null: the chain's format unit (BB).
  const char* yUnit;
  // The mode's processing chain of points points and traces traces.
  std::unique_ptr<CProcChainNoise> (*makeChain)(int points, int traces, CInstrBase& instr);
};

const OffsetModeTraits& OffsetMode(inst_type type);

// The offset axis. Every change of start or stop runs inside the owner's
// change scope and fetches the grid again.
class COffsetStimulus final : public CListStimulus {
 public:
  COffsetStimulus(CInstrChangeScope& scope, const OffsetModeTraits& row, IMeasCtrl& ctrl);

  // Start and lowest start at min, stop and highest stop at max; the
  // capacity, resolution and log flag are those of every offset axis.
  void Init(int capacity, double min, double max, double resolution, bool log) override;
  // Raised to the lowest start, then snapped to the start offsets: below
  // the midpoint of a neighbouring pair the lower entry, else the last.
  void SetStart(double x) override;
  // At least the first stop offset, at most the highest stop; not snapped.
  void SetStop(double x) override;
  void SetCenter(double x) override;
  void SetSpan(double x) override;

  // A lower highest stop moves the stop down to it (inside the change
  // scope, so the chain follows).
  void SetMaxStop(double x);
  double GetMaxStop() const { return m_maxStop; }
  // A start below the new lowest start is raised to it.
  void SetLowestStart(double x);
  double GetLowestStart() const { return m_lowestStart; }

 private:
  void FetchGrid();

  CInstrChangeScope& m_scope;
  const OffsetModeTraits& m_row;
  IMeasCtrl& m_ctrl;
  double m_lowestStart = 1;
  double m_maxStop = 1;
};

class COffsetInstr : public CInstrBase {
 public:
  ~COffsetInstr() override;

  const OffsetModeTraits& Row() const { return m_row; }
  OffsetSettings& Settings() { return m_settings; }
  const OffsetSettings& Settings() const { return m_settings; }
  IMeasCtrl& Ctrl() { return m_ctrl; }
  CProcChainNoise& NoiseChain() { return *m_pChain; }
  COffsetStimulus& OffsetStimulus() { return m_stimulus; }

  // ---- CInstrBase -------------------------------------------------------------------------
  // AM counts only the block of the whole sweep.
  void OnSweepData(int first, int last) override;
  void GetMeasAnnotation(std::vector<std::string>& lines1, std::vector<std::string>& lines2) override;
  std::string GetXUnit() override { return "Hz"; }
  std::string GetTraceYUnit(int trace) override;
  bool IsTraceXLog(int) override { return true; }
  // A point next to x (floor or ceiling) is flagged as a spur while the
  // part's spur power display is on.
  bool IsSpurAt(bool data, double x, int trace) override;
  int GetXUnitId(int) override { return 1; }
  int GetYUnitId(int) override { return 2; }
  void SetDataHold(int trace, int mode) override;
  void RestartDataHold(int trace) override;
  void SetAveraging(bool on) override;
  void SetAveragingCount(int n) override;
  void ClearAveraging() override;
  void StepAveraging() override;
  bool GetAveraging() override;
  int GetAveragingCount() override;
  int GetAveragingCurrent() override;
  // Switching carries the on state over to the averager selected; the
  // same type changes nothing.
  void SetAveragingType(int type) override;
  int GetAveragingType() override { return m_settings.averagingType ? 1 : 0; }
  double GetSweepTime() override;
  std::string GetTraceAnnotation(int trace) override;
  AnaHw::Status BeforeSweep() override;
  // The set-up's carrier becomes the shown one.
  void TakeSweepReadings() override;
  AnaHw::Status UpdateInputPath() override;
  void DrawTraces(HDC hdc, const RECT& rect) override;
  IDataProcChain* GetDataChain(int trace) const override;
  IDataProcChain* GetChain(int trace) override;
  int GetChainCount() override { return 1; }
  void SetTraceFail(int trace, int value) override;
  const IStimulus* GetStimulus(int) const override { return &m_stimulus; }
  IStimulus* GetStimulus(int) override { return &m_stimulus; }
  // The chain follows the axis' point count first.
  void RefreshAll() override;
  double GetXResolution() override { return 0.1; }
  // Not on the external-mixer path 8.
  bool IsAfcCapable() override;

  // ---- the mode's settings ----------------------------------------------------------------
  void SetCorrelationCount(int n) { m_settings.correlationCount = n; }
  int GetCorrelationCount() const { return m_settings.correlationCount; }
  void SetIfGain(int dB) { m_settings.ifGain = dB; }
  int GetIfGain() const { return m_settings.ifGain; }
  void SetCarrierDisplay(bool on) { m_settings.carrierDisplay = on; }
  bool GetCarrierDisplay() const { return m_settings.carrierDisplay; }
  double GetCarrierFrequency() const { return m_settings.carrierFrequency; }
  double GetCarrierPower() const { return m_settings.carrierPower; }
  // The carrier (Hz, dBm) the set-up of the running sweep read: shown
  // once the sweep's data are (TakeSweepReadings), never by a sweep that
  // failed; every sweep's set-up starts without one.
  void SetSweepCarrier(double hz, double dbm) { m_sweepCarrier = SweepCarrier{hz, dbm}; }
  void SetDetector(int detector) { m_settings.detector = detector; }
  int GetDetector() const { return m_settings.detector; }
  void SetSegmentQuality(int quality) { m_settings.segmentQuality = quality; }
  int GetSegmentQuality() const { return m_settings.segmentQuality; }
  void SetWindow(int window) { m_settings.window = window; }
  int GetWindow() const { return m_settings.window; }
  // The band's highest stop limits the axis (a mode without bands only
  // stores it).
  virtual void SetFrequencyBand(int band);
  int GetFrequencyBand() const { return m_settings.frequencyBand; }
  // The band of the downconverter path; the frequency is limited again.
  void SetDownconverterUse(int band);
  int GetDownconverterUse() const { return m_settings.downconverterBand; }
  // Kept inside the input path's limits: 0 on the direct paths 0, 1 and
  // 8; on path 2 band 0 up to 10 GHz, band 1 from 9 GHz.
  void SetDownconverterFrequency(double hz);
  double GetDownconverterFrequency() const { return m_settings.downconverterFrequency; }
  // The downconverter's carrier search: 0 and the frequency found taken,
  // the controller's non-zero status, or that status with bit 2 set when
  // the call failed.
  int ExecuteSignalSearch();
  // The spur detection of a trace's data: the spans (points), the
  // threshold ratio and the detection mode, held by the chain.
  void SetSpurSmoothingSpan(int trace, int n);
  int GetSpurSmoothingSpan(int trace);
  void SetSpurThresholdSpan(int trace, int n);
  int GetSpurThresholdSpan(int trace);
  void SetSpurThresholdRatio(int trace, double ratio);
  double GetSpurThresholdRatio(int trace);
  void SetSpurDetectMode(int trace, int mode);
  int GetSpurDetectMode(int trace);
  // The spur flags of the data or memory part as 0.0 and 1.0.
  std::vector<double> GetDataSpurCopy(int trace);
  std::vector<std::uint8_t> GetDataSpurVector(int trace) override;
  std::vector<double> GetMemorySpurCopy(int trace);

 protected:
  // ctrl: the measurement controller (null: GetMeasCtrl's); shared: the
  // measurement object's global parameters (CInstrBase).
  COffsetInstr(Ibrell_instances& registry, inst_type type, IMeasCtrl* ctrl, CInstrGlobalParam* shared);
  // The spur-flagged stretches of the data and memory traces.
  void DrawSpurMarks(HDC hdc);
  void DrawCarrierText(HDC hdc);
  IAveraging& ActiveAverager();
  IAveraging& OtherAverager();
  IMeasCtrl& InstrMeasCtrl() override { return m_ctrl; }

 private:
  bool SpurPowerDisplay(int trace, bool data);
  std::string BandText();

  struct SweepCarrier {
    double hz;
    double dbm;
  };

  const OffsetModeTraits& m_row;
  IMeasCtrl& m_ctrl;
  OffsetSettings m_settings;
  std::optional<SweepCarrier> m_sweepCarrier;
  std::unique_ptr<CProcChainNoise> m_pChain;
  COffsetStimulus m_stimulus;
};

}  // namespace BrellInstr

// The PN instrument: the phase noise around the carrier.
class CInstrPN final : public BrellInstr::COffsetInstr {
 public:
  explicit CInstrPN(Ibrell_instances& registry, IMeasCtrl* ctrl = nullptr, CInstrGlobalParam* shared = nullptr);

  // Wide carrier range on: band 3 whatever is asked, 40 MHz at most.
  void SetFrequencyBand(int band) override;
  void SetCarrierRange(bool wide);
  bool GetCarrierRange() const { return Settings().wideCarrierRange; }
  void SetSpectrumMonitorMode(bool on) { Settings().spectrumMonitor = on; }
  bool GetSpectrumMonitorMode() const { return Settings().spectrumMonitor; }
  void SetClearLockMode(bool on) { Settings().clearLock = on; }
  bool GetClearLockMode() const { return Settings().clearLock; }
  void SetPllBandwidth(int selection) { Settings().pllBandwidth = selection; }
  int GetPllBandwidth() const { return Settings().pllBandwidth; }
  void SetLoBandwidth(int selection) { Settings().loBandwidth = selection; }
  int GetLoBandwidth() const { return Settings().loBandwidth; }
  // The Allan deviation over offsets up to fmax for the gate time tau (s)
  // from the data (or memory) trace in dBc/Hz: spur-flagged points count
  // as discrete lines, the others are integrated. 0 without a carrier
  // (frequency 0 or below) or with fmax below the second point.
  double ComputeAllanVariance(int trace, bool data, double tau, double fmax);
};

// The AM instrument: the amplitude noise of the carrier, in one or two
// passes.
class CInstrAM final : public BrellInstr::COffsetInstr {
 public:
  explicit CInstrAM(Ibrell_instances& registry, IMeasCtrl* ctrl = nullptr, CInstrGlobalParam* shared = nullptr);
  void SetFastMeasurement(bool on) { Settings().fastMeasurement = on; }
  bool GetFastMeasurement() { return Settings().fastMeasurement; }
};

// The BB instrument: baseband noise, without carrier, bands or
// downconverter; the cut-off raises the lowest start.
class CInstrBB final : public BrellInstr::COffsetInstr {
 public:
  explicit CInstrBB(Ibrell_instances& registry, IMeasCtrl* ctrl = nullptr, CInstrGlobalParam* shared = nullptr);
  // 1 LOW and 3 DC: lowest start 1 Hz; 2 HIGH: 1 kHz. Another type
  // changes nothing.
  void SetCutoffFrequency(int type);
  int GetCutoffFrequency() { return Settings().cutoffType; }
  // 0 dBV/Hz, 1 dBm/Hz, for the trace and its power.
  void SetTraceFormat(int trace, int format);
  // Discharges the baseband input.
  AnaHw::Status Discharge();
};
