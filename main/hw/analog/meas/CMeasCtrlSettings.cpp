// The measurement controller's stored settings and its direct DSP
// commands: what is kept, which command is sent, what a get answers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "anapci/IanaAccess.h"
#include "base/BrellEvent.h"
#include "base/brell_ver.h"
#include "hw/analog/CTRCalcParam.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/meas/CMeasCtrl.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "hw/analog/meas/StoredValue.h"
#include "hw/analog/selftest/IAnlgTest.h"
#include "stx/assert.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// These index grids_ in the size, range and table getters further down, so they must agree with
// the order in which grids_ is filled. A swapped pair would hand out another noise mode's table
// without any error.
constexpr int kPnGrid = 0, kBbGrid = 1, kAmGrid = 2;
// The room of the SP result and of the noise-floor measurement record.
constexpr unsigned kSpResultRoom = 8192;
// NfMeasure passes this to the DSP as the limit and cuts the reported count to it. SetNfMeasSetup
// uses the same number as the largest ratio of time to resolution, so change the two together.
constexpr int kNfMeasRoom = 10000;
// The reference selection settles before the DSP applies it.
constexpr double kRefSettleSeconds = 0.2;

// The getter's status is dropped on purpose: the pointer starts as null and the callers test it
// before they use it.
IAnlgTest* AnalogSelfTest() {
  IAnlgTest* out = nullptr;
  IgnoreResult(GetAnlgTest(&out), Unchecked::kReadBack);
  return out;
}

}  // namespace

// ---- stored values with a DSP command ----------------------------------------

AnaHw::Status CMeasCtrl::SetInputAttenuation(int index) {
  // The index is kept whatever the DSP answers, so a refusal shows only in the returned status and
  // the getter still gives the last index asked for. SetPnFreqBand, SetPnNoiseGain, SetPnIfRange
  // and SetPnAttenuation follow the same pattern; SetPnEnbwState does not.
  const HRESULT hr = dsp_->SetInputAttenuation(index);
  inputAttenuation_ = index;
  return hr;
}
AnaHw::Status CMeasCtrl::GetInputAttenuation(int* index) { return AnaHw::LoadValue(index, inputAttenuation_); }

AnaHw::Status CMeasCtrl::SetTriggerSource(int source) {
  // Kept before the command goes out, so the getter answers the source last asked for, even if the
  // DSP refused it.
  triggerSource_ = source;
  return dsp_->SetTriggerSource(source);
}
AnaHw::Status CMeasCtrl::GetTriggerSource(int* source) { return AnaHw::LoadValue(source, triggerSource_); }

// While the references are forced internal the selections are only kept;
// the release applies them. A selection the board does not take stays
// pending (SendRefSelection).
AnaHw::Status CMeasCtrl::SetRef1External(int external) {
  // Stored before the test for forcing, because SendRefSelection reads this member on release. A
  // selection made while forced would otherwise be lost.
  ref1External_ = external;
  // Success here means only that the selection was kept; the DSP hears of it with the next
  // SendRefSelection.
  if (forceInternalRef_) return ANA_S_OK;
  const AnaHw::Status hr = dsp_->SetRef1External(external);
  // A failure sets the flag, but a success does not clear it: the other reference or the apply
  // step may still be outstanding. Only SendRefSelection, which sends the whole set, may clear it.
  if (FAILED(hr)) refSelectionPending_ = true;
  return hr;
}
AnaHw::Status CMeasCtrl::GetRef1External(int* external) { return AnaHw::LoadValue(external, ref1External_); }
AnaHw::Status CMeasCtrl::SetRef2External(int external) {
  ref2External_ = external;
  // Same rule as for the first reference: while forced, nothing is sent and the kept value waits
  // for the release.
  if (forceInternalRef_) return ANA_S_OK;
  const AnaHw::Status hr = dsp_->SetRef2External(external);
  if (FAILED(hr)) refSelectionPending_ = true;
  return hr;
}
AnaHw::Status CMeasCtrl::GetRef2External(int* external) { return AnaHw::LoadValue(external, ref2External_); }

// A switch to the selection held, while an earlier one is still pending,
// sends it again.
AnaHw::Status CMeasCtrl::ForceInternalRef(bool on) {
  // Skips the commands and the settling time when nothing would change. A second
  // ForceInternalRef(true) returns at once if the first went through, but sends everything again
  // if the first failed.
  if (on == forceInternalRef_ && !refSelectionPending_) return ANA_S_OK;
  // Must change before the call, since SendRefSelection takes its choice from this member. It
  // keeps the new value even when sending fails, so a later retry sends the right selection.
  forceInternalRef_ = on;
  return SendRefSelection();
}

// Both selections (forced internal or the stored ones), their settling
// time and the DSP's application of them. Until the board has taken all
// three the selection is pending: each set-up sends it again before it
// measures (CheckReferences), and fails while the board does not take it,
// so that nothing is measured against references nobody selected.
AnaHw::Status CMeasCtrl::SendRefSelection() {
  // Raised before the first command, so that each early return below leaves the selection marked
  // as pending.
  refSelectionPending_ = true;
  AnaHw::FirstFailure steps;
  // Both commands are sent even if the first is refused; the result is looked at only afterwards.
  steps << dsp_->SetRef1External(forceInternalRef_ ? 0 : ref1External_)
        << dsp_->SetRef2External(forceInternalRef_ ? 1 : ref2External_);
  // Returns before the wait and the apply step, so the DSP is never told to apply a pair of which
  // one half was refused.
  if (FAILED(steps.Result())) return steps.Result();
  // Blocks the caller for the settling time. The deadline is taken from the same clock that does
  // the sleeping, after both selections are out, so neither gets less than the full 0.2 s.
  clock_->SleepUntil(clock_->Now() + kRefSettleSeconds);
  if (const AnaHw::Status hr = dsp_->ApplyRefSelection(); FAILED(hr)) return hr;
  // Reached only when both selections and their application succeeded; a failed ApplyRefSelection
  // leaves the flag up and the next call repeats all three steps.
  refSelectionPending_ = false;
  return ANA_S_OK;
}

