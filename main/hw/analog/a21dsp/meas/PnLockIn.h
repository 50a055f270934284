#pragma once
// The steps of a PN sweep's lock-in sequence over the engine's state,
// which the engine hands it (PnState): stage 1 (the carrier), stage 2 (the
// IF set-up of both channels, PLL and FM forms), stage 3 (the PLL or FLL
// calibration). It reaches the engine only through its public operations.
// One object per sweep command.
//
// Thread: the thread that runs the command (under the command mutex and
// the analog lock).
#include <cstdint>

#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/PnState.h"
#include "hw/analog/common/ana_status.h"

class CMeasDspCtrl;

class PnLockIn {
 public:
  PnLockIn(CMeasPNDspCtrl& pn, AnaHw::Meas::PnState& state, CMeasDspCtrl& meas, const AnaHw::Meas::PnSetupRequestEx& rq)
      : pn_(pn), s_(state), meas_(meas), rq_(rq), b_(pn.Boards()) {}

  AnaHw::Status Run(AnaHw::Meas::PnSetupAnswer* rs);

 private:
  // What a stage 2 found per channel.
  struct IfFound {
    double ifHz[AnaHw::Meas::kChannels] = {0, 0};
    double power[AnaHw::Meas::kChannels] = {0, 0};
  };
  // The IF gain a stage 2 chose and what it was chosen from.
  struct IfGain {
    int32_t att = 0;
    int32_t band = 0;
    double gain = 0.0;
  };

  // The stages: each returns its result; a failure adds its flag.
  AnaHw::Status CarrierStage();
  AnaHw::Status IfStage();
  AnaHw::Status LoopStage(AnaHw::Meas::PnSetupAnswer* rs, int32_t* word);
  bool Preamble(int stage);
  // Stage 1.
  AnaHw::Status FindCarrier(bool searchWide);
  void MeasureCarrierLevels(double* pa, double* pb, double* hz);
  void CheckLevels(double pa, double pb, bool searchWide);
  void CheckCarrier(bool check);
  void OutOfRange();
  // Stage 2.
  AnaHw::Status AcquireIfPll(int32_t mode, bool carrierGiven);
  AnaHw::Status AcquireIfFm(int32_t mode, bool carrierGiven, bool twoStage);
  void RouteIf(const double f[AnaHw::Meas::kChannels], const int32_t column[AnaHw::Meas::kChannels]);
  AnaHw::Status ChooseIfGain(bool carrierGiven, bool fine, IfGain* chosen);
  void FmOffsets(int32_t mode, const double f[AnaHw::Meas::kChannels], bool twoStage,
                 double rowIf[AnaHw::Meas::kChannels]);
  void FmFirstPass(const int32_t column[AnaHw::Meas::kChannels], double gain, int32_t highPass,
                   double volts[AnaHw::Meas::kChannels]);
  void SearchFmGains(const int32_t column[AnaHw::Meas::kChannels], double firstGain, int32_t highPass,
                     double volts[AnaHw::Meas::kChannels], IfFound& found, double gain[AnaHw::Meas::kChannels]);
  void KeepFmRecords(const double f[AnaHw::Meas::kChannels], const double lo[AnaHw::Meas::kChannels],
                     const int32_t column[AnaHw::Meas::kChannels], const double gain[AnaHw::Meas::kChannels],
                     int32_t att, const IfFound& found);
  void CheckIfFound(int32_t mode, const double ifHz[AnaHw::Meas::kChannels],
                    const double rowIf[AnaHw::Meas::kChannels]);
  void FinishIfStage(double rowIf, double lo1, bool present1);
  void AcquirePass(bool present1, IfFound& found);
  void FmGainPass(const int32_t column[AnaHw::Meas::kChannels], const double gain[AnaHw::Meas::kChannels],
                  int32_t highPass, double volts[AnaHw::Meas::kChannels]);
  void MeasureDcOffsets(int32_t channels, double volts[AnaHw::Meas::kChannels]);
  // Applies the offset that cancels volts on the A6 channel and returns the
  // new offset in DAC steps (a value, not a status): it stays on the board.
  int32_t CancelOffset(int ch, int32_t column, double gain, int32_t type, double volts);
  void Acquire(int32_t harmonics, bool present1, double ifHz[AnaHw::Meas::kChannels],
               double power[AnaHw::Meas::kChannels], bool keepHarmonics);
  double HarmonicSum(const double* h, int32_t count) const;
  // Stage 3.
  AnaHw::Status CalibratePll(AnaHw::Meas::PnSetupAnswer* rs);
  AnaHw::Status CalibrateFll(AnaHw::Meas::PnSetupAnswer* rs);
  void OpenPllLoops(double c1, double c2);
  void ProgramLoops(double bandwidth, const double amplitude[AnaHw::Meas::kChannels],
                    const double k[AnaHw::Meas::kChannels], bool keep);
  void CalibrateDiscriminators(double slope[AnaHw::Meas::kChannels]);
  void ProgramFllLoops(const double slope[AnaHw::Meas::kChannels]);
  void SetupIfPath(bool fm);
  void AdjustOffsets(bool am);
  void LoopMode(int32_t mode);
  double ReadCorrectionDb(int ch, double x, int selector);
  void UpdateCorrections(int ch);
  void BuildTable();
  void SelectChannels();
  // The empty acquisition of the host: no points after its wait.
  void Acquisition(int32_t waitUs, bool acquire);
  void ProgramLoop(int ch, double bandwidth, double amplitude, const double k[AnaHw::Meas::kChannels],
                   double config[AnaHw::Meas::kLoopValues]);
  // Whether the stage 3 of the mode is an FLL (detector modes 1 and 2).
  bool Fll(int32_t mode) const;
  void Raise(int32_t code) { pn_.Raise(code); }

  CMeasPNDspCtrl& pn_;
  AnaHw::Meas::PnState& s_;
  CMeasDspCtrl& meas_;
  const AnaHw::Meas::PnSetupRequestEx& rq_;
  const AnaHw::Meas::MeasBoards& b_;
  int32_t status_ = 0;  // the status bits of the stage that runs
};
