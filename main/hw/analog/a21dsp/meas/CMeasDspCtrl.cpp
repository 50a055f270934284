/*
 * Carries out the measurement commands by checking that the needed board handler exists, calling
 * it, and handing back its status. Settings are stored in members as well as sent on, so the
 * matching getters answer from the stored copy and not from the hardware, even after a board write
 * that failed. PN and TR work goes to the two engines; the sweep set-ups pass them this object so
 * that they can call back into it. A null board pointer normally gives ANA_E_FAIL, but the busy
 * waits answer ANA_S_OK. Bulk reads clamp the board's counts to fixed capacities, and callers must
 * size their buffers to those.
 */
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "anapci/IanaAccess.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasTRDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA2DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;
using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// What the A3 data reads hold: its DDF data area, the SP trace, the PN
// segment frequencies (read into an area of the SP trace's size), the PN
// data, the DDF and segment tables (entries of four words).
constexpr int32_t kDdfCapacity = 8192;
// ReadSpTrace copies at most this many floats, so its caller needs room for 2048.
constexpr int32_t kSpTraceCapacity = 2048;
constexpr int32_t kSegmentCapacity = 1601;
// Twice 1601. It caps the copies of FetchPnData and FetchA3Data, which ask the A3 for both
// channels in one read.
constexpr int32_t kPnDataCapacity = 3202;
constexpr int32_t kTableEntries = 1601;
// Row i of a flat table starts at rows[4 * i].
constexpr int kTableEntryWords = 4;
// The A2 channels of the DC power and the DC control output.
constexpr int32_t kPowerOutput = 0;
constexpr int32_t kControlOutput = 1;
// SetTriggerSource's sources: internal (the DSP flag set) and external.
constexpr int32_t kTriggerInternal = 0;
constexpr int32_t kTriggerExternal = 1;
// The PN correlation modes and the IF attenuation types the A3 takes: 0..2.
constexpr int32_t kLastCorrelationMode = 2;
constexpr int32_t kLastIfAttenuationType = 2;
// SetPnIfRange's word that is not implemented.
constexpr int32_t kIfRangeNotImplemented = -1;
// The A3 detector's output scale is a power of two of 0..31.
constexpr int kOscaleExponents = 32;
// SetPnCarrierLevel's empty acquisition waits this long (microseconds).
constexpr int32_t kCarrierLevelWaitUs = 100;

// The outputs' commands tell the FP handler through its output-hold flag.
void SetHold(CMeasFPDspCtrl* fp, bool on) {
  // The FP handler is bound later through BindFp and is null until then, so the DC outputs must
  // work without it.
  if (fp) fp->SetOutputHold(on);
}

}  // namespace

// boards_ is declared ahead of pn_ and tr_ and is therefore initialised first. The engines are
// built from this member copy, not from the caller's argument, so the declaration order in the
// class matters.
CMeasDspCtrl::CMeasDspCtrl(const Meas::MeasBoards& boards)
    : boards_(boards), pn_(std::make_unique<CMeasPNDspCtrl>(boards_)), tr_(std::make_unique<CMeasTRDspCtrl>(boards_)) {}

// Defined here because the header only forward-declares the engine classes, and unique_ptr needs
// the complete types to delete them.
CMeasDspCtrl::~CMeasDspCtrl() = default;

// The attenuation index starts unapplied so that the first
// SetInputAttenuation always writes the A1.
void CMeasDspCtrl::InitFields() {
  // The IF gain offsets, the fixed IF gain and its state, the reference states and
  // interruptsArmed_ are not touched here, so these presets do not replace what SetIfGainOffsets
  // or SetIfGainFixed stored earlier.
  attIndex_ = Meas::kUnappliedAttenuatorIndex;
  ref1External_ = ref2External_ = 0;
  levelOffset_ = skipLevelCheck_ = false;
  pnBand_ = Meas::kPresetBand;
  pnNoiseGain_ = Meas::kPresetNoiseGainDb;
  pnIfRange_ = 0;
  pnLoopSelector_ = Meas::kAutoLoopSelector;
  pnSamplerSelector_ = 0;
  spChannel_ = 0;
  spOptimize_ = false;
}

// The attenuation comes after the engines' own initialisation because SetInputAttenuation also
// writes to the PN engine. Its status is dropped, so Initialize succeeds without an A1.
AnaHw::Status CMeasDspCtrl::Initialize() {
  InitFields();
  pn_->Initialize(boards_);
  tr_->Initialize(boards_);
  IgnoreResult(SetInputAttenuation(Meas::kInitialAttenuatorIndex), Unchecked::kStep);
  return ANA_S_OK;
}

// Takes the same steps as Initialize, with the engines reset instead of given their boards, and
// then arms the reference interrupts. The status is that of the arming alone; a failed attenuator
// write does not show.
AnaHw::Status CMeasDspCtrl::Reset() {
  InitFields();
  pn_->Reset();
  tr_->Reset();
  IgnoreResult(SetInputAttenuation(Meas::kInitialAttenuatorIndex), Unchecked::kStep);
  return ArmReferenceInterrupts();
}