AnaHw::Status CMeasCtrl::SetPnFreqBand(int band) {
  const HRESULT hr = dsp_->SetPnFreqBand(band);
  pnFreqBand_ = band;
  return hr;
}
AnaHw::Status CMeasCtrl::GetPnFreqBand(int* band) { return AnaHw::LoadValue(band, pnFreqBand_); }
AnaHw::Status CMeasCtrl::SetPnNoiseGain(double gain) {
  const HRESULT hr = dsp_->SetPnNoiseGain(gain);
  pnNoiseGain_ = gain;
  return hr;
}
AnaHw::Status CMeasCtrl::GetPnNoiseGain(double* gain) { return AnaHw::LoadValue(gain, pnNoiseGain_); }
AnaHw::Status CMeasCtrl::SetPnIfRange(int range) {
  const HRESULT hr = dsp_->SetPnIfRange(range);
  pnIfRange_ = range;
  return hr;
}
// The DSP's own value answers, even when it differs from the one set.
AnaHw::Status CMeasCtrl::GetPnIfRange(int* range) {
  // The kept range is only the starting value, handed back if the DSP call leaves the variable
  // unwritten. The value is copied out on failure too, so the caller must look at the status to
  // know whether the DSP really answered.
  int32_t value = pnIfRange_;
  const HRESULT hr = dsp_->GetPnIfRange(&value);
  if (range) *range = value;
  return hr;
}
AnaHw::Status CMeasCtrl::SetPnAttenuation(int pllBandwidth, int loBandwidth) {
  // Both bandwidths go out in one command and are kept as a pair, element 0 for the PLL and
  // element 1 for the LO. GetPnAttenuation relies on that order.
  const HRESULT hr = dsp_->SetPnAttenuation(pllBandwidth, loBandwidth);
  pnAttenuation_[0] = pllBandwidth;
  pnAttenuation_[1] = loBandwidth;
  return hr;
}
AnaHw::Status CMeasCtrl::GetPnAttenuation(int* pllBandwidth, int* loBandwidth) {
  AnaHw::PutValue(pllBandwidth, pnAttenuation_[0]);
  return AnaHw::LoadValue(loBandwidth, pnAttenuation_[1]);
}
// Kept only once the DSP took it: a refused state reads back the one the
// DSP still holds.
AnaHw::Status CMeasCtrl::SetPnEnbwState(bool on) {
  const HRESULT hr = dsp_->SetPnEnbwState(on);
  if (SUCCEEDED(hr)) pnEnbw_ = on;
  return hr;
}
AnaHw::Status CMeasCtrl::GetPnEnbwState(bool* on) { return AnaHw::LoadValue(on, pnEnbw_); }

// ---- DC outputs and the measurement start ------------------------------------

// Switching an output on, or off while it was on, asks for its delay
// before the next measurement; an output that stays off asks nothing.
HRESULT CMeasCtrl::SetDcOutput(bool power, bool on, double volts) {
  // The DSP command takes a float, so digits beyond its precision are lost. A level of 0.1 goes
  // out as about 0.1000000015, and a getter that widens the same float again does not compare
  // equal to the double that was set.
  const auto level = static_cast<float>(volts);
  const HRESULT hr = power ? dsp_->SetDcPowerOutput(on, level) : dsp_->SetDcControlOutput(on, level);
  // A reference, so that the assignment at the end updates the flag of whichever output was
  // chosen.
  bool& state = power ? dcPowerOn_ : dcControlOn_;
  const double delay = power ? dcPowerDelay_ : dcControlDelay_;
  // The state is still the old one here, which is why the new one is stored only afterwards. Off
  // to on, on to off and on to on arm the delay; off to off does not, and neither does a delay of
  // zero or less. The result of the command plays no part.
  if ((state || on) && delay > 0) outputDelay_.Arm(delay);
  // Recorded even if the command failed: the output may have switched, so the next switch-off
  // still asks for its delay.
  state = on;
  return hr;
}
AnaHw::Status CMeasCtrl::SetDcPowerOutput(bool on, double volts) { return SetDcOutput(true, on, volts); }
AnaHw::Status CMeasCtrl::SetDcControlOutput(bool on, double volts) { return SetDcOutput(false, on, volts); }
AnaHw::Status CMeasCtrl::GetDcPowerOutput(bool* on, double* volts) {
  // Preset values, so that the caller gets off and 0 V rather than garbage if the DSP writes
  // nothing. Both DC getters ask the DSP; the flags kept by SetDcOutput serve the delay decision
  // and are not the answer here.
  bool state = false;
  float level = 0;
  const HRESULT hr = dsp_->GetDcPowerOutput(&state, &level);
  AnaHw::PutValue(on, state);
  AnaHw::PutValue(volts, static_cast<double>(level));
  return hr;
}
AnaHw::Status CMeasCtrl::GetDcControlOutput(bool* on, double* volts) {
  bool state = false;
  float level = 0;
  const HRESULT hr = dsp_->GetDcControlOutput(&state, &level);
  AnaHw::PutValue(on, state);
  AnaHw::PutValue(volts, static_cast<double>(level));
  return hr;
}
// Only stored. SetDcOutput reads the delay at the moment it switches an output, so a new value
// counts from the next switching on.
AnaHw::Status CMeasCtrl::SetDcPowerDelay(double seconds) { return AnaHw::StoreValue(dcPowerDelay_, seconds); }
AnaHw::Status CMeasCtrl::SetDcControlDelay(double seconds) { return AnaHw::StoreValue(dcControlDelay_, seconds); }
AnaHw::Status CMeasCtrl::GetDcPowerDelay(double* seconds) { return AnaHw::LoadValue(seconds, dcPowerDelay_); }
AnaHw::Status CMeasCtrl::GetDcControlDelay(double* seconds) { return AnaHw::LoadValue(seconds, dcControlDelay_); }

