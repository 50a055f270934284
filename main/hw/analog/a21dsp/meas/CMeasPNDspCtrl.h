#pragma once
// CMeasPNDspCtrl: the phase-noise engine of the host execution (detector
// modes 0 phase/PLL, 1 FM/FLL, 2 AM). It keeps the PN settings, the PLL
// loop settings and configuration, the carrier data and records, the IF,
// FM and AM tables and the IF gain correction tables; answers the PN
// commands that CMeasDspCtrl hands it; computes the lock status word and
// posts the lock events; and runs the lock-in sequence of a PN sweep
// (PnLockIn.cpp). Noise acquisitions yield no points on the host.
//
// Thread: the thread that runs the command (under the command mutex and
// the analog lock); ClearLock also from the FP worker.
#include <array>
#include <cstdint>

#include "hw/analog/a21dsp/meas/MeasBoards.h"
#include "hw/analog/dspif/MeasDspRecords.h"

class CMeasDspCtrl;

namespace AnaHw::Meas {

// One IF path row (PN tables): key, low-pass column, high-pass setting,
// acquisition select, block length and count, IF carrier IF.
struct IfPathRow {
  int32_t key;
  int32_t column;
  int32_t highPass;
  double frequency;
  int32_t select;
  int32_t length;
  int32_t count;
  double carrierIf;
};

// The request of both PN sweep commands (twoStageIf true for 0x1400034).
struct PnRequest {
  PnSetupRequestEx words;
};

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
  void SetInputAttenuation(double db) { inputAttDb_ = db; }
  int32_t SetPllConfig(int32_t n, const double* values);
  void SetUltraNarrow(bool on) { ultraNarrow_ = on; }
  bool UltraNarrow() const { return ultraNarrow_; }
  void SetFreqBand(int32_t band) { band_ = band; }
  void SetNoiseGain(double db);
  double NoiseGain() const { return noiseGain_; }
  void SetIfRange(int32_t word) { ifRange_ = word; }
  void SetPathModes(int32_t selector, int32_t sampler) { selector_ = selector, sampler_ = sampler; }
  int32_t LoadTables(int32_t na, const float* a, int32_t nb, const float* b, int32_t nc, const float* c);
  void GetIfValues(int32_t index, double* a, double* b, double* c) const;
  // An entry of the IF gain correction table 0 (A), 1 (B) or 2 (C).
  float TableEntry(int table, size_t index) const;
  int32_t SetupSweep(CMeasDspCtrl& meas, const AnaHw::Meas::PnSetupRequestEx& rq, AnaHw::Meas::PnSetupAnswer* rs);
  int32_t GetCarrierRecord(int32_t index, AnaHw::Meas::PnCarrierRecord* out) const;
  int32_t MeasureCarrier(CMeasDspCtrl& meas, double* value);
  int32_t GetResultValue(int32_t sel, double* value) const;
  int32_t GetResultMagnitude(int32_t index, double* value) const;
  void SetHarmonics(int32_t n) { harmonics_ = n; }
  int32_t SetIfCarrierIf(int32_t band, int32_t mode, double hz);
  int32_t GetIfCarrierIf(int32_t band, int32_t mode, double* hz);
  int32_t SetFmIfFreq(int32_t sel, int32_t row, double hz);
  int32_t GetFmIfFreq(int32_t sel, int32_t row, double* hz) const;
  void SetFmIfPolarity(int32_t sel, int32_t value);
  int32_t GetFmIfPolarity(int32_t sel) const;
  int32_t SetAmIf(int32_t column, int32_t sel, int32_t code, int32_t row, double value);
  int32_t GetAmIf(int32_t column, int32_t sel, int32_t code, int32_t row, double* value) const;
  int32_t SetAmIfPolarity(int32_t sel, int32_t code, int32_t value);
  int32_t GetAmIfPolarity(int32_t sel, int32_t code, int32_t* polarity) const;
  void GetIfCarrierResult(int32_t type, int32_t* n, double* values) const;
  void EmptyAcquisition(int32_t waitUs);
  void ClearLock();
  void SetPllLoop(const AnaHw::Meas::PllLoop& loop) { loop_ = loop; }
  const AnaHw::Meas::PllLoop& PllLoop() const { return loop_; }
  void SetPllThreshold(double x);
  double PllThreshold() const { return pllThreshold_; }
  int32_t GetPllStatus(bool clear);
  void ResetStatus();
  void SetServiceValue(int32_t index, double x);
  double GetServiceValue(int32_t index) const;
  bool ValidFlag() const { return stageDone_[2]; }
  void GetStatusValues(int32_t* n, float* values) const;
  // The lock check before a PN data read.
  void PostLockEvents(bool given, int32_t word);

