#pragma once
// CMeasTRCtrl: the transient (TR) part of the measurement controller and
// the base of CMeasCtrl. It keeps the TR set-up record that the TR
// instrument writes field by field before every sweep, sends it to the
// measurement DSP as one 64-word record, keeps the DSP's answer and owns
// the two calculation objects (0 wide, 1 narrow) that turn the DSP's raw
// words into frequency, power and phase points. The operations it carries
// out are listed in transient_ops.txt; CMeasCtrl wraps the reads with its
// corrections and implements the four correction hooks.
//
// Life cycle (driven by CMeasCtrl): TrInit keeps the folders, TrOpen and
// TrReset put the record to its reset values (TrReset also clears both
// calculation objects and turns their jitter correction on),
// TrReloadConfig reads the TR configuration keys and sends the DSP its
// twelve TR values, answering whether the DSP took them. The set-ups' DSP
// command results are not looked at: a set-up whose answer marks a sub-mode
// invalid leaves that calculation object as it was.
//
// Thread: the UI thread (the TR data reads come from the TR DSP objects'
// data fetch); no lock.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/MeasDspRecords.h"

class CMeasDspCmd;
class CTRCalc;

class CMeasTRCtrl : public IMeasCtrl {
 public:
  // Sub-mode indices of the calculation objects.
  static constexpr int kWide = 0;
  static constexpr int kNarrow = 1;
  // The narrow raw data are fetched in blocks of at most this many samples.
  static constexpr int kNarrowBlock = 2000;

  CMeasTRCtrl();
  ~CMeasTRCtrl() override;
  CMeasTRCtrl(const CMeasTRCtrl&) = delete;
  CMeasTRCtrl& operator=(const CMeasTRCtrl&) = delete;

#include "hw/analog/meas/CMeasTRCtrl_decl.inc"

  // The TR set-up: the record completed from the corrections, the
  // attenuation and the trigger source, sent, its answer read and handed
  // to the calculation objects. kind3 selects set-up kind 3 (the wide
  // sweep is the primary one); inverted exchanges the video-mode codes 2
  // and 3. Returns the set-up command's result.
  AnaHw::Status TrSetup(bool kind3, bool inverted);

  // The record as it stands and the last answer.
  const AnaHw::MeasBuild::TrSetup& TrRecord() const { return record_; }
  const AnaHw::MeasBuild::TrState& TrAnswer() const { return answer_; }
  CTRCalc& TrCalc(int index) { return *calc_[index == kNarrow ? kNarrow : kWide]; }

 protected:
  // The controller's command builders (borrowed; set by the controller's
  // constructor, before any TR operation runs).
  void SetTrDsp(CMeasDspCmd* dsp) { trDsp_ = dsp; }
  void TrInit(const std::wstring& program, const std::wstring& calibration, const std::wstring& config);
  void TrOpen();
  void TrReset();
  [[nodiscard]] AnaHw::Status TrReloadConfig();

  // The correction hooks: select the RF correction point of a channel
  // (flag, channel, attenuation index, mode) and read its linear factor at
  // a frequency; likewise the IF correction point (flag, channel, IF range
  // code, flag, IF gain in dB, mode).
  virtual void TrSelectRfCorr(int flag, int channel, int attenuation, int mode) = 0;
  virtual double TrRfCorrValue(int channel, double hz) = 0;
  virtual void TrSelectIfCorr(int flag, int channel, int rangeCode, int flag2, double gainDb, int mode) = 0;
  virtual double TrIfCorrValue(int channel, double hz) = 0;

  // Replaces a value that is not finite by 9.9e37 and tells the analog
  // event source 0x8001 for it; true when it did.
  static bool ReplaceNonFinite(double& value);

 private:
  void ResetState();
  void SetWideCalc();
  void SetNarrowCalc();
  AnaHw::Status LoadNarrowRaw();
  bool NarrowNeedsRaw() const;
  double NarrowFactor() const { return answer_.ch1LoSign; }
  // The wide segment's multiplier N (1 when none is set).
  double WideMultiplier() const { return record_.ch0DividerRatio != 0 ? record_.ch0DividerRatio : 1; }

  CMeasDspCmd* trDsp_ = nullptr;
  AnaHw::MeasBuild::TrSetup record_{};
  AnaHw::MeasBuild::TrState answer_{};
  double wideCentreRequest_ = 0.0;    // SetTrValueG, IF domain
  double narrowOffsetRequest_ = 0.0;  // SetTrValueP
  double narrowDisplayRef_ = 1e9;     // SetTrValueL
  double ifPowerOffset_ = -6.0;
  double wideThreshold_ = -20.0;  // TR_VTRIG_IF_THR_WTR, kept over a reset
  std::wstring programFolder_, calFolder_, waitFolder_;
  std::array<std::unique_ptr<CTRCalc>, 2> calc_;
  std::array<bool, 2> calcSet_{};
  std::array<bool, 2> jitterCorr_{true, true};
  bool setupChanged_ = false;
};
