#pragma once
// The settings that belong to the analyzer as a whole rather than to one
// mode: the input attenuator and the two DC source outputs (output 0 the
// control voltage, output 1 the power voltage) with their limits, the
// control-voltage correction, the input-overload supervision and the
// automatic frequency control (Afc.h). The measurement object owns one and
// hands it to each of its instruments at construction; the SOURce and
// SENSe commands reach it through the measurement object. Every change is
// pushed to the measurement controller.
//
// An output is driven at its level clamped into [low limit, high limit];
// when that clamps, the out-of-limit warning is shown (571 for the control
// voltage, 570 for the power voltage) unless a source bulk update is open.
// *RST, SYSTem:PRESet and the state recall bracket their changes with
// BeginSourceUpdate / EndSourceUpdate, which checks both outputs once.
//
// A setter stores its setting first and answers the controller's status
// of sending it: a failure means the hardware did not take it (the stored
// setting is kept, so the next change or reset sends it again); the
// callers report it.
//
// Thread: the UI thread.
#include "hw/analog/common/ana_status.h"
#include "instr/Afc.h"

class IInstrEvent;
class IMeasCtrl;

// One DC source output (values in V and s).
struct SourceOutput {
  double level;
  double highLimit;
  double lowLimit;
  bool state;
  double delay;
  double rangeMax;
  double rangeMin;
  double resolution;
};

class CInstrGlobalParam {
 public:
  // ctrl: the measurement controller the settings go to (borrowed); null:
  // GetMeasCtrl's, looked up at every use.
  explicit CInstrGlobalParam(IMeasCtrl* ctrl = nullptr);
  CInstrGlobalParam(const CInstrGlobalParam&) = delete;
  CInstrGlobalParam& operator=(const CInstrGlobalParam&) = delete;

  // ---- the stored settings --------------------------------------------------------
  // dB: 0, 5, ... 35.
  int attenuation = 5;
  // Lets band 8 use less than 10 dB; nothing sets it.
  bool lowBand8Attenuation = false;
  SourceOutput outputs[2];
  bool ctrlVoltCorrection = false;
  bool ctrlVoltCorrMeasured = false;
  bool overloadTestMode = false;
  int sourceUpdates = 0;
  // Tick of the last input-overload check (ms); 0: none yet.
  unsigned lastOverloadCheck = 0;

  // The automatic frequency control, which drives output 0.
  CAfc& Afc() { return m_afc; }
  // The controller the settings go to.
  IMeasCtrl& MeasCtrl();

  // The attenuation the input band allows: bands 0 and 1 take any, band 8
  // at least 10 dB, any other band exactly 10 dB; stored on the 5 dB grid
  // and sent as the attenuator index.
  AnaHw::Status SetAttenuation(double dB);
  int GetAttenuation();

  // a: 0 control voltage, 1 power voltage; another output is a broken
  // invariant and does nothing (the getters answer 0).
  AnaHw::Status SetSourceVoltageState(int a, bool on);
  AnaHw::Status SetSourceVoltageLevel(int a, double volts);
  // A high limit below the low limit pulls the low limit down, and the
  // reverse.
  AnaHw::Status SetSourceVoltageHighLimit(int a, double volts);
  AnaHw::Status SetSourceVoltageLowLimit(int a, double volts);
  // Clamped into 0 .. 1 s, 1 ms steps.
  AnaHw::Status SetSourceVoltageDelay(int a, double seconds);
  bool GetSourceVoltageState(int a);
  double GetSourceVoltageLevel(int a);
  double GetSourceVoltageHighLimit(int a);
  double GetSourceVoltageLowLimit(int a);
  double GetSourceVoltageDelay(int a);
  // The level clamped into the limits; limited tells whether that clamped.
  double GetEffectiveSourceVoltage(int a, bool* limited);

  void BeginSourceUpdate();
  void EndSourceUpdate();
  // Both outputs off (both are tried); the first failure.
  AnaHw::Status SourceVoltagesOff();

  // The correction's state as the DSP took it: one it refused reads back
  // as it was.
  AnaHw::Status SetControlVoltageCorrection(bool on);
  bool GetControlVoltageCorrection() const { return ctrlVoltCorrection; }
  // The correction counts as measured only when the controller took it.
  AnaHw::Status AcquireControlVoltageCorrection();
  // Acquires the correction and switches it on; one the DSP did not switch
  // on reads as it was (what was acquired stays measured).
  AnaHw::Status AcquireAndApplyControlVoltageCorrection();
  bool IsControlVoltageCorrectionMeasured() const { return ctrlVoltCorrMeasured; }

  // Switching the test mode off checks the overload flags at once,
  // reporting to sink, and runs the controller's status service; the first
  // of the two the boards refused.
  [[nodiscard]] HRESULT SetOverloadTestMode(bool on, IInstrEvent* sink);
  bool GetOverloadTestMode() const { return overloadTestMode; }
  // At most once a second: the DC outputs' overload flags raise the sink's
  // overload reports (flags that cannot be read report nothing); then the
  // controller's status service. Nothing in overload test mode.
  void CheckInputOverload(IInstrEvent* sink);

 private:
  // The output a names; null (reported) for another.
  SourceOutput* Output(int a);
  AnaHw::Status Apply(int a);
  void Check(int a);
  AnaHw::Status SetSourceVoltageLimit(int a, double volts, bool high);

  IMeasCtrl* m_ctrl;
  CAfc m_afc{*this};
};
