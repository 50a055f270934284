#pragma once
// CMeasCtrl: the hardware implementation of IMeasCtrl. It owns the
// measurement DSP command builders, the calibration corrections of both
// channels, the user power correction, the noise-mode frequency grids,
// the output-delay timer, the downconverter's sub-band tables and the
// noise-floor records; it borrows the board access, the board
// controllers, the downconverter controller, the analog event source and
// the self test of the published program context (HwGetters.h), fetched
// when used.
//
// Life cycle (the registry's start-up order): Init (folders), SetAnaAccess,
// Open (boards checked and initialised, event thread started, DSP opened,
// defaults applied; each step logged to "init_log.txt"), Reset (*RST:
// defaults, boards preset, calibration reloaded), Close. Settings are
// plain stored fields; the operations that send DSP commands store the
// value whatever the command answered. Each sweep set-up precomputes the
// correction vectors of its mode, which the mode's read only multiplies
// in; the transient operations are its base's (CMeasTRCtrl).
//
// Thread: the UI thread; the busy polls, point counts, event flags and DSP
// status also from the sweep monitor threads (they only read the board or
// send one command, which the transport serialises).
#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "hw/analog/CUserCorr.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCorr.h"
#include "hw/analog/meas/CMeasTRCtrl.h"
#include "hw/analog/meas/MeasClock.h"
#include "hw/analog/meas/MeasDspRecords.h"

class CMeasDspCmd;
class IAnlgEvent;
class CMeasFPDspCmd;
class CFllCorr;
class CTRCalcParam;
class IDspCmdIf;
class IKelvoCtrl;

namespace AnaHw {

// What the controller takes from outside besides the context's getters.
struct MeasCtrlEnv {
  IDspCmdIf* transport = nullptr;     // null: the context's (CreateDspCmdIf)
  std::shared_ptr<IMeasClock> clock;  // null: the steady clock
  // Asks the missing-board question (text, caption) with OK and Cancel;
  // null: a warning message box. An answer other than IDOK ends the
  // process through exitProcess (null: std::exit).
  std::function<int(const std::string& text, const char* caption)> ask;
  std::function<void(int)> exitProcess;
};

// One record of the board check: slot and whether the board answered.
struct BoardSlot {
  const char* name;
  int slot;
  bool found;
};

// One entry of a downconverter sub-band table.
struct DconvSubband {
  double harmonic;
  double rfMax;
  double ifFreq;
  double loOffset;
  double ifTolerance;
  int first;
};

// The correction data a noise set-up leaves for its read: one value per
// offset point (1.0 where a switch does not use it) and two scalars.
struct NoiseCorr {
  std::vector<double> discriminator, bandPass, lowPass, pllLoop, pllTable, fllLoop, fllTable, ifCorr, rfCorr, power;
  double cnScale = 1.0, detector = 1.0;
};

// The SP set-up's stored plan and vectors.
struct SpState {
  int selection = 0, points = 0;
  double centre = 0, span = 0, overload = 0, inputFactor = 1.0;
  bool reverse = false, planned = false;
  std::vector<double> ifCorr, rfCorr, dconv, power;
};

// The arguments of a noise set-up (PN or AM) as the record carries them.
struct NoiseSetupArgs {
  bool apply = true, lockIn = false;
  double start = 0, stop = 0;
  int corr = 1, detector = 0, quality = 0, wide = 0, band6 = 0;
  double dconvFreq = 0;
  bool fast = false, firstSweep = true, lastFlag = true;
};

struct NoiseModeRow;
struct NoiseReadRow;

}  // namespace AnaHw

class CMeasCtrl final : public CMeasTRCtrl {
 public:
  explicit CMeasCtrl(AnaHw::MeasCtrlEnv env = {});
  ~CMeasCtrl() override;
  CMeasCtrl(const CMeasCtrl&) = delete;
  CMeasCtrl& operator=(const CMeasCtrl&) = delete;

#include "hw/analog/meas/CMeasCtrl_decl.inc"

