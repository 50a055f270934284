// The steps every sweep set-up shares: the downconverter path and its IF
// gain, lock and correction coefficients, the reference oven check and a
// channel's correction tables from the DSP's state of the channel.
#include <algorithm>
#include <cmath>
#include <vector>

#include "anapci/IanaAccess.h"
#include "base/BrellEvent.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"

namespace {

constexpr int kCoefBandDconv = 2;
constexpr int kCoefBandMixer = 8;
// The reference oven's two status flags of the board.
constexpr uint32_t kOvenFlags[2] = {2, 3};

}  // namespace

// With the downconverter off the DSP is told so; otherwise its presence and
// test are reported and both channels' A6 ports follow the input (the
// direct input also opens the A6 attenuators fully).
void CMeasCtrl::ApplyDconvPath() {
  if (!dconvInUse_) {
    dconvInputFlag_ = false;
    dsp_->SetDconvState(false, false);
    return;
  }
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo || !kelvo->IsConnected()) ErrorNoDownconverter();
  bool pass = true;
  if (kelvo && kelvo->GetTestpassfail(pass) == 0 && !pass) ErrorDcnvTestFailed();
  dconvInputFlag_ = dconvInput_ == 1;
  if (kelvo) {
    for (int ch = 0; ch < 2; ++ch) kelvo->SetA6ChannelDport(ch, dconvInputFlag_ ? 1 : 2);
    if (dconvInput_ == 0)
      for (int ch = 0; ch < 2; ++ch) kelvo->SetA6ChannelAttenuator(ch, 31);
  }
  dsp_->SetDconvState(true, dconvInputFlag_);
}

void CMeasCtrl::CheckOven() {
  bool warm[2] = {true, true};
  for (int i = 0; i < 2; ++i)
    if (access_) access_->DspQuery42(kOvenFlags[i], &warm[i]);
  if (!warm[0] || !warm[1]) ErrorOvenCold();
}

// The DSP names the channel's IF table (path, bandwidth, group, gain and
// sub-path) and the RF table's path and sub-path; the RF table takes the
// input attenuation in effect, the PLL table the channel's sampler
// bandwidth and the IF gain value.
void CMeasCtrl::PrepareChannelCorr(int channel, bool ifOn, bool rfOn, bool pllOn) {
  int32_t path = 0, column = 0, group = 0, sub = 0;
  double gain = 0.0;
  bool spare = false;
  dsp_->GetChannelIfState(Ch(channel), &path, &column, &group, &gain, &spare, &sub);
  if (ifOn) ifCorr_[Ch(channel)]->Select(path, column, group, gain, sub);
  if (rfOn) rfCorr_[Ch(channel)]->Select(path, inputAttenuation_, sub);
  if (!pllOn) return;
  int32_t bandwidth = 0;
  double ifGain = 0.0;
  dsp_->GetChannelIfIndex(Ch(channel), &bandwidth);
  dsp_->GetIfGainValue(&ifGain);
  pllCorr_[Ch(channel)]->Select(ifGain, bandwidth, 0);
}

// The gain in 5 dB steps (at most 25 dB) that brings the level, less the
// weakest correction of the channel, to 5 dB below the IF's 10 dB.
void CMeasCtrl::SetDconvIfGainForLevel(int channel, double level) {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return;
  ApplyCorrFrequency(channel);
  double u = 1.0, v = 1.0;
  kelvo->GetMinCorrFactors(Ch(channel), u, v);
  double x = u * v;
  if (x == 0) x = 1.0;
  double gain = std::min(10.0 - (level - 10.0 * std::log10(x) + 5.0), 25.0);
  gain = 5.0 * std::floor(gain / 5.0 + 1e-10);
  const int g = static_cast<int>(std::trunc(gain));
  kelvo->SetIfGainBoth(g, g);
}

// Unlocked LOs are sent again (an LO still unlocked while the downconverter
// is on is reported); locked ones stay as they are.
void CMeasCtrl::CheckDconvLocalLock() {
  IKelvoCtrl* kelvo = Kelvo();
  if (!kelvo) return;
  if (!IsDconvLocalUnlocked()) return;
  double lo1 = 0, lo2 = 0;
  kelvo->GetChannelLofrequency(0, lo1);
  kelvo->GetChannelLofrequency(1, lo2);
  kelvo->SetLoFrequencies(lo1, lo2);
  if (IsDconvLocalUnlocked() && dconvInUse_) ErrorDcnvLocalUnlocked();
}

void CMeasCtrl::ApplyCorrFrequency(int channel) {
  if (IKelvoCtrl* kelvo = Kelvo()) kelvo->SetCorrFrequency(Ch(channel), loHarmonic_, loAboveRf_ ? 1 : 0);
}

// Band code 2: value A at the IF times value C at the RF; band code 8:
// value B at the IF; any other path 1.0.
std::vector<double> CMeasCtrl::GetDconvCorrCoefficients(int channel, const std::vector<double>& rf,
                                                        const std::vector<double>& iff) {
  int band = 0;
  GetDconvBand(&band);
  IKelvoCtrl* kelvo = Kelvo();
  std::vector<double> out(std::min(rf.size(), iff.size()), 1.0);
  for (size_t i = 0; i < out.size(); ++i) {
    if (kelvo && band == kCoefBandDconv) {
      double a = 1.0, c = 1.0;
      kelvo->GetCorrValueA(Ch(channel), iff[i], rf[i], a);
      kelvo->GetCorrValueC(Ch(channel), iff[i], rf[i], c);
      out[i] = a * c;
    } else if (kelvo && band == kCoefBandMixer) {
      kelvo->GetCorrValueB(Ch(channel), iff[i], rf[i], out[i]);
    }
  }
  return out;
}
