#pragma once
// Automatic frequency control (AFC): tunes the device under test through
// the DC control-voltage output (output 0) until its frequency, measured as
// one frequency-and-power point, lies within a tolerance of the target. It
// runs on request and before every sweep of an instrument that has it
// while it is on (CInstrBase::PrepareAfc).
//
// The AFC belongs to the global parameters (CInstrGlobalParam::Afc),
// whose control output it drives; its settings and log are one record. The
// stored target is the frequency at the analyzer's input; on the direct
// input paths (band codes 0, 1 and 8, group A) with the up/down converter
// on, the user enters and reads it on the converted side: offset - f when
// subtracting, f - offset otherwise. A target set is kept inside the input
// band's range and picks the band of its path group (group A: below 300 MHz
// band 0, above 1.5 GHz band 1; band code 2: below 9 GHz band 0, above
// 10 GHz band 1); a band chosen by hand narrows that range again.
//
// Thread: the UI thread.
#include <vector>

#include "base/BrellGlobals.h"
#include "hw/analog/common/ana_status.h"

class IMeasCtrl;

struct CAfcRecord {
  bool logOn = false;
  int logCount = 0;
  // The target of the last run (user side), Hz.
  double loggedTarget = 1e9;
  // One entry per measured point of the last run, at most kAfcLogCapacity.
  std::vector<double> frequencyLog;
  std::vector<double> voltageLog;
  std::vector<double> sensitivityLog;
  bool on = false;
  int iterations = 1;
  // The band of path group A (0 or 1) and of group B (0 "BAND3", 1 "BAND4").
  int bandGroupA = 1;
  int bandGroupB = 0;
  // Input side, Hz.
  double target = BrellConst::kAfcTargetFreqRec.preset;
  double tolerance = 10000;
  // Hz per V.
  double sensitivity = 1e8;
  // The control voltage the AFC may use, V, rounded and clamped with the
  // limit range.
  double lowLimit = -15;
  double highLimit = 35;
  double limitMinimum = -15;
  double limitMaximum = 35;
  double limitResolution = 0.0001;
  // dBm.
  double maxInputLevel = 0;
  // The measurement controller's input band code (0 downconverter off, 1
  // internal input, 2 to 8 external mixer) and that band's range, Hz.
  int bandCode = 0;
  double bandMinimum = BrellConst::kInputBands[BrellConst::kDirectInputBand].minimum;
  double bandMaximum = BrellConst::kInputBands[BrellConst::kDirectInputBand].maximum;
  // The up/down converter: harmonic x LO, Hz.
  double conversionOffset = 3e9;
  bool subtracting = false;
  bool conversionActive = false;
  // The user-side targets the conversion accepts, Hz.
  double convertedMinimum = 2e7;
  double convertedMaximum = BrellConst::kMaxCarrierFreq;
};

inline constexpr int kAfcLogCapacity = 999;

class CInstrGlobalParam;

class CAfc {
 public:
  // params: the global parameters whose control output the AFC drives
  // and whose controller it measures with (the owner).
  explicit CAfc(CInstrGlobalParam& params) : m_params(params) {}
  CAfc(const CAfc&) = delete;
  CAfc& operator=(const CAfc&) = delete;

  // The settings and the log as stored (input side).
  CAfcRecord& Record() { return m_afc; }

  void SetState(bool on) { m_afc.on = on; }
  bool GetState() const { return m_afc.on; }
  void SetIterations(int n) { m_afc.iterations = n; }
  int GetIterations() const { return m_afc.iterations; }
  void SetTolerance(double hz) { m_afc.tolerance = hz; }
  double GetTolerance() const { return m_afc.tolerance; }
  void SetSensitivity(double hzPerVolt) { m_afc.sensitivity = hzPerVolt; }
  double GetSensitivity() const { return m_afc.sensitivity; }
  void SetMaxInputLevel(double dBm) { m_afc.maxInputLevel = dBm; }
  double GetMaxInputLevel() const { return m_afc.maxInputLevel; }
  // Rounded and clamped with the limit range; the other limit follows when
  // they would cross.
  void SetLowLimit(double volts);
  void SetHighLimit(double volts);
  double GetLowLimit() const { return m_afc.lowLimit; }
  double GetHighLimit() const { return m_afc.highLimit; }
  void SetBandPathGroup1(int band);
  void SetBandPathGroup2(int band);
  int GetBandPathGroup1() const { return m_afc.bandGroupA; }
  int GetBandPathGroup2() const { return m_afc.bandGroupB; }
  // User side.
  void SetTargetFrequency(double hz);
  double GetTargetFrequency() const;

  void SetLogState(bool on) { m_afc.logOn = on; }
  bool GetLogState() const { return m_afc.logOn; }
  int GetLogCount() const { return m_afc.logCount; }
  double GetLoggedTarget() const { return m_afc.loggedTarget; }
  const std::vector<double>& GetFrequencyLog() const { return m_afc.frequencyLog; }
  const std::vector<double>& GetVoltageLog() const { return m_afc.voltageLog; }
  const std::vector<double>& GetSensitivityLog() const { return m_afc.sensitivityLog; }

  // The input path changed (CInstrBase::UpdateInputPath): the target keeps
  // its user-side value under the new path. Nothing for an unchanged code.
  void SetInputPath(int bandCode, double minimum, double maximum);
  // The up/down converter changed (CInstrBase::ApplyUdcSettings); nothing
  // while it was and stays off.
  void SetConversion(double offset, bool active, bool subtracting);

  // One AFC run. searchCarrier: on band code 2 the downconverter's carrier
  // search finds the first point's frequency; measParam: the resolution of
  // the measured points. True when the frequency came within the
  // tolerance. Band code 8, a failed carrier search and hardware that
  // stopped the run (an output, set-up or point it did not take or give)
  // return false silently; output 0 off shows warning 580; any other
  // failure error 330.
  // The control voltage stays where the last step put it.
  bool Execute(bool searchCarrier, int measParam);
  // The same run through that measurement controller (the global
  // parameters' above).
  bool Execute(IMeasCtrl& ctrl, bool searchCarrier, int measParam);
  // The run before a sweep (no carrier search): S_OK whether or not it
  // tuned (a run that did not shows its warning or error as above). An
  // output, set-up or point the hardware did not take or give fails it,
  // without error 330: the sweep is not measured as if the AFC had run.
  AnaHw::Status Tune(IMeasCtrl& ctrl, int measParam);
  // One point of the AFC's measurement at frequency with the band of path
  // group A (0 or 1) and the maximum input level given instead of the
  // AFC's own (the spectrum instrument's carrier measurement). False when
  // the controller failed or reported a failing event; measured: its
  // frequency.
  bool MeasureFrequency(IMeasCtrl& ctrl, int band, double frequency, double maxInputLevel, int measParam,
                        double& measured);

 private:
  // One run; hardware: the first failure of the hardware, which ends it
  // and puts the control voltage back. RunSteps: the run's steps.
  bool Run(IMeasCtrl& ctrl, bool searchCarrier, int measParam, AnaHw::Status& hardware);
  bool RunSteps(IMeasCtrl& ctrl, bool searchCarrier, int measParam, AnaHw::Status& hardware);

  CInstrGlobalParam& m_params;
  CAfcRecord m_afc;
};