  // Steps the set-ups and the data path share (downconverter). Each fails
  // when the accessory does not give or take what it needs (then nothing
  // is computed from it).
  AnaHw::Status SetDconvLoFrequencies(double lo1, double lo2);
  AnaHw::Status CheckDconvReference(int mode);
  AnaHw::Status IsDconvLocalUnlocked(bool& unlocked);
  bool IsExternalMixer();
  AnaHw::Status GetDconvLoTimesHarmonic(int channel, double& loTimesHarmonic);
  AnaHw::Status ConvertIfToRf(int channel, int count, double* values);
  void ApplyUdcOffset(int count, double* values);
  double LoHarmonic() const { return loHarmonic_; }
  bool LoAboveRf() const { return loAboveRf_; }
  // Selection calls of the transient part: channel 1 the second object.
  bool SelectRfCorr(int channel, int type, int attenuation, int sub);
  bool SelectIfCorr(int channel, int type, int bandwidth, int group, double level, int sub);
  // The downconverter's correction of a channel at (RF, IF) pairs into
  // out: band code 2 the IF mixer at the IF times the RF path at the RF,
  // band code 8 the IF path at the IF, any other band 1.0. A correction the
  // downconverter control does not give (or no control) fails: no factor
  // stands in for it.
  AnaHw::Status GetDconvCorrCoefficients(int channel, const std::vector<double>& rf, const std::vector<double>& iff,
                                         std::vector<double>& out);
  // The last set-up's kind: 0 SP, 1 PN, 2 or 3 TR, 4 FP, 5 BB, 6 AM.
  int MeasCode() const { return measCode_; }
  const AnaHw::NoiseCorr& PnCorr() const { return pnCorr_; }
  const AnaHw::NoiseCorr& AmCorr() const { return amCorr_; }
  const AnaHw::SpState& Sp() const { return sp_; }
  const std::vector<double>& BbIfCorr() const { return bbIfCorr_; }
  const AnaHw::NoiseSetupArgs& AmSaved() const { return amSaved_; }

  // What the board check found, A1..A6 (A5: the A4 board of channel 2).
  const std::array<AnaHw::BoardSlot, 6>& Boards() const { return boards_; }
  CIfCorr& IfCorr(int channel) { return *ifCorr_[Ch(channel)]; }
  CRfCorr& RfCorr(int channel) { return *rfCorr_[Ch(channel)]; }
  CPllCorr& PllCorr(int channel) { return *pllCorr_[Ch(channel)]; }
  CFllCorr& FllCorr(int channel) { return *fllCorr_[Ch(channel)]; }
  CUserCorr& UserCorr() { return userCorr_; }

 private:
  static int Ch(int channel) { return channel == 1 ? 1 : 0; }
  // The transient part's correction hooks: channel 1 the second object.
  void TrSelectRfCorr(int flag, int channel, int attenuation, int mode) override;
  double TrRfCorrValue(int channel, double hz) override;
  void TrSelectIfCorr(int flag, int channel, int rangeCode, int flag2, double gainDb, int mode) override;
  double TrIfCorrValue(int channel, double hz) override;
  AnaHw::Status TrDconvLevels(int band, bool inverted, double loFrequency, double harmonic, bool& flip);
  void Log(const char* step);
  void CheckBoards();
  void InitDefaults();
  [[nodiscard]] AnaHw::Status ApplyMeasDefaults();
  [[nodiscard]] AnaHw::Status LoadCalibration();
  void LoadCorrectionFiles();
  [[nodiscard]] AnaHw::Status SendRfCorrLevels();
  HRESULT SetDcOutput(bool power, bool on, double volts);
  IKelvoCtrl* Kelvo();
  // The downconverter controller while its accessory is connected; else null.
  IKelvoCtrl* ConnectedKelvo();
  std::wstring WaitTimeFile() const { return configFolder_ + L"\\waittime.xml"; }
  AnaHw::DconvSubband* Subband(int table, int entry);
  const std::vector<double>* NfRecord(int which) const;