AnaHw::Status CMeasDspCtrl::PollStatus() { return ANA_S_OK; }
AnaHw::Status CMeasDspCtrl::NoOperation() { return ANA_S_OK; }

// ---- the extended entry: the DC outputs --------------------------------------

// An output set with the A2 interrupt masked; the FP run's output hold
// ends.
AnaHw::Status CMeasDspCtrl::SetDcOutput(int32_t channel, bool on, float level) {
  // Leaving here, before the mask, keeps mask and unmask paired: every path that masks the
  // interrupt also unmasks it.
  if (!boards_.a2) return ANA_E_FAIL;
  SetHold(fp_, false);
  IgnoreResult(boards_.a2->MaskIrq(true), Unchecked::kStep);
  // The status is held over the unmask, so the caller gets the result of the output write and not
  // that of the restore.
  const int32_t hr = boards_.a2->SetOutput(channel, on, level, 0);
  IgnoreResult(boards_.a2->MaskIrq(false), Unchecked::kRestore);
  return hr;
}

AnaHw::Status CMeasDspCtrl::SetDcPowerOutput(bool on, float level) { return SetDcOutput(kPowerOutput, on, level); }
AnaHw::Status CMeasDspCtrl::SetDcControlOutput(bool on, float level) { return SetDcOutput(kControlOutput, on, level); }

// Both flags are cleared first, so a missing A2 answers false for both. Asking for the flags also
// turns the FP output hold on, and it stays on until SetDcOutput turns it off. The control flag
// joins two state bits: bits 0, 0, 1 give power false and control true.
AnaHw::Status CMeasDspCtrl::GetDcOverloadFlags(bool* power, bool* control) {
  *power = *control = false;
  if (!boards_.a2) return ANA_E_FAIL;
  SetHold(fp_, true);
  bool b0 = false, b1 = false, b2 = false;
  const int32_t hr = boards_.a2->GetStateBits(&b0, &b1, &b2);
  *power = b0;
  *control = b1 || b2;
  return hr;
}

// The wait runs with the A2 interrupt masked and ends before the state is cleared. The output hold
// set by GetDcOverloadFlags is left as it is; setting an output ends it.
AnaHw::Status CMeasDspCtrl::ClearDcOverload() {
  if (!boards_.a2) return ANA_E_FAIL;
  IgnoreResult(boards_.a2->MaskIrq(true), Unchecked::kStep);
  AnaHw::BoardWait(Meas::kDcOverloadClearUs);
  const int32_t hr = boards_.a2->ClearState();
  IgnoreResult(boards_.a2->MaskIrq(false), Unchecked::kRestore);
  return hr;
}

