#pragma once
// CMeasPNDspCtrl: the phase-noise engine of the host execution (detector
// modes 0 phase/PLL, 1 FM/FLL, 2 AM). Its state (PnState.h) holds the PN
// settings, the PLL loop settings and configuration, the carrier data and
// records, the IF, FM and AM tables and the IF gain correction tables; the
// engine answers the PN commands that CMeasDspCtrl hands it, computes the
// lock status word, posts the lock events and runs a sweep's lock-in
// sequence (PnLockIn, handed the state). Noise acquisitions yield no
// points on the host.
//
// Thread: the thread that runs the command (under the command mutex and
// the analog lock); ClearLock also from the FP worker.
#include <cstddef>
#include <cstdint>

#include "hw/analog/a21dsp/meas/MeasBoards.h"
#include "hw/analog/a21dsp/meas/PnState.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/MeasDspRecords.h"

class CMeasDspCtrl;

namespace AnaHw::Meas {

// Status flags of a sweep's answer.
inline constexpr int32_t kStage1Failed = 0x1;
inline constexpr int32_t kLevelHigh = 0x2;
inline constexpr int32_t kLevelLow = 0x4;
inline constexpr int32_t kA1OverRange = 0x8;
inline constexpr int32_t kA1UnderRange = 0x10;
inline constexpr int32_t kFreqOutOfRange = 0x20;
inline constexpr int32_t kStage2Failed = 0x100;
inline constexpr int32_t kIfNotFound = 0x400;
inline constexpr int32_t kStage3Failed = 0x1000;
inline constexpr int32_t kNotLocked = 0x2000;

// Whether the carrier range check passes for the detector mode and band.
bool CarrierInRange(int32_t mode, int32_t band, double hz);
// acqParam 0..9 is used as 10.
int32_t AcquisitionParam(int32_t acqParam);

}  // namespace AnaHw::Meas

class CMeasPNDspCtrl {
 public:
  explicit CMeasPNDspCtrl(const AnaHw::Meas::MeasBoards& boards);

  void Initialize(const AnaHw::Meas::MeasBoards& boards);
  void Reset();
  void SetInputAttenuation(double db) { state_.inputAttDb = db; }
  AnaHw::Status SetPllConfig(int32_t n, const double* values);
  void SetUltraNarrow(bool on) { state_.ultraNarrow = on; }
  bool UltraNarrow() const { return state_.ultraNarrow; }
  void SetFreqBand(int32_t band) { state_.band = band; }
  void SetNoiseGain(double db);
  double NoiseGain() const { return state_.noiseGain; }
  void SetIfRange(int32_t word) { state_.ifRange = word; }
  void SetPathModes(int32_t loopSelector, int32_t samplerSelector);
  AnaHw::Status LoadTables(int32_t na, const float* a, int32_t nb, const float* b, int32_t nc, const float* c);
  void GetIfValues(int32_t channel, double* loopValue, double* corner1, double* corner2) const;
  // An entry of the IF gain correction table 0 (A), 1 (B) or 2 (C).
  float TableEntry(int table, size_t index) const;
  AnaHw::Status SetupSweep(CMeasDspCtrl& meas, const AnaHw::Meas::PnSetupRequestEx& rq, AnaHw::Meas::PnSetupAnswer* rs);
  AnaHw::Status GetCarrierRecord(int32_t index, AnaHw::Meas::PnCarrierRecord* out) const;
  AnaHw::Status MeasureCarrier(CMeasDspCtrl& meas, double* value);
  AnaHw::Status GetResultValue(int32_t sel, double* value) const;
  AnaHw::Status GetResultMagnitude(int32_t index, double* value) const;
  void SetHarmonics(int32_t n) { state_.harmonics = n; }
  AnaHw::Status SetIfCarrierIf(int32_t band, int32_t mode, double hz);
  AnaHw::Status GetIfCarrierIf(int32_t band, int32_t mode, double* hz);
  AnaHw::Status SetFmIfFreq(int32_t channels, int32_t row, double hz);
  AnaHw::Status GetFmIfFreq(int32_t channels, int32_t row, double* hz) const;
  void SetFmIfPolarity(int32_t channels, int32_t value);
  int32_t GetFmIfPolarity(int32_t channels) const;
  AnaHw::Status SetAmIf(int32_t column, int32_t channels, int32_t code, int32_t row, double value);
  AnaHw::Status GetAmIf(int32_t column, int32_t channels, int32_t code, int32_t row, double* value) const;
  AnaHw::Status SetAmIfPolarity(int32_t channels, int32_t code, int32_t value);
  AnaHw::Status GetAmIfPolarity(int32_t channels, int32_t code, int32_t* polarity) const;
  void GetIfCarrierResult(int32_t type, int32_t* n, double* values) const;
  void EmptyAcquisition(int32_t waitUs);
  void ClearLock();
  void SetPllLoop(const AnaHw::Meas::PllLoop& loop) { state_.loop = loop; }
  const AnaHw::Meas::PllLoop& PllLoop() const { return state_.loop; }
  void SetPllThreshold(double x);
  double PllThreshold() const { return state_.pllThreshold; }
  int32_t GetPllStatus(bool clear);
  void ResetStatus();
  void SetServiceValue(int32_t index, double x);
  double GetServiceValue(int32_t index) const;
  bool ValidFlag() const { return state_.stageDone[AnaHw::Meas::kLoopStage]; }
  void GetStatusValues(int32_t* n, float* values) const;
  // The lock check before a PN data read.
  void PostLockEvents(bool given, int32_t word);

  // What the lock-in sequence uses besides the state it is handed.
  const AnaHw::Meas::MeasBoards& Boards() const { return boards_; }
  // The IF path row of a mode and the band (by the A6 type).
  const AnaHw::Meas::IfPathRow& PathRow(int32_t mode, int32_t band);
  // Whether A4 channel 1 is there (initialised).
  bool Channel1Present();
  void Raise(int32_t code);

 private:
  void InitState();
  // The A3 PLL status and the A4 status of both channels cleared.
  void ClearBoardStatus();
  // The service values of the lock mode and the carrier, and of the
  // detector and the FM stage.
  void SetCarrierItem(int32_t index, double x);
  void SetDetectorItem(int32_t index, double x);

  AnaHw::Meas::MeasBoards boards_;
  AnaHw::Meas::PnState state_;
};