  // Blocks shared by the set-ups (the TR set-up too): the downconverter
  // path (sets the downconverter-input flag), a channel's IF, RF and PLL
  // tables from the DSP's state of the channel, the references' check (a
  // pending selection sent again, the oven),
  // the correction frequency of a channel (stored harmonic and sideband),
  // the downconverter IF gain for a reference level, its local lock. Each
  // fails when the hardware does not give or take what it needs: a set-up
  // that goes on without it would measure with a state nobody set.
  AnaHw::Status ApplyDconvPath();
  AnaHw::Status PrepareChannelCorr(int channel, bool ifOn, bool rfOn, bool pllOn);
  AnaHw::Status CheckReferences();
  AnaHw::Status SendRefSelection();
  AnaHw::Status ApplyCorrFrequency(int channel);
  AnaHw::Status AdjustIfGain(double target, double rf);
  AnaHw::Status SetDconvIfGainForLevel(int channel, double level);
  AnaHw::Status ApplyLoChoice(double lo, double lo2, double harmonic, bool above, double& harmonicLo);
  std::vector<double> IfCorrVector(int selection, const std::vector<double>& f);
  std::vector<double> RfCorrVector(int selection, const std::vector<double>& f);
  std::vector<double> PowerCorrVector(const std::vector<double>& f);
  AnaHw::Status ChannelCarrierFreq(int selection, double& hz);
  void OffsetsToAbsolute(std::vector<double>& f, double carrier);
  AnaHw::Status CheckDconvLocalLock();
  AnaHw::Status CheckAttenuation(double fc, double level, bool band8);
  AnaHw::Status DownloadIfCorrTables();
  int Band();
  void RaiseEvent(uint32_t word);
  // PN and AM.
  struct Acquired {
    double lo = 0, lo2 = 0, carrierFreq = 0, carrierLevel = 0;
    bool extMixer = false, harmonicLo = false;
  };
  // The carrier through the downconverter; a frequency, level or
  // coefficient the hardware does not give, or a plan it does not take,
  // fails (no carrier is made up).
  AnaHw::Status AcquireCarrier(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a, Acquired& got);
  AnaHw::Status PlanSubband(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a, double f, Acquired& got);
  AnaHw::Status MeasureInWindow(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a, double f,
                                double& measured, bool& inWindow);
  AnaHw::Status AcquireExternalMixer(Acquired& got, bool prescaler);
  AnaHw::Status RunNoiseSetup(const AnaHw::NoiseModeRow& row, const AnaHw::NoiseSetupArgs& a);
  void KeepLockInResult(const AnaHw::MeasBuild::PnSetupAnswer& answer, int32_t code, int capacity, double startTime);
  // The correction vectors of the last PN or AM set-up; a value they are
  // computed from that the DSP does not give fails them (the vectors stay
  // as they were).
  AnaHw::Status BuildPnVectors();
  AnaHw::Status PnSpectrumVectors(int selection, const std::vector<double>& f, AnaHw::NoiseCorr& v);
  AnaHw::Status BuildAmVectors();
  // The offsets the noise corrections are computed at: the DSP's list for a
  // quality-1 sweep shown calibrated (its read failing fails this), else
  // the mode's table.
  AnaHw::Status NoiseList(int grid, int quality, int calDisp, AnaHw::Status (CMeasDspCmd::*list)(int32_t*, std::span<float>),
                          std::vector<double>& f);
  std::vector<double> IfFlatness(int selection, bool flat, double if0, double if1, const std::vector<double>& f);
  void PrintLockInLog();
  // Reads.
  AnaHw::Status ReadNoise(const AnaHw::NoiseReadRow& row, double* values, int plane);
  // A stop the board did not take, tried again before the next start.
  AnaHw::Status StopLeftRunning();
  // The calibration and the measurement's defaults a reset sent that the
  // DSP refused, sent again before the next start; the first refusal fails
  // the start. A board's preset the reset could not complete is not sent
  // again: sent at a start, it would clear what the mode's selection wrote
  // to the board since (the A3's tables), and the reset answered it.
  AnaHw::Status ResendRefused();
  void CheckFinite(std::span<double> values);
  AnaHw::Status FpDconvCoefficient(int channel, int row, double inputFreq, double freq, double& coefficient);
  void WriteNfLog(const char* heading, const std::vector<double>& values);
  void KeepSpPlan(int selection, int points, double centre, double span);
  AnaHw::Status SpDconvAndPower(int channel, const std::vector<double>& list);
  AnaHw::Status PlanSpDconv(int channel, double& centre, double& refLevel, bool& reverse, bool& planned);
  // The signal search's parts (CMeasCtrlSweeps.cpp); gains: the IF gains
  // the accessory was last told.
  AnaHw::Status SearchStep(bool band6, double f, double& lo);
  AnaHw::Status SetSearchGains(IKelvoCtrl& kelvo, int gain, std::array<int, 2>& gains);
  AnaHw::Status SearchStrongestStep(IKelvoCtrl& kelvo, bool band6, std::array<int, 2>& gains, double& best);
  AnaHw::Status SearchFineStep(IKelvoCtrl& kelvo, bool band6, double best, int& status, double& found);