// The order matters: first a measurement left running is stopped, then refused settings are sent
// again, then the output delay is waited out, and only then does the DSP start. Any failure in the
// first two steps returns before the wait, and nothing is started.
AnaHw::Status CMeasCtrl::StartMeasurement() {
  if (const AnaHw::Status left = StopLeftRunning(); FAILED(left)) return left;
  if (const AnaHw::Status refused = ResendRefused(); FAILED(refused)) return refused;
  // Waits for what SetDcOutput armed. It stands directly before the start so that the outputs have
  // had their delay when the DSP begins to measure.
  outputDelay_.Wait();
  return dsp_->StartMeasurement();
}
// Both steps run; a DSP that was not aborted or did not take the stop is
// the answer, so that the one who stopped the sweep can say so, and the
// stop is tried again before the next start.
AnaHw::Status CMeasCtrl::StopMeasurement() {
  AnaHw::FirstFailure steps;
  // The abort comes before the stop command. Without board access it is skipped and the stop
  // command alone decides the result.
  if (access_ && !access_->AbortDsp()) steps << AnaHw::Status(ANA_E_FAIL);
  steps << dsp_->StopMeasurement();
  const AnaHw::Status result = steps.Result();
  // Written on success as well as on failure: a stop that works clears the flag and turns
  // StopLeftRunning back into a plain success.
  stopFailed_ = FAILED(result);
  return result;
}
// A measurement left running would hand the next one its data: the start
// fails while the board does not stop it.
AnaHw::Status CMeasCtrl::StopLeftRunning() { return stopFailed_ ? StopMeasurement() : AnaHw::Status(ANA_S_OK); }
// A sweep on the settings before a reset would report success on values
// the DSP does not hold: what it refused is sent again, and still refused
// fails the start.
AnaHw::Status CMeasCtrl::ResendRefused() {
  // Each flag falls only after its own resend succeeded, so a retry repeats just what is missing.
  // If the calibration goes through and the defaults are refused, this start fails and the next
  // one sends only the defaults.
  if (calibrationRefused_) {
    if (const AnaHw::Status sent = LoadCalibration(); FAILED(sent)) return sent;
    calibrationRefused_ = false;
  }
  if (defaultsRefused_) {
    if (const AnaHw::Status sent = ApplyMeasDefaults(); FAILED(sent)) return sent;
    defaultsRefused_ = false;
  }
  return ANA_S_OK;
}
// Events the board did not clear would end the new sweep with the last
// one's data: the start fails instead.
AnaHw::Status CMeasCtrl::StartFpSweep() {
  // Refused settings go first, before the events are touched. A stop that failed earlier is not
  // retried here but in PrepareFp, so that call belongs before the sweep.
  if (const AnaHw::Status refused = ResendRefused(); FAILED(refused)) return refused;
  // Clearing has to come before the start; done afterwards, it could wipe out an event of the new
  // sweep. With no board access there is nothing to clear and the sweep starts anyway.
  if (access_ && !access_->ClearDspEvents()) return ANA_E_FAIL;
  return fp_->StartFpSweep();
}
AnaHw::Status CMeasCtrl::StartFpOnePoint() {
  // The same two gates as in StartFpSweep, in the same order, because leftover events would end a
  // single point just as early.
  if (const AnaHw::Status refused = ResendRefused(); FAILED(refused)) return refused;
  if (access_ && !access_->ClearDspEvents()) return ANA_E_FAIL;
  return fp_->StartFpOnePoint();
}

AnaHw::Status CMeasCtrl::GetStatusFlags(bool* powerOverload, bool* controlOverload) {
  return dsp_->GetStatusFlags(powerOverload, controlOverload);
}
AnaHw::Status CMeasCtrl::ServiceStatus() { return dsp_->ServiceStatus(); }

// ---- stored values without a DSP command ------------------------------------