 private:
  friend class PnLockIn;
  struct AmRow;
  // The AM IF row of a band code that holds the frequency (the code's last
  // row when none does).
  const AmRow& AmRowFor(int32_t code, double hz) const;
  double CorrectionEntry(int ch, int32_t band, int32_t column, double x, int selector) const;
  void InitState();
  const AnaHw::Meas::IfPathRow& PathRow(int32_t mode, int32_t band);
  void Raise(int32_t code);
  bool Channel1Present();

  AnaHw::Meas::MeasBoards boards_;
  AnaHw::Meas::PllLoop loop_{};
  // Configuration: loop constants 0..3, switches, FLL constant, waits.
  double loopConst_[4] = {0, 0, 0, 0};
  int32_t switches_ = 0;
  double fllConst_ = 0.0;
  int32_t waits_[11] = {100, 100, 20000, 100000, 20000, 2000, 2000, 10000, 2000, 10000, 1000};
  int32_t offsetWait_ = 0;
  double fllBandwidth_ = 1000.0;
  bool sequenceActive_ = false;
  double selectedNarrow_ = 1000.0;
  int32_t band_ = 3;
  int32_t selector_ = -1;
  int32_t sampler_ = 0;
  int32_t mode_ = 0;
  int32_t ifRange_ = 0;
  double inputAttDb_ = 0.0;
  double pllThreshold_ = 0.0;
  double noiseGain_ = 20.0;
  bool ultraNarrow_ = true;
  double f0_ = 1e8, pa_ = 0.0, p1_ = 0.0, f2_ = 1e8, carrierGain_ = 0.0;
  double cf_[2] = {1e8, 1e8};
  double width_[2] = {0, 0};
  double v_[2] = {0.2, 0.2};
  int32_t dc_[2] = {0, 0};
  AnaHw::Meas::PnCarrierRecord records_[2]{};
  int32_t harmonics_ = 9;
  double offsets_[34] = {};
  double dbfs_ = -3.5;
  int32_t mscale_ = 3;
  bool amDcOffset_ = true;
  double gofs_ = 0.0;
  int32_t harmonicsMeasured_[2] = {0, 0};
  double loopValues_[2][3] = {};
  std::array<float, 24> tableA_{};
  std::array<float, 96> tableB_{};
  std::array<float, 288> tableC_{};
  double corrections_[4] = {};
  bool stageDone_[3] = {false, false, false};
  int32_t lockMode_ = 7;
  bool fllLock_ = true;
  int32_t stageFlags_ = 0;
  int32_t statusFlags_ = 0;
  bool errorPosted_ = false;
  double rowIf_ = 0.0, lo1_ = 0.0;
  int32_t lockWord_[2] = {0, 0};
  double fmGain_[2] = {0, 0};
  int32_t fmAtt_[2] = {0, 0};
  int32_t fmLpf_[2] = {3, 3};
  bool fmFixedGain_ = false;
  double levelSearch_[2][5][3] = {};
  bool tableBuilt_ = false;
  int32_t acquisition_ = 10;  // the acquisition parameter of the sweep
  bool fmDcOffset_ = true;
  int32_t fmBandPass_ = 4;
  int32_t fmLowPass_ = 4;
  uint32_t measCounter_ = 0;
  // Tables that the commands change.
  struct AmRow {
    double upper;
    double ifHz[2];
    double delta[2];
    int32_t polarity[2];
  };
  std::array<std::array<AmRow, 6>, 4> am_{};
  int32_t amRows_[4] = {};
  struct FmRow {
    double upper;
    double ifHz[2];
    int32_t polarity[2];
  };
  FmRow fm_[2]{};
  std::array<AnaHw::Meas::IfPathRow, 4> paths_[4]{};  // not type 6 mode 0, type 6, mode 2, other
};