  AnaHw::MeasCtrlEnv env_;
  std::shared_ptr<AnaHw::IMeasClock> clock_;
  std::unique_ptr<CMeasDspCmd> dsp_;
  std::unique_ptr<CMeasFPDspCmd> fp_;
  std::array<std::unique_ptr<CIfCorr>, 2> ifCorr_;
  std::array<std::unique_ptr<CRfCorr>, 2> rfCorr_;
  std::array<std::unique_ptr<CPllCorr>, 2> pllCorr_;
  std::array<std::unique_ptr<CFllCorr>, 2> fllCorr_;
  CUserCorr userCorr_{1001};
  std::array<std::unique_ptr<CTRCalcParam>, 3> grids_;  // PN, BB, AM
  AnaHw::OutputDelayTimer outputDelay_;
  std::array<std::vector<AnaHw::DconvSubband>, 3> subbands_;
  std::vector<double> nfLogW_, nfLogN1_, nfLogN_, nfMeas_;
  IanaAccess* access_ = nullptr;
  // The last stop failed: the board may still measure. Set by the thread
  // that stops (the UI thread's abort, a sweep thread that fails), read by
  // the next start.
  std::atomic<bool> stopFailed_{false};
  // The DSP refused the calibration (loop parameters, correction levels) or
  // the measurement's defaults the last reset sent. UI thread.
  bool calibrationRefused_ = false;
  bool defaultsRefused_ = false;
  std::array<AnaHw::BoardSlot, 6> boards_;
  std::wstring calFolder_, configFolder_;
  bool firstReset_ = true;

  // The downconverter path.
  bool dconvInUse_ = false;
  int dconvInput_ = 1;
  int dconvMixer_ = 0;
  std::array<double, 2> loFreq_{2.975e9, 2.975e9};
  std::array<double, 2> loLevel_{}, ifGain_{}, biasCurrent_{};
  std::array<bool, 2> biasOn_{};
  int ifDelta_[2] = {0, 0};
  double loHarmonic_ = 1.0;
  bool loAboveRf_ = false;
  bool udcOffsetOn_ = false;
  double udcOffset_ = 0.0;

  // Settings.
  int inputAttenuation_ = 1, spareParam_ = 1, triggerSource_ = 1;
  bool forceInternalRef_ = false;
  int ref1External_ = 0, ref2External_ = 0;
  // A reference selection the board has not taken (SendRefSelection).
  bool refSelectionPending_ = false;
  bool ifCorrOn_ = true, rfCorrOn_ = true, fLocalCorrOn_ = false, powerCorrOn_ = false;
  bool dcPowerOn_ = false, dcControlOn_ = false;
  double dcPowerDelay_ = 0.0, dcControlDelay_ = 0.0;
  int pnFreqBand_ = 3;
  double pnNoiseGain_ = 20.0;
  int pnIfRange_ = 0;
  int pnAttenuation_[2] = {-1, 0};
  int pnPointCount_ = 1, bbPointCount_ = 1, amPointCount_ = 1;
  bool pnEnbw_ = true, pnModeFlag_ = false;
  int pnCalDisp_ = 1, bbCalDisp_ = 1, amCalDisp_ = 1;
  // CN, PLL, PLL2, FLL, FLL2, LPF, BPF, DISCRIM, DET, FLAT.
  std::array<bool, 10> pnCal_;
  // CN, LPF, BPF, DET, FLAT.
  std::array<bool, 5> amCal_;
  int pnPrescalerDiv_ = 1;
  double pnPrescalerPower_ = 0.0;
  int pnSpur100MMode_ = 0, pnSpur100MShift_ = 8;
  bool amFastMeas_ = false, amFirstSweep_ = true;
  int pnLockSeqState_ = 0;
  double lockInValues_[3] = {1000.0, 125e6, 3e9};
  AnaHw::MeasBuild::PllLoop pllLoop_{};
  double tau_ = 2e-8, afterPll_[2] = {1000, 62.5e6};
  bool nfLogMode_ = false;
  int nfLogChannel_ = 0, nfLogResolution_ = 10;
  int nfMeasChannel_ = 0, nfMeasTime_ = 10000, nfMeasResolution_ = 10;

  // Set-ups and reads (what the last set-up of each mode left).
  int measCode_ = 0;  // 0 SP, 1 PN, 2 or 3 TR, 4 FP, 5 BB, 6 AM
  // The set-up's path uses the downconverter input.
  bool dconvInputFlag_ = false;
  AnaHw::NoiseSetupArgs pnArgs_, amArgs_, amSaved_;
  AnaHw::NoiseCorr pnCorr_, amCorr_;
  int bbQuality_ = 0;
  std::vector<double> bbIfCorr_;
  double bbRfCorr_ = 1.0;
  AnaHw::SpState sp_;
  int fpSelection_ = 0, fpLoRow_ = 0;
  std::vector<int32_t> fpRaw_;
  std::vector<float> dspWords_;
};