AnaHw::Status CMeasCtrl::SetSpareParam(int value) { return AnaHw::StoreValue(spareParam_, value); }
AnaHw::Status CMeasCtrl::GetSpareParam(int* value) { return AnaHw::LoadValue(value, spareParam_); }
AnaHw::Status CMeasCtrl::SetPnPrescalerDiv(int division) { return AnaHw::StoreValue(pnPrescalerDiv_, division); }
AnaHw::Status CMeasCtrl::GetPnPrescalerDiv(int* division) { return AnaHw::LoadValue(division, pnPrescalerDiv_); }
AnaHw::Status CMeasCtrl::SetPnPrescalerPower(double power) { return AnaHw::StoreValue(pnPrescalerPower_, power); }
// pnCal_ holds ten switches at fixed places: Cn 0, Pll 1, Pll2 2, Fll 3, Fll2 4, Lpf 5, Bpf 6,
// Discrim 7, Det 8 and Flat 9. Each setter and its getter must use the same place, and other code
// reading the array depends on this order. Setting one sends nothing to the DSP.
AnaHw::Status CMeasCtrl::SetPnCalCn(bool on) { return AnaHw::StoreValue(pnCal_[0], on); }
AnaHw::Status CMeasCtrl::GetPnCalCn(bool* on) { return AnaHw::LoadValue(on, pnCal_[0]); }
AnaHw::Status CMeasCtrl::SetPnCalPll(bool on) { return AnaHw::StoreValue(pnCal_[1], on); }
AnaHw::Status CMeasCtrl::GetPnCalPll(bool* on) { return AnaHw::LoadValue(on, pnCal_[1]); }
AnaHw::Status CMeasCtrl::SetPnCalPll2(bool on) { return AnaHw::StoreValue(pnCal_[2], on); }
AnaHw::Status CMeasCtrl::GetPnCalPll2(bool* on) { return AnaHw::LoadValue(on, pnCal_[2]); }
AnaHw::Status CMeasCtrl::SetPnCalFll(bool on) { return AnaHw::StoreValue(pnCal_[3], on); }
AnaHw::Status CMeasCtrl::GetPnCalFll(bool* on) { return AnaHw::LoadValue(on, pnCal_[3]); }
AnaHw::Status CMeasCtrl::SetPnCalFll2(bool on) { return AnaHw::StoreValue(pnCal_[4], on); }
AnaHw::Status CMeasCtrl::GetPnCalFll2(bool* on) { return AnaHw::LoadValue(on, pnCal_[4]); }
AnaHw::Status CMeasCtrl::SetPnCalLpf(bool on) { return AnaHw::StoreValue(pnCal_[5], on); }
AnaHw::Status CMeasCtrl::GetPnCalLpf(bool* on) { return AnaHw::LoadValue(on, pnCal_[5]); }
AnaHw::Status CMeasCtrl::SetPnCalBpf(bool on) { return AnaHw::StoreValue(pnCal_[6], on); }
AnaHw::Status CMeasCtrl::GetPnCalBpf(bool* on) { return AnaHw::LoadValue(on, pnCal_[6]); }
AnaHw::Status CMeasCtrl::SetPnCalDiscrim(bool on) { return AnaHw::StoreValue(pnCal_[7], on); }
AnaHw::Status CMeasCtrl::GetPnCalDiscrim(bool* on) { return AnaHw::LoadValue(on, pnCal_[7]); }
AnaHw::Status CMeasCtrl::SetPnCalDet(bool on) { return AnaHw::StoreValue(pnCal_[8], on); }
AnaHw::Status CMeasCtrl::GetPnCalDet(bool* on) { return AnaHw::LoadValue(on, pnCal_[8]); }
AnaHw::Status CMeasCtrl::SetPnCalFlat(bool on) { return AnaHw::StoreValue(pnCal_[9], on); }
AnaHw::Status CMeasCtrl::GetPnCalFlat(bool* on) { return AnaHw::LoadValue(on, pnCal_[9]); }
// amCal_ has its own, shorter order: Cn 0, Lpf 1, Bpf 2, Det 3 and Flat 4. The places do not match
// pnCal_, where Lpf for instance is 5, so an index must not be carried from one array to the
// other.
AnaHw::Status CMeasCtrl::SetAmCalCn(bool on) { return AnaHw::StoreValue(amCal_[0], on); }
AnaHw::Status CMeasCtrl::GetAmCalCn(bool* on) { return AnaHw::LoadValue(on, amCal_[0]); }
AnaHw::Status CMeasCtrl::SetAmCalLpf(bool on) { return AnaHw::StoreValue(amCal_[1], on); }
AnaHw::Status CMeasCtrl::GetAmCalLpf(bool* on) { return AnaHw::LoadValue(on, amCal_[1]); }
AnaHw::Status CMeasCtrl::SetAmCalBpf(bool on) { return AnaHw::StoreValue(amCal_[2], on); }
AnaHw::Status CMeasCtrl::GetAmCalBpf(bool* on) { return AnaHw::LoadValue(on, amCal_[2]); }
AnaHw::Status CMeasCtrl::SetAmCalDet(bool on) { return AnaHw::StoreValue(amCal_[3], on); }
AnaHw::Status CMeasCtrl::GetAmCalDet(bool* on) { return AnaHw::LoadValue(on, amCal_[3]); }
AnaHw::Status CMeasCtrl::SetAmCalFlat(bool on) { return AnaHw::StoreValue(amCal_[4], on); }
AnaHw::Status CMeasCtrl::GetAmCalFlat(bool* on) { return AnaHw::LoadValue(on, amCal_[4]); }
AnaHw::Status CMeasCtrl::SetPnModeFlag(bool on) { return AnaHw::StoreValue(pnModeFlag_, on); }
AnaHw::Status CMeasCtrl::GetPnModeFlag(bool* on) { return AnaHw::LoadValue(on, pnModeFlag_); }
AnaHw::Status CMeasCtrl::SetPnCalDisp(int mode) { return AnaHw::StoreValue(pnCalDisp_, mode); }
AnaHw::Status CMeasCtrl::GetPnCalDisp(int* mode) { return AnaHw::LoadValue(mode, pnCalDisp_); }
AnaHw::Status CMeasCtrl::SetBbCalDisp(int mode) { return AnaHw::StoreValue(bbCalDisp_, mode); }
AnaHw::Status CMeasCtrl::GetBbCalDisp(int* mode) { return AnaHw::LoadValue(mode, bbCalDisp_); }
AnaHw::Status CMeasCtrl::SetAmCalDisp(int mode) { return AnaHw::StoreValue(amCalDisp_, mode); }
AnaHw::Status CMeasCtrl::GetAmCalDisp(int* mode) { return AnaHw::LoadValue(mode, amCalDisp_); }
AnaHw::Status CMeasCtrl::SetPnSpur100MMode(int mode) { return AnaHw::StoreValue(pnSpur100MMode_, mode); }
AnaHw::Status CMeasCtrl::GetPnSpur100MMode(int* mode) { return AnaHw::LoadValue(mode, pnSpur100MMode_); }
AnaHw::Status CMeasCtrl::SetPnSpur100MShift(int shift) { return AnaHw::StoreValue(pnSpur100MShift_, shift); }
AnaHw::Status CMeasCtrl::GetPnSpur100MShift(int* shift) { return AnaHw::LoadValue(shift, pnSpur100MShift_); }
// The If, Rf, FLocal and Power correction states are only kept here. The Df and Ad states further
// down go straight to the DSP and are read back from it, so those calls can fail for reasons these
// cannot.
AnaHw::Status CMeasCtrl::SetIfCorrState(bool on) { return AnaHw::StoreValue(ifCorrOn_, on); }
AnaHw::Status CMeasCtrl::GetIfCorrState(bool* on) { return AnaHw::LoadValue(on, ifCorrOn_); }
AnaHw::Status CMeasCtrl::SetRfCorrState(bool on) { return AnaHw::StoreValue(rfCorrOn_, on); }
AnaHw::Status CMeasCtrl::GetRfCorrState(bool* on) { return AnaHw::LoadValue(on, rfCorrOn_); }
AnaHw::Status CMeasCtrl::SetFLocalCorrState(bool on) { return AnaHw::StoreValue(fLocalCorrOn_, on); }
AnaHw::Status CMeasCtrl::GetFLocalCorrState(bool* on) { return AnaHw::LoadValue(on, fLocalCorrOn_); }
AnaHw::Status CMeasCtrl::SetPowerCorrState(bool on) { return AnaHw::StoreValue(powerCorrOn_, on); }
AnaHw::Status CMeasCtrl::GetPowerCorrState(bool* on) { return AnaHw::LoadValue(on, powerCorrOn_); }

// ---- read-only values --------------------------------------------------------

AnaHw::Status CMeasCtrl::GetPnPointCount(int* count) { return AnaHw::LoadValue(count, pnPointCount_); }
AnaHw::Status CMeasCtrl::GetBbPointCount(int* count) { return AnaHw::LoadValue(count, bbPointCount_); }
AnaHw::Status CMeasCtrl::GetAmPointCount(int* count) { return AnaHw::LoadValue(count, amPointCount_); }
AnaHw::Status CMeasCtrl::GetPnLockSeqState(int* state) { return AnaHw::LoadValue(state, pnLockSeqState_); }
AnaHw::Status CMeasCtrl::GetAmSweepState(int* firstSweep, int* fastMeas) {
  // Yes is answered as 1 and no as 2, for both values. Zero does not occur, so a caller that tests
  // for non-zero would take each answer as a yes.
  AnaHw::PutValue(firstSweep, amFirstSweep_ ? 1 : 2);
  return AnaHw::LoadValue(fastMeas, amFastMeas_ ? 1 : 2);
}
// The value depends on the model alone: 2.5e8 on revision B, 1e8 otherwise. It is worked out at
// each call and nothing here can set it.
AnaHw::Status CMeasCtrl::GetCommonValue(double* hz) { return AnaHw::LoadValue(hz, brell_ver_is_model_rev_b() ? 2.5e8 : 1e8); }
// Neither reserved query touches its argument, so a caller must go by the status and not read the
// variable.
AnaHw::Status CMeasCtrl::ReservedSpQuery(int*) { return ANA_E_NOTIMPL; }
AnaHw::Status CMeasCtrl::ReservedPnQuery(int*) { return ANA_E_NOTIMPL; }

// ---- direct DSP commands -----------------------------------------------------

