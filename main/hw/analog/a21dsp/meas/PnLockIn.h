#pragma once
// The steps of a PN sweep's lock-in sequence over the engine's state (a
// friend of the engine): stage 1 (the carrier), stage 2 (the IF set-up of
// both channels, PLL and FM forms), stage 3 (the PLL or FLL calibration).
// One object per sweep command.
//
// Thread: the thread that runs the command (under the command mutex and
// the analog lock).
#include <cstdint>

#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"

class CMeasDspCtrl;

class PnLockIn {
 public:
  PnLockIn(CMeasPNDspCtrl& pn, CMeasDspCtrl& meas, const AnaHw::Meas::PnSetupRequestEx& rq)
      : pn_(pn), meas_(meas), rq_(rq), b_(pn.boards_) {}

  int32_t Run(AnaHw::Meas::PnSetupAnswer* rs);

 private:
  bool Preamble(int stage);
  int32_t AcquireIfFm(int32_t mode, bool carrierGiven, bool twoStage);
  int32_t CalibratePll(AnaHw::Meas::PnSetupAnswer* rs);
  int32_t CalibrateFll(AnaHw::Meas::PnSetupAnswer* rs);
  void SetupIfPath(bool fm);
  void AdjustOffsets(bool am);
  double ReadCorrectionDb(int ch, double x, int selector);
  void UpdateCorrections(int ch);
  void BuildTable();
  void SelectChannels();
  // The empty acquisition of the host: no points after its wait.
  void Acquisition(int32_t waitUs, bool acquire);
  void ProgramLoop(int ch, double bandwidth, double amplitude, const double k[2], double config[3]);
  // The FM stage's A6 and offset steps of one gain pass.
  void FmGainPass(const int32_t column[2], const double gain[2], int32_t highPass, double volts[2]);
  int32_t FindCarrier(bool searchWide);
  void CheckCarrier(bool check);
  int32_t AcquireIfPll(int32_t mode, bool carrierGiven);
  void MeasureDcOffsets(int32_t channels, double volts[2]);
  int32_t CancelOffset(int ch, int32_t column, double gain, int32_t type, double volts);
  void Acquire(int32_t harmonics, bool present1, double ifHz[2], double power[2], bool keepHarmonics);
  double HarmonicSum(const double* h, int32_t count) const;
  void Raise(int32_t code) { pn_.Raise(code); }

  CMeasPNDspCtrl& pn_;
  CMeasDspCtrl& meas_;
  const AnaHw::Meas::PnSetupRequestEx& rq_;
  const AnaHw::Meas::MeasBoards& b_;
  int32_t status_ = 0;  // the status bits of the stage that runs
};

