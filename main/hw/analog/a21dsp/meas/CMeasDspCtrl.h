#pragma once
// CMeasDspCtrl: the measurement group's handler in the host execution. It
// keeps the measurement fields (attenuation, input path flags, PN
// settings, SP channel and optimize, IF gain offsets and fixed gain,
// reference states), forwards the single-board commands to the board
// handlers, runs the set-up and calibration routines (SP and BB sweeps, IF
// gain choice, DC bus, F bus, divided RF, IF offset cancellation), the
// input level check and the reference supervision, and owns the PN and TR
// engines. Its host execution (DspHostParts) owns the one handler and gives
// it the boards it drives.
//
// Thread: the thread that runs the command, under the transport's command
// mutex and the analog lock. The FP worker calls CorrectInputLevel,
// SelectIfGain, MeasureDcBus, ClearPnLock, ResetA6Channels and
// CalibrateA6Offset without the mutex, while the host sends no other
// board command (the FP run's contract).
#include <cstdint>
#include <memory>

#include "hw/analog/a21dsp/meas/MeasBoards.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/a21dsp/meas/PnState.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IMeasDspCtrl.h"

class CMeasPNDspCtrl;
class CMeasTRDspCtrl;
class CMeasFPDspCtrl;

class CMeasDspCtrl final : public IMeasDspCtrl {
 public:
  // boards: the handlers this one drives (copied; they outlive it).
  explicit CMeasDspCtrl(const AnaHw::Meas::MeasBoards& boards);
  ~CMeasDspCtrl() override;
  CMeasDspCtrl(const CMeasDspCtrl&) = delete;
  CMeasDspCtrl& operator=(const CMeasDspCtrl&) = delete;

#include "hw/analog/a21dsp/meas/IMeasDspCtrl_overrides.inc"

  // Used by the FP handler and the engines.
  AnaHw::Status CorrectInputLevel(float level, float* out);
  AnaHw::Status SelectIfGain(int32_t att, int32_t mode, float level, double* gain, bool fine);
  AnaHw::Status ResetA6Channels();
  AnaHw::Status CalibrateA6Offset(int32_t ch, int32_t column, double gain, int32_t type);
  AnaHw::Status ArmReferenceInterrupts();
  AnaHw::Status ServiceReferenceInterrupt(int32_t channel);
  AnaHw::Status CheckInputLevel(double frequency);
  AnaHw::Status MeasureDividedRfEx(int32_t range, int32_t ratio, int32_t waitUs, bool abortable, double* value);
  // The FP handler whose output-hold flag the DC output commands set.
  void BindFp(CMeasFPDspCtrl* fp) { fp_ = fp; }
  const AnaHw::Meas::MeasBoards& Boards() const { return boards_; }
  int32_t AttenuationIndex() const { return attIndex_; }
  CMeasPNDspCtrl& Pn() { return *pn_; }
  CMeasTRDspCtrl& Tr() { return *tr_; }

 private:
  // The SP LO and IF of a set-up and the band of its centre frequency.
  struct SpPlan {
    int32_t band = 0;
    double ifHz = 0.0;
    double lo = 0.0;
  };
  // The coarse offset-cancel search's bracket of the zero crossing.
  struct DacBracket {
    int32_t last = 0;
    int32_t upper = 0;
  };
  // The RF correction levels of SetIfGainOffsets (dB).
  struct IfGainOffsets {
    float lowPathDb = 0.0f;
    float highPathDb = 0.0f;
    float ifDirectDb = 0.0f;
  };

  void InitFields();
  AnaHw::Status SetDcOutput(int32_t channel, bool on, float level);
  void Raise(int32_t code);
  void OnReferencePresent(int channel, bool present);
  void OnReferenceLock(int channel, bool locked);
  void UpdateA4Temperature(int which);
  void ArmChannel(int channel);
  IA4DspCtrl* A4(int channel) const { return boards_.a4[channel != 0 ? 1 : 0]; }
  AnaHw::Status FetchDdf(int32_t ch, bool force, int32_t cap, int32_t* n, float* values);
  AnaHw::Status CheckLocalLockOf(int32_t ch);
  SpPlan PlanSp(double center, double span, int32_t decimation, bool a31) const;
  void SpRouteChannel(int32_t ch, double f, int32_t band);
  void SpGainChannel(int32_t ch, int32_t band, double gain, bool dividerOff);
  void SetA4SweepLoops();
  AnaHw::Status AcquireDcLevels(int32_t ch, int32_t averages);
  void ClearOffsetCancel(int32_t ch);
  void AddOffsetSteps(int32_t ch, double volts, int32_t column, double gain, int32_t type);
  AnaHw::Status CalibrateBothOffsets(int32_t column, double gain, int32_t type);
  bool RouteDcBus(int32_t code, int32_t a4Channel);
  double OffsetAtDac(int32_t ch, double total);
  DacBracket CoarseZeroSearch(int32_t ch);

  AnaHw::Meas::MeasBoards boards_;
  std::unique_ptr<CMeasPNDspCtrl> pn_;
  std::unique_ptr<CMeasTRDspCtrl> tr_;
  CMeasFPDspCtrl* fp_ = nullptr;
  int32_t attIndex_ = 0;
  int32_t ref1External_ = 0;
  int32_t ref2External_ = 0;
  bool levelOffset_ = false;
  bool skipLevelCheck_ = false;
  int32_t pnBand_ = AnaHw::Meas::kPresetBand;
  double pnNoiseGain_ = AnaHw::Meas::kPresetNoiseGainDb;
  int32_t pnIfRange_ = 0;
  int32_t pnLoopSelector_ = AnaHw::Meas::kAutoLoopSelector;
  int32_t pnSamplerSelector_ = 0;
  int32_t spChannel_ = 0;
  bool spOptimize_ = false;
  bool refPresent_[AnaHw::Meas::kChannels] = {false, false};
  bool refLocked_[AnaHw::Meas::kChannels] = {true, true};
  IfGainOffsets ifGainOffsets_;
  bool ifGainFixed_ = false;
  double fixedIfGain_ = 0.0;
  bool interruptsArmed_ = false;
};