AnaHw::Status CMeasCtrl::SendMeasCmd0C(int value) { return dsp_->SendMeasCmd0C(value); }
AnaHw::Status CMeasCtrl::SendMeasCmd0D(int* value) { return dsp_->SendMeasCmd0D(value); }
AnaHw::Status CMeasCtrl::BbDischarge() { return dsp_->BbDischarge(1000000); }
AnaHw::Status CMeasCtrl::ContinueSpSweep() { return dsp_->ContinueSpSweep(); }
AnaHw::Status CMeasCtrl::GetEnbw(double* enbw) { return dsp_->GetEnbw(enbw); }
AnaHw::Status CMeasCtrl::GetSpPointsDone(int* lastIndex) { return dsp_->GetSpPointsDone(lastIndex); }
AnaHw::Status CMeasCtrl::SpOptimize(bool on) { return dsp_->SpOptimize(on); }
AnaHw::Status CMeasCtrl::SendMeasCmd20(bool* value) { return dsp_->SendMeasCmd20(value); }
// For this group the DSP holds the value: a set is forwarded without keeping a copy and a get asks
// the DSP. Nothing here can therefore disagree with the board, but a get can fail and costs a
// command.
AnaHw::Status CMeasCtrl::SetPnCorrelation(int mode) { return dsp_->SetPnCorrelation(mode); }
AnaHw::Status CMeasCtrl::GetPnCorrelation(int* mode) { return dsp_->GetPnCorrelation(mode); }
AnaHw::Status CMeasCtrl::SetPnPllUNarrow(bool on) { return dsp_->SetPnPllUNarrow(on); }
AnaHw::Status CMeasCtrl::GetPnPllUNarrow(bool* on) { return dsp_->GetPnPllUNarrow(on); }
AnaHw::Status CMeasCtrl::SetPnIfCarrierHarmonics(int value) { return dsp_->SetPnIfCarrierHarmonics(value); }
AnaHw::Status CMeasCtrl::SetPnIfCarrierIf(int a, int b, double value) { return dsp_->SetPnIfCarrierIf(a, b, value); }
AnaHw::Status CMeasCtrl::GetPnIfCarrierIf(int a, int b, double* value) { return dsp_->GetPnIfCarrierIf(a, b, value); }
AnaHw::Status CMeasCtrl::SetPnFmIfFreq(int a, int b, int c, double hz) { return dsp_->SetPnFmIfFreq(a, b, c, hz); }
AnaHw::Status CMeasCtrl::GetPnFmIfFreq(int a, int b, int c, double* hz) { return dsp_->GetPnFmIfFreq(a, b, c, hz); }
AnaHw::Status CMeasCtrl::SetPnFmIfPolarity(int a, int b, int polarity) { return dsp_->SetPnFmIfPolarity(a, b, polarity); }
AnaHw::Status CMeasCtrl::GetPnFmIfPolarity(int a, int b, int* polarity) { return dsp_->GetPnFmIfPolarity(a, b, polarity); }
AnaHw::Status CMeasCtrl::SetAmIfFreq(int a, int b, int c, double hz) { return dsp_->SetAmIfFreq(a, b, c, hz); }
AnaHw::Status CMeasCtrl::GetAmIfFreq(int a, int b, int c, double* hz) { return dsp_->GetAmIfFreq(a, b, c, hz); }
AnaHw::Status CMeasCtrl::SetAmIfDelta(int a, int b, int c, double delta) { return dsp_->SetAmIfDelta(a, b, c, delta); }
AnaHw::Status CMeasCtrl::GetAmIfDelta(int a, int b, int c, double* delta) { return dsp_->GetAmIfDelta(a, b, c, delta); }
AnaHw::Status CMeasCtrl::SetAmIfPolarity(int a, int b, int polarity) { return dsp_->SetAmIfPolarity(a, b, polarity); }
AnaHw::Status CMeasCtrl::GetAmIfPolarity(int a, int b, int* polarity) { return dsp_->GetAmIfPolarity(a, b, polarity); }

// The count is the caller's room on the way in and what was read on the
// way out.
AnaHw::Status CMeasCtrl::GetPnIfCarrierResult(int selector, int* count, double* values) {
  // count is read here without a test, so it must not be null, and values must have room for that
  // many doubles. A negative count is treated as no room: -5 gives 0 and an empty span.
  const int room = std::max(0, *count);
  int32_t n = room;
  // The room is given twice, as the limit in the command and as the size of the span; the two must
  // stay equal so that the DSP is not asked for more than the buffer holds. The count goes back to
  // the caller on failure as well.
  const HRESULT hr = dsp_->GetPnIfCarrierResult(selector, room, &n, std::span<double>(values, static_cast<size_t>(room)));
  *count = n;
  return hr;
}
AnaHw::Status CMeasCtrl::SendMeasCmd71() { return dsp_->SendMeasCmd71(); }
AnaHw::Status CMeasCtrl::MeasureDcBus(int code, int count, double* value, int a4Channel) {
  // The order of the arguments changes on the way: the DSP call takes the A4 channel before the
  // result pointer. MeasureFbus does the same.
  return dsp_->MeasureDcBus(code, count, a4Channel, value);
}
AnaHw::Status CMeasCtrl::MeasureFbus(int select, double gate, double* value, int a4Channel) {
  return dsp_->MeasureFbus(select, gate, a4Channel, value);
}
AnaHw::Status CMeasCtrl::SendMeasCmd75(int a, int b, double* value) { return dsp_->SendMeasCmd75(a, b, value); }
AnaHw::Status CMeasCtrl::A6OfsCancelTable(int a, double value, int c, int* first, int* second) {
  return dsp_->A6OfsCancelTable(a, value, c, first, second);
}
AnaHw::Status CMeasCtrl::A6OfsCancelLoop(int a, double value, int c, double* result) {
  return dsp_->A6OfsCancelLoop(a, value, c, result);
}
AnaHw::Status CMeasCtrl::A3DcMeasSetup(int a, double value, int c, int d, int e) {
  return dsp_->A3DcMeasSetup(a, value, c, d, e);
}
AnaHw::Status CMeasCtrl::A3DcMeasRead(int a, double* value) { return dsp_->A3DcMeasRead(a, value); }
AnaHw::Status CMeasCtrl::ClearPnLock() { return dsp_->ClearPnLock(); }
AnaHw::Status CMeasCtrl::SendMeasCmd6D() { return dsp_->SendMeasCmd6D(); }
AnaHw::Status CMeasCtrl::SetPnServiceValue(int item, double value) { return dsp_->SetPnServiceValue(item, value); }
AnaHw::Status CMeasCtrl::GetPnServiceValue(int item, double* value) { return dsp_->GetPnServiceValue(item, value); }
AnaHw::Status CMeasCtrl::SetDfCorrState(bool on) { return dsp_->SetDfCorrState(on); }
AnaHw::Status CMeasCtrl::GetDfCorrState(bool* on) { return dsp_->GetDfCorrState(on); }
AnaHw::Status CMeasCtrl::SetAdCorrState(bool on) { return dsp_->SetAdCorrState(on); }
AnaHw::Status CMeasCtrl::GetAdCorrState(bool* on) { return dsp_->GetAdCorrState(on); }
AnaHw::Status CMeasCtrl::SetIfGainFixedState(bool on) { return dsp_->SetIfGainFixedState(on); }
AnaHw::Status CMeasCtrl::GetIfGainFixedState(bool* on) { return dsp_->GetIfGainFixedState(on); }
AnaHw::Status CMeasCtrl::SetIfGainFixed(double gain) { return dsp_->SetIfGainFixed(gain); }
AnaHw::Status CMeasCtrl::GetIfGainFixed(double* gain) { return dsp_->GetIfGainFixed(gain); }
// There is no out parameter for the answer, so the returned status has to carry it and must be
// passed on unchanged.
AnaHw::Status CMeasCtrl::IsMeasBusy(int channel) { return dsp_->IsMeasBusy(channel); }
AnaHw::Status CMeasCtrl::IsMeasBusyEx(int channel, int* pointsDone) { return dsp_->IsMeasBusyEx(channel, pointsDone); }
AnaHw::Status CMeasCtrl::SetIfAttenuation(int window) { return dsp_->SetIfAttenuation(window); }
// These two go to fp_, the object that also starts the FP sweeps, and not to dsp_.
AnaHw::Status CMeasCtrl::AcquireCtrlVoltCorr() { return fp_->AcquireCtrlVoltCorr(); }
AnaHw::Status CMeasCtrl::SetCtrlVoltCorrState(bool on) { return fp_->SetCtrlVoltCorrState(on); }