// Without an A2 neither on nor level is written, so the caller has to check the status before
// using them.
AnaHw::Status CMeasDspCtrl::GetDcPowerOutput(bool* on, float* level) {
  return boards_.a2 ? boards_.a2->GetOutput(kPowerOutput, on, level) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetDcControlOutput(bool* on, float* level) {
  return boards_.a2 ? boards_.a2->GetOutput(kControlOutput, on, level) : ANA_E_FAIL;
}

// ---- input path ----------------------------------------------------------------------

AnaHw::Status CMeasDspCtrl::SetPnPllConfig(int32_t n, const double* values) { return pn_->SetPllConfig(n, values); }

// The A1 takes the index, the PN engine the same setting in dB: index 3 becomes 3 *
// kAttenuatorStepDb. The engine and attIndex_ are updated even if the A1 is missing or refuses, so
// GetInputAttenuation tells the last request. The index is not range-checked here.
AnaHw::Status CMeasDspCtrl::SetInputAttenuation(int32_t index) {
  const int32_t hr = boards_.a1 ? boards_.a1->SetAttenuator(index) : ANA_E_FAIL;
  pn_->SetInputAttenuation(index * Meas::kAttenuatorStepDb);
  attIndex_ = index;
  return hr;
}

AnaHw::Status CMeasDspCtrl::GetInputAttenuation(int32_t* index) {
  *index = attIndex_;
  return ANA_S_OK;
}

// Both flags are stored before the A1 is looked for. The A1 receives just the offset flag, as its
// under-limit mode; skipCheck stays in this object.
AnaHw::Status CMeasDspCtrl::SetInputPathFlags(bool offset, bool skipCheck) {
  levelOffset_ = offset;
  skipLevelCheck_ = skipCheck;
  return boards_.a1 ? boards_.a1->SetUnderLimitMode(offset) : ANA_E_FAIL;
}

// The A3 takes any source; only the internal and the external one set the
// board access's DSP flag.
AnaHw::Status CMeasDspCtrl::SetTriggerSource(int32_t source) {
  // The A3 gets the source before it is judged. Source 2, for example, is written to the A3 and
  // the command still answers ANA_E_FAIL, with the DSP flag unchanged. A missing or failing A3
  // does not affect the status.
  if (boards_.a3) IgnoreResult(boards_.a3->SetChannelMode(source), Unchecked::kStep);
  if (source != kTriggerInternal && source != kTriggerExternal) return ANA_E_FAIL;
  // Source 0 sets the flag and source 1 clears it. A null board access is passed over without an
  // error.
  if (IanaAccess* access = GetAnaAccess())
    IgnoreResult(access->SetDspFlag36(source == kTriggerInternal), Unchecked::kStep);
  return ANA_S_OK;
}

// The flag is stored as given, while the A4 sees just zero or non-zero: 5 switches the external
// reference on and reads back as 5. Reference 1 belongs to A4 channel 0 and reference 2 to channel
// 1.
AnaHw::Status CMeasDspCtrl::SetRef1External(int32_t flag) {
  ref1External_ = flag;
  return A4(0) ? A4(0)->SetExtRef(flag != 0) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetRef1External(int32_t* flag) {
  *flag = ref1External_;
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetRef2External(int32_t flag) {
  ref2External_ = flag;
  return A4(1) ? A4(1)->SetExtRef(flag != 0) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetRef2External(int32_t* flag) {
  *flag = ref2External_;
  return ANA_S_OK;
}

AnaHw::Status CMeasDspCtrl::SetDcBlock(int32_t mode) { return boards_.a6 ? boards_.a6->SetDcBlock(mode) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::GetDcBlock(int32_t* mode) { return boards_.a6 ? boards_.a6->GetDcBlock(mode) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::RestartDcBlock(int32_t timeUs) {
  return boards_.a6 ? boards_.a6->RestartDcBlock(timeUs) : ANA_E_FAIL;
}

// ---- A3 forwards ---------------------------------------------------------------------

AnaHw::Status CMeasDspCtrl::StartMeasurement() { return boards_.a3 ? boards_.a3->StartOp364() : ANA_E_FAIL; }
// Stopping issues StartOp456 and continuing issues StopOp457, so the Start and Stop in the A3
// names do not follow the sense of these commands.
AnaHw::Status CMeasDspCtrl::StopMeasurement() { return boards_.a3 ? boards_.a3->StartOp456() : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::ContinueSweep() { return boards_.a3 ? boards_.a3->StopOp457() : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::SetA3Op469(int32_t subMode) { return boards_.a3 ? boards_.a3->SetOp469(subMode) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::SetA3Op470(int32_t subMode, int32_t first, int32_t count) {
  return boards_.a3 ? boards_.a3->SetOp470(subMode, first, count) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::SetDfCorrState(bool on) { return boards_.a3 ? boards_.a3->SetOp374(on) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::GetDfCorrState(bool* on) { return boards_.a3 ? boards_.a3->GetOp373(on) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::SetAdCorrState(bool on) { return boards_.a3 ? boards_.a3->SetOp1488(on) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::GetAdCorrState(bool* on) { return boards_.a3 ? boards_.a3->GetOp1489(on) : ANA_E_FAIL; }

// Stored for later use; no board is written. The initialiser is positional and must keep the
// member order of IfGainOffsets.
AnaHw::Status CMeasDspCtrl::SetIfGainOffsets(float lowPathDb, float highPathDb, float ifDirectDb) {
  ifGainOffsets_ = {lowPathDb, highPathDb, ifDirectDb};
  return ANA_S_OK;
}

// Reads for spChannel_, the channel stored by the latest SP set-up, as ReadSpTrace and
// GetSpPointsDone do.
AnaHw::Status CMeasDspCtrl::GetEnbw(double* enbw) {
  return boards_.a3 ? boards_.a3->GetDdfLevel(spChannel_, enbw) : ANA_E_FAIL;
}

// An A3 data read of a channel code into values (at most cap), the count
// being the second count answer. With force, op 464 is on for the read
// when it was off.
AnaHw::Status CMeasDspCtrl::FetchDdf(int32_t ch, bool force, int32_t cap, int32_t* n, float* values) {
  *n = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  // Starts true so that a read-back which fails without writing it leaves op 464 alone, both here
  // and in the restore below.
  bool was = true;
  if (force) {
    IgnoreResult(boards_.a3->GetOp465(&was), Unchecked::kReadBack);
    if (!was) IgnoreResult(boards_.a3->SetOp464(true), Unchecked::kStep);
  }
  // The count is known only after the read, so the A3 fills an area of full size and the caller
  // receives no more than cap values. A cap must not exceed kDdfCapacity, or the copy would run
  // past this area.
  std::vector<float> all(kDdfCapacity);
  int parts = 0, count = 0;
  const int32_t hr = boards_.a3->FetchDdfData(ch, all.data(), &parts, &count);
  // Restored before the status is returned, so a failed read also leaves op 464 as it was found.
  if (force && !was) IgnoreResult(boards_.a3->SetOp464(false), Unchecked::kRestore);
  *n = std::clamp(count, 0, cap);
  // With cap 2048, a count of 5000 copies 2048 values and a negative count copies none.
  std::copy(all.begin(), all.begin() + *n, values);
  return hr;
}

// A4() maps channel 0 to the first board and any other value to the second, so no channel code can
// index outside the two.
AnaHw::Status CMeasDspCtrl::CheckLocalLockOf(int32_t ch) { return A4(ch) ? A4(ch)->CheckLocalLock() : ANA_E_FAIL; }

// The lock check follows the read and its status is dropped, so the answer tells how the read went
// and not whether the local oscillator is locked.
AnaHw::Status CMeasDspCtrl::ReadSpTrace(int32_t* n, float* values) {
  const int32_t hr = FetchDdf(spChannel_, false, kSpTraceCapacity, n, values);
  IgnoreResult(CheckLocalLockOf(spChannel_), Unchecked::kStep);
  return hr;
}

AnaHw::Status CMeasDspCtrl::GetSpPointsDone(int32_t* index) {
  return boards_.a3 ? boards_.a3->GetOp1443(spChannel_, index) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::SetSpOptimize(bool on) {
  spOptimize_ = on;
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetSpOptimize(bool* on) {
  *on = spOptimize_;
  return ANA_S_OK;
}

// ---- PN settings ----------------------------------------------------------------------

AnaHw::Status CMeasDspCtrl::SetPnFreqBand(int32_t band) {
  // Kept twice: here for GetPnFreqBand and in the PN engine for its own work. The noise gain and
  // the IF range follow the same pattern, so a new way of setting them must update both copies.
  pnBand_ = band;
  pn_->SetFreqBand(band);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnFreqBand(int32_t* band) {
  *band = pnBand_;
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetPnNoiseGain(double gain) {
  pnNoiseGain_ = gain;
  pn_->SetNoiseGain(gain);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnNoiseGain(double* gain) {
  *gain = pnNoiseGain_;
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetPnIfRange(int32_t range) {
  // Refused before anything is stored, so the previous range stays in force here and in the
  // engine.
  if (range == kIfRangeNotImplemented) return ANA_E_NOTIMPL;
  pnIfRange_ = range;
  pn_->SetIfRange(range);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnIfRange(int32_t* range) {
  *range = pnIfRange_;
  return ANA_S_OK;
}
// Despite the name no attenuation is set: the two values are the loop and sampler selectors, which
// the engine takes as its path modes.
AnaHw::Status CMeasDspCtrl::SetPnAttenuation(int32_t pllBandwidth, int32_t loBandwidth) {
  pnLoopSelector_ = pllBandwidth;
  pnSamplerSelector_ = loBandwidth;
  pn_->SetPathModes(pllBandwidth, loBandwidth);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnAttenuation(int32_t* pllBandwidth, int32_t* loBandwidth) {
  *pllBandwidth = pnLoopSelector_;
  *loBandwidth = pnSamplerSelector_;
  return ANA_S_OK;
}

// The A3 writes into an area of 2048 floats, and at most 1601 are handed on: a count of 1700 gives
// *n = 1601. The caller's buffer needs room for 1601.
AnaHw::Status CMeasDspCtrl::GetSegmentFrequencies(int32_t* n, float* values) {
  *n = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  std::vector<float> all(kSpTraceCapacity);
  int count = 0;
  const int32_t hr = boards_.a3->GetPnSegmentFrequencies(&count, all.data());
  *n = std::clamp(count, 0, kSegmentCapacity);
  std::copy(all.begin(), all.begin() + *n, values);
  return hr;
}
AnaHw::Status CMeasDspCtrl::GetBbSegmentFrequencies(int32_t* n, float* values) { return GetSegmentFrequencies(n, values); }
AnaHw::Status CMeasDspCtrl::GetSegmentFrequencies2(int32_t* n, float* values) { return GetSegmentFrequencies(n, values); }

// Has the engine post its lock events before the data is read. FetchA3Data does the same read
// without that step.
AnaHw::Status CMeasDspCtrl::FetchPnData(bool force, int32_t* n, float* values) {
  pn_->PostLockEvents(false, 0);
  return FetchDdf(Meas::kA3BothChannels, force, kPnDataCapacity, n, values);
}
AnaHw::Status CMeasDspCtrl::FetchPnData2(bool force, int32_t* n, float* values) { return FetchPnData(force, n, values); }
AnaHw::Status CMeasDspCtrl::FetchA3Data(bool force, int32_t* n, float* values) {
  return FetchDdf(Meas::kA3BothChannels, force, kPnDataCapacity, n, values);
}

AnaHw::Status CMeasDspCtrl::SetPnCorrelation(int32_t mode) {
  // Checked ahead of the board, so a bad mode answers ANA_E_FAIL without reaching the A3.
  if (mode < 0 || mode > kLastCorrelationMode) return ANA_E_FAIL;
  return boards_.a3 ? boards_.a3->SetOp460(mode) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetPnCorrelation(int32_t* mode) {
  if (!boards_.a3) return ANA_E_FAIL;
  const AnaHw::Status hr = boards_.a3->GetOp459(mode);
  // A mode outside 0..2 turns a successful read into ANA_E_FAIL, though the raw value stays in
  // *mode.
  return *mode < 0 || *mode > kLastCorrelationMode ? ANA_E_FAIL : hr;
}
AnaHw::Status CMeasDspCtrl::SetPnEnbwState(bool on) { return boards_.a3 ? boards_.a3->SetOp462(on) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::GetPnEnbwState(bool* on) { return boards_.a3 ? boards_.a3->GetOp461(on) : ANA_E_FAIL; }
AnaHw::Status CMeasDspCtrl::SetPnPllUNarrow(bool on) {
  pn_->SetUltraNarrow(on);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnPllUNarrow(bool* on) {
  *on = pn_->UltraNarrow();
  return ANA_S_OK;
}

// Tables of other sizes change nothing; the command succeeds either way.
AnaHw::Status CMeasDspCtrl::LoadPnTables(int32_t noiseCount, const float* noiseGain, int32_t carrierCount,
                                   const float* carrierGain, int32_t fmCount, const float* fmGain) {
  IgnoreResult(pn_->LoadTables(noiseCount, noiseGain, carrierCount, carrierGain, fmCount, fmGain), Unchecked::kStep);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnIfValues(int32_t channel, double* loopValue, double* corner1, double* corner2) {
  pn_->GetIfValues(channel, loopValue, corner1, corner2);
  return ANA_S_OK;
}

// The short request is the long one with the PLL form of stage 2 first.
AnaHw::Status CMeasDspCtrl::SetupPnSweep(const Meas::PnSetupRequest& rq, Meas::PnSetupAnswer* rs) {
  // Here the A6 channels are reset only when lockIn is asked for, whereas SetupPnSweepEx resets
  // them on every call.
  if (rq.lockIn) IgnoreResult(ResetA6Channels(), Unchecked::kAlwaysOk);
  // Filled by position: the order must match the members of PnSetupRequestEx, since two swapped
  // values of one type would still compile. The literal true between forceSequence and
  // pointsConvert is the one value that does not come from the request.
  const Meas::PnSetupRequestEx ex = {
      rq.buildTable, rq.lockIn,        rq.tableStart, rq.tableStop,     rq.correlations, rq.detector,
      rq.quality,    rq.spurShift,     rq.mode,       rq.searchWide,    rq.carrierGiven, rq.offsetSign,
      rq.checkRange, rq.dconvLo1,      rq.dconvLo2,   rq.carrierFreq,   rq.carrierPower, rq.countCarrier,
      rq.countPower, rq.forceSequence, true,          rq.pointsConvert, rq.points,       rq.acqParam};
  return pn_->SetupSweep(*this, ex, rs);
}
AnaHw::Status CMeasDspCtrl::SetupPnSweepEx(const Meas::PnSetupRequestEx& rq, Meas::PnSetupAnswer* rs) {
  IgnoreResult(ResetA6Channels(), Unchecked::kAlwaysOk);
  return pn_->SetupSweep(*this, rq, rs);
}

AnaHw::Status CMeasDspCtrl::GetPnCarrierFreq(int32_t index, Meas::PnCarrierRecord* out) {
  return pn_->GetCarrierRecord(index, out);
}
// The engine is handed this object because the measurement may need the input level, gain and
// offset routines that the header offers to the engines.
AnaHw::Status CMeasDspCtrl::MeasurePnCarrier(double* value) { return pn_->MeasureCarrier(*this, value); }
AnaHw::Status CMeasDspCtrl::GetPnResultValue(int32_t index, double* value) { return pn_->GetResultValue(index, value); }
AnaHw::Status CMeasDspCtrl::GetPnResultMagnitude(int32_t index, double* value) {
  return pn_->GetResultMagnitude(index, value);
}

AnaHw::Status CMeasDspCtrl::GetSampleScale(double* scale) {
  *scale = 1.0;
  if (!boards_.a3) return ANA_E_FAIL;
  int k = 0;
  const int32_t hr = boards_.a3->GetDetectorOscale(&k);
  // The exponent is wrapped into 0..31. C++ gives a negative remainder for a negative k, hence the
  // added 32 and the second modulo: -1 becomes 31 and 35 becomes 3. With k = 3, m is 8 and the
  // scale is 1 / 64 = 0.015625. If the read leaves k at 0, the scale stays 1.0.
  const double m = std::ldexp(1.0, ((k % kOscaleExponents) + kOscaleExponents) % kOscaleExponents);
  *scale = 1.0 / (m * m);
  return hr;
}

AnaHw::Status CMeasDspCtrl::SetPnIfCarrierHarmonics(int32_t harmonics) {
  pn_->SetHarmonics(harmonics);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetPnIfCarrierIf(int32_t band, int32_t mode, double hz) {
  return pn_->SetIfCarrierIf(band, mode, hz);
}
AnaHw::Status CMeasDspCtrl::GetPnIfCarrierIf(int32_t band, int32_t mode, double* hz) {
  return pn_->GetIfCarrierIf(band, mode, hz);
}
// The unnamed second argument is ignored by the FM commands: their entries are found by channels
// and row, while the AM commands below also use the band code.
AnaHw::Status CMeasDspCtrl::SetPnFmIfFreq(int32_t channels, int32_t, int32_t row, double hz) {
  return pn_->SetFmIfFreq(channels, row, hz);
}
AnaHw::Status CMeasDspCtrl::GetPnFmIfFreq(int32_t channels, int32_t, int32_t row, double* hz) {
  return pn_->GetFmIfFreq(channels, row, hz);
}
AnaHw::Status CMeasDspCtrl::SetPnFmIfPolarity(int32_t channels, int32_t, int32_t value) {
  pn_->SetFmIfPolarity(channels, value);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnFmIfPolarity(int32_t channels, int32_t, int32_t* polarity) {
  *polarity = pn_->GetFmIfPolarity(channels);
  return ANA_S_OK;
}
// The leading 0 picks the frequency in the engine's shared AM accessor; the delta commands pass 1.
// Setter and getter must use the same number.
AnaHw::Status CMeasDspCtrl::SetAmIfFreq(int32_t channels, int32_t bandCode, int32_t row, double hz) {
  return pn_->SetAmIf(0, channels, bandCode, row, hz);
}
AnaHw::Status CMeasDspCtrl::GetAmIfFreq(int32_t channels, int32_t bandCode, int32_t row, double* hz) {
  return pn_->GetAmIf(0, channels, bandCode, row, hz);
}
AnaHw::Status CMeasDspCtrl::SetAmIfDelta(int32_t channels, int32_t bandCode, int32_t row, double delta) {
  return pn_->SetAmIf(1, channels, bandCode, row, delta);
}
AnaHw::Status CMeasDspCtrl::GetAmIfDelta(int32_t channels, int32_t bandCode, int32_t row, double* delta) {
  return pn_->GetAmIf(1, channels, bandCode, row, delta);
}
AnaHw::Status CMeasDspCtrl::SetAmIfPolarity(int32_t channels, int32_t bandCode, int32_t value) {
  return pn_->SetAmIfPolarity(channels, bandCode, value);
}
AnaHw::Status CMeasDspCtrl::GetAmIfPolarity(int32_t channels, int32_t bandCode, int32_t* polarity) {
  return pn_->GetAmIfPolarity(channels, bandCode, polarity);
}
AnaHw::Status CMeasDspCtrl::GetPnIfCarrierResult(int32_t type, int32_t, int32_t* n, double* values) {
  pn_->GetIfCarrierResult(type, n, values);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetPnCarrierLevel(double level) {
  // The level itself is neither stored nor passed on. A positive one triggers an empty
  // acquisition; zero or a negative one does nothing, and both answer ANA_S_OK.
  if (level > 0) pn_->EmptyAcquisition(kCarrierLevelWaitUs);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::ClearPnLock() {
  pn_->ClearLock();
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnStatusValues(int32_t* n, float* values) {
  pn_->GetStatusValues(n, values);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetPllBandwidth(const Meas::PllLoop& loop) {
  pn_->SetPllLoop(loop);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPllBandwidth(Meas::PllLoop* loop) {
  *loop = pn_->PllLoop();
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetLastDcbusVoltage(double* volts) {
  return boards_.a1 ? boards_.a1->GetDcbusVoltage(volts) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::SetPllThreshold(double threshold) {
  pn_->SetPllThreshold(threshold);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPllThreshold(double* threshold) {
  *threshold = pn_->PllThreshold();
  return ANA_S_OK;
}
// The clear flag goes to the engine together with the query, so reading and clearing are one call
// for the host.
AnaHw::Status CMeasDspCtrl::GetPllStatus(bool clear, int32_t* status) {
  *status = pn_->GetPllStatus(clear);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::ResetPnStatus() {
  pn_->ResetStatus();
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetPnServiceValue(int32_t item, double value) {
  pn_->SetServiceValue(item, value);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnServiceValue(int32_t item, double* value) {
  *value = pn_->GetServiceValue(item);
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetPnValidFlag(bool* valid) {
  *valid = pn_->ValidFlag();
  return ANA_S_OK;
}
// The host's noise acquisition yields no points.
AnaHw::Status CMeasDspCtrl::NfMeasure(int32_t, int32_t, int32_t, int32_t, int32_t* n, double*) {
  // Passes a wait of 0, unlike SetPnCarrierLevel. The values buffer is not written, which matches
  // the count of 0.
  pn_->EmptyAcquisition(0);
  *n = 0;
  return ANA_S_OK;
}

// ---- TR -----------------------------------------------------------------------------

AnaHw::Status CMeasDspCtrl::LoadTrTable(int32_t n, const double* values) { return tr_->LoadTable(n, values); }
AnaHw::Status CMeasDspCtrl::SetupTrSweep(const Meas::TrSetup& setup) {
  // The A6 channels are reset before the engine sets up the sweep, so the reset cannot undo what
  // the set-up then writes to them.
  IgnoreResult(ResetA6Channels(), Unchecked::kAlwaysOk);
  return tr_->Setup(*this, setup);
}
AnaHw::Status CMeasDspCtrl::GetTrState(Meas::TrState* state) {
  *state = tr_->State();
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::ReadTrData(int32_t n, float* values) { return tr_->ReadData(n, values); }
AnaHw::Status CMeasDspCtrl::ReadTrBlock(int32_t n, float* values) { return tr_->ReadBlock(n, values); }

// ---- board readbacks ----------------------------------------------------------------

AnaHw::Status CMeasDspCtrl::GetA4Frequency(int32_t channel, double* hz) {
  // Any non-zero channel reads the second A4, as A4() folds the value.
  return A4(channel) ? A4(channel)->GetFrequency(hz) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetA4SamplerBw(int32_t channel, int32_t* bw) {
  return A4(channel) ? A4(channel)->GetSamplerBw(bw) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetA6RfBand(int32_t ch, int32_t* band) {
  return boards_.a6 ? boards_.a6->GetRfBand(ch, band) : ANA_E_FAIL;
}
// The fifth result is not a board value: it answers false.
AnaHw::Status CMeasDspCtrl::GetA6Settings(int32_t ch, int32_t* band, int32_t* column, int32_t* gainType, double* gain,
                                    bool* spare, int32_t* dcBlock) {
  *spare = false;
  if (!boards_.a6) return ANA_E_FAIL;
  // The statuses of these three reads are dropped. The command's status is that of the DC block
  // read, so success does not vouch for the band, the column or the gain.
  IgnoreResult(boards_.a6->GetRfBand(ch, band), Unchecked::kReadBack);
  IgnoreResult(boards_.a6->GetIfLpf(ch, column), Unchecked::kReadBack);
  IgnoreResult(boards_.a6->GetIfGain(ch, gain, gainType), Unchecked::kReadBack);
  return boards_.a6->GetDcBlock(dcBlock);
}
AnaHw::Status CMeasDspCtrl::GetA3DetectorBandpass(int32_t* bandpass) {
  // The A3 answers mode and bandpass together; the mode is received here and discarded.
  int mode = 0;
  return boards_.a3 ? boards_.a3->GetDetectorMode(&mode, bandpass) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetA3DetectorLpf(int32_t* mode) {
  return boards_.a3 ? boards_.a3->GetDetectorLpf(mode) : ANA_E_FAIL;
}

// The baseband SP set-up: the A3 alone, without a reversed sweep.
AnaHw::Status CMeasDspCtrl::SetupSpSweep2(int32_t channel, double center, double span, int32_t decimation, int32_t averages,
                                    int32_t detector, int32_t points, int32_t* pointsOut) {
  // Stored even if the A3 is missing. Later trace, ENBW and progress reads use this channel, so a
  // set-up also decides what they refer to.
  spChannel_ = channel;
  *pointsOut = points;
  if (!boards_.a3) return ANA_E_FAIL;
  return boards_.a3->SetupSpMeasurement(channel, center, span, decimation, averages, detector, 0, points);
}
AnaHw::Status CMeasDspCtrl::SetupA3Acquisition(int32_t channel, double center, int32_t decimation, int32_t averages) {
  // Unlike SetupSpSweep2, this set-up resets the A6 channels and leaves spChannel_ as it was.
  IgnoreResult(ResetA6Channels(), Unchecked::kAlwaysOk);
  return boards_.a3 ? boards_.a3->SetupMode3(channel, center, decimation, averages) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::A3DcMeasSetup(int32_t channel, double frequency, int32_t decimation, int32_t samples,
                                    int32_t averages) {
  IgnoreResult(ResetA6Channels(), Unchecked::kAlwaysOk);
  return boards_.a3 ? boards_.a3->SetupMode6(channel, frequency, decimation, samples, averages) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::A3DcMeasRead(int32_t channel, double* value) {
  return boards_.a3 ? boards_.a3->GetOp1441(channel, value) : ANA_E_FAIL;
}
AnaHw::Status CMeasDspCtrl::GetSpMeasResult(int32_t type, int32_t* parts, int32_t* n, float* values) {
  *parts = *n = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  int partCount = 0, count = 0;
  // The A3 writes straight into the caller's buffer, without the intermediate area that FetchDdf
  // uses. The clamps below limit the reported counts, not what has been written, so the buffer
  // must be able to take the full data area.
  const int32_t hr = boards_.a3->FetchDdfData(type, values, &partCount, &count);
  *parts = std::clamp(partCount, 0, kDdfCapacity);
  *n = *parts > 0 ? std::clamp(count, 0, kDdfCapacity / *parts) : 0;
  return hr;
}

// The state and the gain value are separate fields: switching the state does not change the stored
// gain, and SetIfGainFixed does not switch the state on.
AnaHw::Status CMeasDspCtrl::SetIfGainFixedState(bool on) {
  ifGainFixed_ = on;
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetIfGainFixedState(bool* on) {
  *on = ifGainFixed_;
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::SetIfGainFixed(double db) {
  fixedIfGain_ = db;
  return ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::GetIfGainFixed(double* db) {
  *db = fixedIfGain_;
  return ANA_S_OK;
}

// Without an A3 there is nothing to wait for, so the answer is ANA_S_OK and not ANA_E_FAIL.
AnaHw::Status CMeasDspCtrl::IsMeasBusy(int32_t timeoutMs) { return boards_.a3 ? boards_.a3->WaitDone(timeoutMs) : ANA_S_OK; }
AnaHw::Status CMeasDspCtrl::IsMeasBusyEx(int32_t timeoutMs, int32_t* points) {
  *points = 0;
  return boards_.a3 ? boards_.a3->WaitDoneResult(timeoutMs, points) : ANA_S_OK;
}
AnaHw::Status CMeasDspCtrl::A3Log(int32_t* n, int32_t* values) {
  *n = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  int count = 0;
  // The cast is allowed because int32_t and uint32_t are the signed and unsigned forms of one
  // type, which may alias. Just the reported count is clamped.
  const int32_t hr = boards_.a3->FetchOp1442(&count, reinterpret_cast<uint32_t*>(values));
  *n = std::clamp(count, 0, kDdfCapacity);
  return hr;
}

namespace {

// Every row is handed on; the first failure is the result.
template <class SetCount, class SetEntry>
AnaHw::Status LoadRows(int32_t n, const int32_t* rows, SetCount setCount, SetEntry setEntry) {
  // The count is sent before the rows, and the rows follow even if it fails. With n of 0 or less
  // the count is still sent, but no row is.
  int32_t hr = setCount(n);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t words[kTableEntryWords];
    // Row 2 takes rows[8] to rows[11]. The cast keeps the bit pattern, so -1 is sent as 0xFFFFFFFF
    // and comes back as -1 through ReadRows.
    for (int k = 0; k < kTableEntryWords; ++k) words[k] = static_cast<uint32_t>(rows[kTableEntryWords * i + k]);
    const int32_t entry = setEntry(i, words);
    // Replaced only while everything has succeeded: if rows 2 and 5 fail, the status of row 2 is
    // returned.
    if (hr == ANA_S_OK) hr = entry;
  }
  return hr;
}

// The counterpart of LoadRows. The status is that of the count read alone, and the count is held
// to 0..1601, so the caller's buffer needs up to 1601 * 4 = 6404 words.
template <class GetCount, class GetEntry>
AnaHw::Status ReadRows(int32_t* n, int32_t* rows, GetCount getCount, GetEntry getEntry) {
  int count = 0;
  int32_t hr = getCount(&count);
  *n = std::clamp(count, 0, kTableEntries);
  for (int32_t i = 0; i < *n; ++i) {
    // Zeroed for each row, so an entry read that fails without writing yields zeros instead of
    // undefined words.
    uint32_t words[kTableEntryWords] = {};
    IgnoreResult(getEntry(i, words), Unchecked::kReadBack);
    for (int k = 0; k < kTableEntryWords; ++k) rows[kTableEntryWords * i + k] = static_cast<int32_t>(words[k]);
  }
  return hr;
}

}  // namespace

AnaHw::Status CMeasDspCtrl::LoadDdfTable(int32_t n, const int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  if (!a3) return ANA_E_FAIL;
  // The lambdas capture a3 by reference, which is sound because LoadRows calls them before it
  // returns and does not keep them.
  return LoadRows(
      n, rows, [&](int c) { return a3->SetDdfTableCount(c); },
      [&](int i, const uint32_t* w) { return a3->SetDdfTableEntry(i, w); });
}
AnaHw::Status CMeasDspCtrl::ReadDdfTable(int32_t* n, int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  *n = 0;
  // *n is already 0 at this point, so a caller that loops over the rows does nothing when the A3
  // is missing.
  if (!a3) return ANA_E_FAIL;
  return ReadRows(
      n, rows, [&](int* c) { return a3->GetDdfTableCount(c); },
      [&](int i, uint32_t* w) { return a3->GetDdfTableEntry(i, w); });
}
// Uses the same row layout and status rules as the DDF table; just the A3 calls differ.
AnaHw::Status CMeasDspCtrl::LoadSegTable(int32_t n, const int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  if (!a3) return ANA_E_FAIL;
  return LoadRows(
      n, rows, [&](int c) { return a3->SetSegTableCount(c); },
      [&](int i, const uint32_t* w) { return a3->SetSegTableEntry(i, w); });
}
AnaHw::Status CMeasDspCtrl::ReadSegTable(int32_t* n, int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  *n = 0;
  if (!a3) return ANA_E_FAIL;
  return ReadRows(
      n, rows, [&](int* c) { return a3->GetSegTableCount(c); },
      [&](int i, uint32_t* w) { return a3->GetSegTableEntry(i, w); });
}

AnaHw::Status CMeasDspCtrl::SetIfAttenuation(int32_t type) {
  // An unknown type is ignored and reported as success, in contrast to SetPnCorrelation, which
  // fails on a bad mode.
  if (type < 0 || type > kLastIfAttenuationType) return ANA_S_OK;
  return boards_.a3 ? boards_.a3->SetOp1432(type) : ANA_E_FAIL;
}