// ---- PLL loop ---------------------------------------------------------------

// The value is kept and the whole record sent; a record the DSP did not
// take fails the setting (which reads back as given and goes with the next).
AnaHw::Status CMeasCtrl::SetPllBandwidth(unsigned type, double value) {
  // The place in this table is the type the caller gives: 0 is bwThreshold, 3 is narrowband, 6 is
  // lfUNarrowband. Types 7 to 9 continue in the integer table below, so 8 is lfuThreshold.
  // GetPllBandwidth repeats both tables, and the order must stay the same in the two methods.
  double* doubles[7] = {&pllLoop_.bwThreshold, &pllLoop_.wideband,     &pllLoop_.lfWideband, &pllLoop_.narrowband,
                        &pllLoop_.lfNarrowband, &pllLoop_.uNarrowband, &pllLoop_.lfUNarrowband};
  int32_t* ints[3] = {&pllLoop_.uThreshold, &pllLoop_.lfuThreshold, &pllLoop_.vcxoThreshold};
  // Checked before either table is indexed, and before anything is stored or sent. The type is
  // unsigned, so a -1 passed in arrives as a huge number and is refused here too.
  if (type > 9) return ANA_E_FAIL;
  // The three thresholds are whole numbers kept as the bits of an unsigned value: 3000000000 is
  // stored as -1294967296, and the getter turns it back. Fractions are dropped, and the conversion
  // is defined only for values that fit 32 unsigned bits once truncated.
  if (type < 7) {
    *doubles[type] = value;
  } else {
    *ints[type - 7] = static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  return dsp_->SetPllBandwidth(pllLoop_);
}
AnaHw::Status CMeasCtrl::GetPllBandwidth(unsigned type, double* value) {
  // Answers from the kept record without asking the DSP, so a value the DSP refused is returned as
  // well.
  const double doubles[7] = {pllLoop_.bwThreshold,  pllLoop_.wideband,    pllLoop_.lfWideband, pllLoop_.narrowband,
                             pllLoop_.lfNarrowband, pllLoop_.uNarrowband, pllLoop_.lfUNarrowband};
  const int32_t ints[3] = {pllLoop_.uThreshold, pllLoop_.lfuThreshold, pllLoop_.vcxoThreshold};
  if (type > 9) return ANA_E_FAIL;
  // Undoes the setter's casts. Without the step through uint32_t, a threshold of 3000000000 would
  // read back as a negative number.
  return AnaHw::LoadValue(value, type < 7 ? doubles[type] : static_cast<double>(static_cast<uint32_t>(ints[type - 7])));
}
// The DSP keeps the threshold: both answer what its command answers.
AnaHw::Status CMeasCtrl::SetPllThreshold(double value) { return dsp_->SetPllThreshold(value); }
AnaHw::Status CMeasCtrl::GetPllThreshold(double* value) { return dsp_->GetPllThreshold(value); }

// ---- multi-step operations -------------------------------------------------

AnaHw::Status CMeasCtrl::ExecSpMeas(int a, double value, int c, int d) {
  // Both start as warm, so without board access no cold oven is reported and the measurement goes
  // on.
  bool warm2 = true, warm3 = true;
  // The ovens' state the DSP could not tell ends the measurement unrun.
  if (access_ && (!access_->DspQuery42(2, &warm2) || !access_->DspQuery42(3, &warm3))) return ANA_E_FAIL;
  // A cold oven is reported but does not stop the measurement; only a failed query above does
  // that.
  if (!warm2 || !warm3) ErrorOvenCold();
  // The measurement runs on a cleared lock, or not at all.
  if (const AnaHw::Status cleared = ClearPnLock(); FAILED(cleared)) return cleared;
  return dsp_->ExecSpMeas(a, value, c, d);
}

// The SP result is read into a room of 8192 values; a larger count is cut.
AnaHw::Status CMeasCtrl::GetSpMeasResult(int selector, double* values, unsigned* n, unsigned* m) {
  // The dimensions are known only after the read, so the full room is set aside beforehand.
  std::vector<float> words(kSpResultRoom);
  int32_t rows = 0, cols = 0;
  const HRESULT hr = dsp_->GetSpMeasResult(selector, &rows, &cols, words);
  // The product is formed in 64 bits because two large dimensions would overflow an int. 100 by
  // 100 gives 10000 and is cut to 8192; a negative dimension counts as 0 and nothing is copied.
  const int64_t count = std::clamp<int64_t>(int64_t{std::max(rows, 0)} * std::max(cols, 0), 0, kSpResultRoom);
  // The method is not told how large the caller's buffer is: values must hold rows times columns,
  // up to 8192. Each float is widened to a double.
  for (int64_t i = 0; i < count; ++i) values[i] = words[static_cast<size_t>(i)];
  // The dimensions are given as the DSP reported them, not as cut. For 100 by 100 the caller reads
  // 100 and 100 although only the first 8192 values were written, so it must apply the same limit
  // before reading.
  if (n) *n = static_cast<unsigned>(std::max(rows, 0));
  if (m) *m = static_cast<unsigned>(std::max(cols, 0));
  return hr;
}

// The count is the room of the buffer in characters on the way in, and
// the number of characters written (without the closing zero) on the way
// out; each DSP word gives one character.
AnaHw::Status CMeasCtrl::A3Log(int* count, char* buffer) {
  // A null count means no room, and then the buffer is not touched.
  const int room = count ? std::max(0, *count) : 0;
  std::vector<int32_t> words(static_cast<size_t>(room));
  int32_t n = 0;
  const HRESULT hr = dsp_->A3Log(&n, words);
  // One place is kept back for the closing zero: with room for 16 and 20 words reported, 15
  // characters are taken. The inner max keeps the upper bound from falling to -1 when there is no
  // room, which std::clamp does not allow.
  const int written = std::clamp(n, 0, std::max(0, room - 1));
  std::string text;
  // Only the low byte of a word counts: 0x141 gives 0x41, the letter A.
  for (int i = 0; i < written; ++i) text += static_cast<char>(words[static_cast<size_t>(i)] & 0xFF);
  // Cuts at the first zero word, so padding after the message is neither counted nor logged.
  // Without a zero, find returns npos and the whole text stays.
  text = text.substr(0, text.find('\0'));
  // The extra one copies the closing zero. It fits because the text is at most one shorter than
  // the room.
  if (room > 0) std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
  if (count) *count = static_cast<int>(text.size());
  // The log is written on every call, whatever the status; with a null count the text is empty.
  GetDbgOut("a3msg_log.txt").Write(text);
  return hr;
}

AnaHw::Status CMeasCtrl::PnLockIn(int a) {
  // Sets up the sweep from the kept lock-in values and the current point count. The caller decides
  // only the last flag, which is on for any non-zero argument.
  return SetupPnSweep(true, true, lockInValues_[0], lockInValues_[1], static_cast<unsigned>(pnPointCount_), 0, 0, 0,
                      0, lockInValues_[2], a != 0);
}


// ---- noise-floor log and measurement --------------------------------------

AnaHw::Status CMeasCtrl::SetNfLogSetup(bool logMode, int channel, unsigned resolution) {
  nfLogMode_ = logMode;
  nfLogChannel_ = channel;
  // Brought into range without an error: 3 becomes 10, and 4000000000 becomes 2147483647 so that
  // it fits the int member. GetNfLogSetup shows the value really kept.
  nfLogResolution_ = static_cast<int>(std::clamp<unsigned>(resolution, 10, INT_MAX));
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetNfLogSetup(bool* logMode, int* channel, int* resolution) {
  AnaHw::PutValue(logMode, nfLogMode_);
  AnaHw::PutValue(channel, nfLogChannel_);
  return AnaHw::LoadValue(resolution, nfLogResolution_);
}
AnaHw::Status CMeasCtrl::SetNfMeasSetup(int channel, int time, unsigned resolution) {
  nfMeasChannel_ = channel;
  // Has to be settled before the time, whose limits are built from the kept resolution and not
  // from the one passed in.
  nfMeasResolution_ = static_cast<int>(std::clamp<unsigned>(resolution, 10, INT_MAX));
  // The time lies between one and 10000 resolution steps. With a resolution of 10 that is 10 to
  // 100000, so 5 becomes 10 and 200000 becomes 100000. The upper limit is worked out in 64 bits
  // since it can exceed an int; the result still fits, being either the lower limit or no more
  // than the given time.
  nfMeasTime_ = static_cast<int>(std::clamp<int64_t>(time, nfMeasResolution_, int64_t{nfMeasResolution_} * 10000));
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetNfMeasSetup(int* channel, int* time, int* resolution) {
  AnaHw::PutValue(channel, nfMeasChannel_);
  AnaHw::PutValue(time, nfMeasTime_);
  return AnaHw::LoadValue(resolution, nfMeasResolution_);
}
AnaHw::Status CMeasCtrl::NfMeasure() {
  // The last record is dropped before the command, so old values cannot pass for new ones if the
  // measurement fails. The vector needs its full size here because the DSP result is written into
  // it.
  nfMeas_.assign(kNfMeasRoom, 0.0);
  int32_t n = 0;
  const HRESULT hr = dsp_->NfMeasure(nfMeasChannel_, kNfMeasRoom, nfMeasTime_, nfMeasResolution_, &n, nfMeas_);
  // Cut to what was really read, on failure too: a count of -1 leaves an empty record, one above
  // the room leaves 10000 values. GetNfMeasCount then reports this size.
  nfMeas_.resize(static_cast<size_t>(std::clamp(n, 0, kNfMeasRoom)));
  return hr;
}

// Gives a pointer to the member itself, not a copy, so its contents change with the next
// measurement. The index is not checked and must be 0 to 3, as the getters below pass it; index 3
// is the record NfMeasure fills.
const std::vector<double>* CMeasCtrl::NfRecord(int which) const {
  const std::vector<double>* records[4] = {&nfLogW_, &nfLogN1_, &nfLogN_, &nfMeas_};
  return records[which];
}

namespace {
HRESULT Count(const std::vector<double>* record, int* count) {
  return AnaHw::LoadValue(count, static_cast<int>(record->size()));
}
HRESULT Copy(const std::vector<double>* record, double* values) {
  // No room is passed in, so the buffer must hold the whole record. Ask for the count of the same
  // record first, with no new measurement in between; an empty record writes nothing.
  std::copy(record->begin(), record->end(), values);
  return ANA_S_OK;
}
}  // namespace

// Count and data of one record must use the same index, or the caller sizes its buffer for another
// record.
AnaHw::Status CMeasCtrl::GetNfLogWCount(int* count) { return Count(NfRecord(0), count); }
AnaHw::Status CMeasCtrl::GetNfLogWData(double* values) { return Copy(NfRecord(0), values); }
AnaHw::Status CMeasCtrl::GetNfLogN1Count(int* count) { return Count(NfRecord(1), count); }
AnaHw::Status CMeasCtrl::GetNfLogN1Data(double* values) { return Copy(NfRecord(1), values); }
AnaHw::Status CMeasCtrl::GetNfLogNCount(int* count) { return Count(NfRecord(2), count); }
AnaHw::Status CMeasCtrl::GetNfLogNData(double* values) { return Copy(NfRecord(2), values); }
AnaHw::Status CMeasCtrl::GetNfMeasCount(int* count) { return Count(NfRecord(3), count); }
AnaHw::Status CMeasCtrl::GetNfMeasData(double* values) { return Copy(NfRecord(3), values); }

// ---- noise-mode grids --------------------------------------------------------

AnaHw::Status CMeasCtrl::GetPnCorrTableSize(int* size) {
  // Counts the elements of the whole default table, the one GetPnCorrTable hands out, and not
  // those of a range between two frequencies.
  return AnaHw::LoadValue(size, static_cast<int>(grids_[kPnGrid]->GetDefault().size()));
}
AnaHw::Status CMeasCtrl::GetBbCorrTableSize(int* size) {
  return AnaHw::LoadValue(size, static_cast<int>(grids_[kBbGrid]->GetDefault().size()));
}
AnaHw::Status CMeasCtrl::GetAmCorrTableSize(int* size) {
  return AnaHw::LoadValue(size, static_cast<int>(grids_[kAmGrid]->GetDefault().size()));
}
AnaHw::Status CMeasCtrl::GetPnCorrRange(double start, double stop, std::vector<double>* range) {
  // The vector must exist, since it is passed on by reference. The grid answers only yes or no,
  // and a no becomes a general failure.
  return grids_[kPnGrid]->GetRange(start, stop, *range) ? ANA_S_OK : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::GetBbCorrRange(double start, double stop, std::vector<double>* range) {
  return grids_[kBbGrid]->GetRange(start, stop, *range) ? ANA_S_OK : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::GetAmCorrRange(double start, double stop, std::vector<double>* range) {
  return grids_[kAmGrid]->GetRange(start, stop, *range) ? ANA_S_OK : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::GetPnCorrTable(std::vector<double>* table) {
  return AnaHw::LoadValue(table, grids_[kPnGrid]->GetDefault());
}
AnaHw::Status CMeasCtrl::GetBbCorrTable(std::vector<double>* table) {
  return AnaHw::LoadValue(table, grids_[kBbGrid]->GetDefault());
}
AnaHw::Status CMeasCtrl::GetAmCorrTable(std::vector<double>* table) {
  return AnaHw::LoadValue(table, grids_[kAmGrid]->GetDefault());
}

// ---- board access, A3 and self test ------------------------------------------

AnaHw::Status CMeasCtrl::ClearDspEventFlags(int a, int b) {
  // Without board access this fails, as do the other calls in this section that need it.
  // StopMeasurement and the FP starts differ: they skip their board step and carry on.
  return access_ && access_->ClearEventFlags(a != 0, b != 0) ? ANA_S_OK : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::GetDspEventFlags(bool* dataReady, bool* done) {
  return access_ && access_->GetEventFlags(dataReady, done) ? ANA_S_OK : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::GetDspStatus(int* first, int* last) {
  // Read into locals first, so the caller's variables stay as they were when the board gives no
  // status.
  uint32_t high = 0, low = 0;
  if (!access_ || !access_->GetDspStatus(&high, &low)) return ANA_E_FAIL;
  AnaHw::PutValue(first, static_cast<int>(high));
  return AnaHw::LoadValue(last, static_cast<int>(low));
}
// The FP mailbox: status is the valid flag (1 while the DSP's request
// waits for its answer); the request's first count words go to record.
AnaHw::Status CMeasCtrl::GetFpDone(int* status, int count, int32_t* record) {
  uint32_t valid = 0;
  // A count of 0 with a null record is allowed and reads just the valid flag. Negative counts must
  // be caught before the cast, where -1 would turn into 4294967295 words.
  if (count < 0 || (count > 0 && !record)) return ANA_E_INVALIDARG;
  if (!access_ || !access_->ReadMailbox(static_cast<uint32_t>(count), record, &valid)) return ANA_E_FAIL;
  // Written only after a successful read, so a failure leaves the caller's old status in place.
  if (status) *status = static_cast<int>(valid);
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::PrepareFp() {
  // As in StartMeasurement, a stop that failed earlier is tried again first. While the board
  // refuses it, the mailbox is not acknowledged.
  if (const AnaHw::Status left = StopLeftRunning(); FAILED(left)) return left;
  return access_ && access_->AckMailbox() ? ANA_S_OK : ANA_E_FAIL;
}
// The answer replaces the request in the DSP's mailbox and releases it.
AnaHw::Status CMeasCtrl::GetFpParam(int count, const int32_t* words) {
  if (count < 0 || (count > 0 && !words)) return ANA_E_INVALIDARG;
  // The words go to the DSP, whatever the method's name suggests. The caller polls GetFpDone until
  // the status is 1, works out the answer from the request it read, and sends it here; writing
  // earlier would overwrite a request not yet read.
  return access_ && access_->WriteMailbox(static_cast<uint32_t>(count), words) ? ANA_S_OK : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::ForwardA3Op06(int index, int value) {
  IA3Ctrl* a3 = nullptr;
  IgnoreResult(GetA3Ctrl(&a3), Unchecked::kReadBack);
  // The pointer starts as null and is the only thing tested, as the getter's status is dropped; no
  // A3 controller means failure.
  return a3 ? a3->SetParam(index, value) : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::ExecSelfTest(bool* passed) {
  IAnlgTest* test = AnalogSelfTest();
  // With no self test available the call fails and passed is left untouched.
  return test ? test->ExecuteAll(passed) : ANA_E_FAIL;
}
// Groups 1..6 are the self test's lists 0..5; any other group is refused.
AnaHw::Status CMeasCtrl::GetSelfTestState(int group, int* failBits) {
  IAnlgTest* test = AnalogSelfTest();
  // Tested before the self test is used, so a bad group is an invalid argument even where no self
  // test exists. It also keeps the index passed below within 0 to 5.
  if (group < 1 || group > 6) return ANA_E_INVALIDARG;
  return test ? test->GetFailBits(group - 1, failBits) : ANA_E_FAIL;
}
AnaHw::Status CMeasCtrl::ShowSelfTest(int group, std::string* report) {
  IAnlgTest* test = AnalogSelfTest();
  // Same numbering as in GetSelfTestState: group 1 reports list 0 and group 6 reports list 5, so
  // one group number fits both calls.
  if (group < 1 || group > 6) return ANA_E_INVALIDARG;
  return test ? test->GetReport(group - 1, report) : ANA_E_FAIL;
}

// ---- user power correction --------------------------------------------------

AnaHw::Status CMeasCtrl::SetPowerCorrData(const std::vector<double>* pairs) {
  // A null pointer leaves the stored pairs alone and still succeeds, so it cannot be used to clear
  // them. The correction is not switched on here either; that is a separate state, set by
  // SetPowerCorrState.
  if (pairs) userCorr_.SetData(*pairs);
  return ANA_S_OK;
}
AnaHw::Status CMeasCtrl::GetPowerCorrData(std::vector<double>* pairs) {
  // Unlike the setter, this needs a vector to write into: pairs must not be null.
  userCorr_.GetData(*pairs);
  return ANA_S_OK;
}
// Loads into the same userCorr_ that the two methods above write and read, so GetPowerCorrData
// shows what came from the file.
AnaHw::Status CMeasCtrl::LoadPowerCorr(const char* path) { return userCorr_.LoadFile(path) ? ANA_S_OK : ANA_E_FAIL; }
