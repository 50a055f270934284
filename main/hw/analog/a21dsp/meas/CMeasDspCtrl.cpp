#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasTRDspCtrl.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA2DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"

namespace Meas = AnaHw::Meas;

namespace {

constexpr int32_t kDdfCapacity = 8192;

// The outputs' commands tell the FP handler through its output-hold flag.
void SetHold(CMeasFPDspCtrl* fp, bool on) {
  if (fp) fp->SetOutputHold(on);
}

}  // namespace

CMeasDspCtrl::CMeasDspCtrl(const Meas::MeasBoards& boards)
    : boards_(boards),
      pn_(std::make_unique<CMeasPNDspCtrl>(boards_)),
      tr_(std::make_unique<CMeasTRDspCtrl>(boards_)) {}

CMeasDspCtrl::~CMeasDspCtrl() = default;

void CMeasDspCtrl::InitFields() {
  attIndex_ = 2;
  ref1External_ = ref2External_ = 0;
  levelOffset_ = skipLevelCheck_ = false;
  pnBand_ = 3;
  pnNoiseGain_ = 20.0;
  pnIfRange_ = 0;
  pnAtt_[0] = -1, pnAtt_[1] = 0;
  spChannel_ = 0;
  spOptimize_ = false;
}

int32_t CMeasDspCtrl::Initialize() {
  InitFields();
  pn_->Initialize(boards_);
  tr_->Initialize(boards_);
  SetInputAttenuation(1);
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::Reset() {
  InitFields();
  pn_->Reset();
  tr_->Reset();
  SetInputAttenuation(1);
  return ArmReferenceInterrupts();
}

int32_t CMeasDspCtrl::PollStatus() { return ANA_S_OK; }
int32_t CMeasDspCtrl::NoOperation() { return ANA_S_OK; }

// ---- the extended entry: the DC outputs --------------------------------------

int32_t CMeasDspCtrl::SetDcPowerOutput(bool on, float level) {
  if (!boards_.a2) return ANA_E_FAIL;
  SetHold(fp_, false);
  boards_.a2->MaskIrq(true);
  const int32_t hr = boards_.a2->SetOutput(0, on, level, 0);
  boards_.a2->MaskIrq(false);
  return hr;
}

int32_t CMeasDspCtrl::SetDcControlOutput(bool on, float level) {
  if (!boards_.a2) return ANA_E_FAIL;
  SetHold(fp_, false);
  boards_.a2->MaskIrq(true);
  const int32_t hr = boards_.a2->SetOutput(1, on, level, 0);
  boards_.a2->MaskIrq(false);
  return hr;
}

int32_t CMeasDspCtrl::GetDcOverloadFlags(bool* power, bool* control) {
  *power = *control = false;
  if (!boards_.a2) return ANA_E_FAIL;
  SetHold(fp_, true);
  bool b0 = false, b1 = false, b2 = false;
  const int32_t hr = boards_.a2->GetStateBits(&b0, &b1, &b2);
  *power = b0;
  *control = b1 || b2;
  return hr;
}

int32_t CMeasDspCtrl::ClearDcOverload() {
  if (!boards_.a2) return ANA_E_FAIL;
  boards_.a2->MaskIrq(true);
  AnaHw::BoardWait(50000);
  const int32_t hr = boards_.a2->ClearState();
  boards_.a2->MaskIrq(false);
  return hr;
}

int32_t CMeasDspCtrl::GetDcPowerOutput(bool* on, float* level) {
  return boards_.a2 ? boards_.a2->GetOutput(0, on, level) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetDcControlOutput(bool* on, float* level) {
  return boards_.a2 ? boards_.a2->GetOutput(1, on, level) : ANA_E_FAIL;
}

// ---- input path ----------------------------------------------------------------------

int32_t CMeasDspCtrl::SetPnPllConfig(int32_t n, const double* values) { return pn_->SetPllConfig(n, values); }

int32_t CMeasDspCtrl::SetInputAttenuation(int32_t index) {
  const int32_t hr = boards_.a1 ? boards_.a1->SetAttenuator(index) : ANA_E_FAIL;
  pn_->SetInputAttenuation(index * 5.0);
  attIndex_ = index;
  return hr;
}

int32_t CMeasDspCtrl::GetInputAttenuation(int32_t* index) {
  *index = attIndex_;
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::SetInputPathFlags(bool offset, bool skipCheck) {
  levelOffset_ = offset;
  skipLevelCheck_ = skipCheck;
  return boards_.a1 ? boards_.a1->SetUnderLimitMode(offset) : ANA_E_FAIL;
}

int32_t CMeasDspCtrl::SetTriggerSource(int32_t source) {
  if (boards_.a3) boards_.a3->SetChannelMode(source);
  if (source != 0 && source != 1) return ANA_E_FAIL;
  if (IanaAccess* access = GetAnaAccess()) access->SetDspFlag36(source == 0);
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::SetRef1External(int32_t flag) {
  ref1External_ = flag;
  return A4(0) ? A4(0)->SetExtRef(flag != 0) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetRef1External(int32_t* flag) {
  *flag = ref1External_;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetRef2External(int32_t flag) {
  ref2External_ = flag;
  return A4(1) ? A4(1)->SetExtRef(flag != 0) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetRef2External(int32_t* flag) {
  *flag = ref2External_;
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::SetDcBlock(int32_t mode) { return boards_.a6 ? boards_.a6->SetDcBlock(mode) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::GetDcBlock(int32_t* mode) { return boards_.a6 ? boards_.a6->GetDcBlock(mode) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::RestartDcBlock(int32_t time) {
  return boards_.a6 ? boards_.a6->RestartDcBlock(time) : ANA_E_FAIL;
}

// ---- A3 forwards ---------------------------------------------------------------------

int32_t CMeasDspCtrl::StartMeasurement() { return boards_.a3 ? boards_.a3->StartOp364() : ANA_E_FAIL; }
int32_t CMeasDspCtrl::StopMeasurement() { return boards_.a3 ? boards_.a3->StartOp456() : ANA_E_FAIL; }
int32_t CMeasDspCtrl::ContinueSweep() { return boards_.a3 ? boards_.a3->StopOp457() : ANA_E_FAIL; }
int32_t CMeasDspCtrl::SetA3Op469(int32_t type) { return boards_.a3 ? boards_.a3->SetOp469(type) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::SetA3Op470(int32_t type, int32_t a, int32_t b) {
  return boards_.a3 ? boards_.a3->SetOp470(type, a, b) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::SetDfCorrState(bool on) { return boards_.a3 ? boards_.a3->SetOp374(on) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::GetDfCorrState(bool* on) { return boards_.a3 ? boards_.a3->GetOp373(on) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::SetAdCorrState(bool on) { return boards_.a3 ? boards_.a3->SetOp1488(on) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::GetAdCorrState(bool* on) { return boards_.a3 ? boards_.a3->GetOp1489(on) : ANA_E_FAIL; }

int32_t CMeasDspCtrl::SetIfGainOffsets(float a, float b, float c) {
  ifGainOffsets_[0] = b, ifGainOffsets_[1] = a, ifGainOffsets_[2] = c;
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::GetEnbw(double* enbw) { return boards_.a3 ? boards_.a3->GetDdfLevel(spChannel_, enbw) : ANA_E_FAIL; }

// An A3 data read of a channel code into values (at most cap), the count
// being the second count answer. With force, op 464 is on for the read
// when it was off.
int32_t CMeasDspCtrl::FetchDdf(int32_t ch, bool force, int32_t cap, int32_t* n, float* values) {
  *n = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  bool was = true;
  if (force) {
    boards_.a3->GetOp465(&was);
    if (!was) boards_.a3->SetOp464(true);
  }
  std::vector<float> all(kDdfCapacity);
  int parts = 0, count = 0;
  const int32_t hr = boards_.a3->FetchDdfData(ch, all.data(), &parts, &count);
  if (force && !was) boards_.a3->SetOp464(false);
  *n = std::clamp(count, 0, cap);
  std::copy(all.begin(), all.begin() + *n, values);
  return hr;
}

int32_t CMeasDspCtrl::CheckLocalLockOf(int32_t ch) { return A4(ch) ? A4(ch)->CheckLocalLock() : ANA_E_FAIL; }

int32_t CMeasDspCtrl::ReadSpTrace(int32_t* n, float* values) {
  const int32_t hr = FetchDdf(spChannel_, false, 2048, n, values);
  CheckLocalLockOf(spChannel_);
  return hr;
}

int32_t CMeasDspCtrl::GetSpPointsDone(int32_t* index) {
  return boards_.a3 ? boards_.a3->GetOp1443(spChannel_, index) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::SetSpOptimize(bool on) {
  spOptimize_ = on;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetSpOptimize(bool* on) {
  *on = spOptimize_;
  return ANA_S_OK;
}

// ---- PN settings ----------------------------------------------------------------------

int32_t CMeasDspCtrl::SetPnFreqBand(int32_t band) {
  pnBand_ = band;
  pn_->SetFreqBand(band);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnFreqBand(int32_t* band) {
  *band = pnBand_;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetPnNoiseGain(double gain) {
  pnNoiseGain_ = gain;
  pn_->SetNoiseGain(gain);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnNoiseGain(double* gain) {
  *gain = pnNoiseGain_;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetPnIfRange(int32_t range) {
  if (range == -1) return ANA_E_NOTIMPL;
  pnIfRange_ = range;
  pn_->SetIfRange(range);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnIfRange(int32_t* range) {
  *range = pnIfRange_;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetPnAttenuation(int32_t a, int32_t b) {
  pnAtt_[0] = a, pnAtt_[1] = b;
  pn_->SetPathModes(a, b);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnAttenuation(int32_t* a, int32_t* b) {
  *a = pnAtt_[0], *b = pnAtt_[1];
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::GetSegmentFrequencies(int32_t* n, float* values) {
  *n = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  std::vector<float> all(2048);
  int count = 0;
  const int32_t hr = boards_.a3->GetPnSegmentFrequencies(&count, all.data());
  *n = std::clamp(count, 0, 1601);
  std::copy(all.begin(), all.begin() + *n, values);
  return hr;
}
int32_t CMeasDspCtrl::GetBbSegmentFrequencies(int32_t* n, float* values) { return GetSegmentFrequencies(n, values); }
int32_t CMeasDspCtrl::GetSegmentFrequencies2(int32_t* n, float* values) { return GetSegmentFrequencies(n, values); }

int32_t CMeasDspCtrl::FetchPnData(bool force, int32_t* n, float* values) {
  pn_->PostLockEvents(false, 0);
  return FetchDdf(3, force, 3202, n, values);
}
int32_t CMeasDspCtrl::FetchPnData2(bool force, int32_t* n, float* values) { return FetchPnData(force, n, values); }
int32_t CMeasDspCtrl::FetchA3Data(bool force, int32_t* n, float* values) { return FetchDdf(3, force, 3202, n, values); }

int32_t CMeasDspCtrl::SetPnCorrelation(int32_t mode) {
  if (mode < 0 || mode > 2) return ANA_E_FAIL;
  return boards_.a3 ? boards_.a3->SetOp460(mode) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetPnCorrelation(int32_t* mode) {
  if (!boards_.a3) return ANA_E_FAIL;
  const int32_t hr = boards_.a3->GetOp459(mode);
  return *mode < 0 || *mode > 2 ? ANA_E_FAIL : hr;
}
int32_t CMeasDspCtrl::SetPnEnbwState(bool on) { return boards_.a3 ? boards_.a3->SetOp462(on) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::GetPnEnbwState(bool* on) { return boards_.a3 ? boards_.a3->GetOp461(on) : ANA_E_FAIL; }
int32_t CMeasDspCtrl::SetPnPllUNarrow(bool on) {
  pn_->SetUltraNarrow(on);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnPllUNarrow(bool* on) {
  *on = pn_->UltraNarrow();
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::LoadPnTables(int32_t na, const float* a, int32_t nb, const float* b, int32_t nc,
                                   const float* c) {
  pn_->LoadTables(na, a, nb, b, nc, c);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnIfValues(int32_t index, double* a, double* b, double* c) {
  pn_->GetIfValues(index, a, b, c);
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::SetupPnSweep(const Meas::PnSetupRequest& rq, Meas::PnSetupAnswer* rs) {
  if (rq.lockIn) ResetA6Channels();
  Meas::PnSetupRequestEx ex{};
  ex.buildTable = rq.buildTable, ex.lockIn = rq.lockIn, ex.tableStart = rq.tableStart, ex.tableStop = rq.tableStop;
  ex.tableArg1 = rq.tableArg1, ex.tableArg2 = rq.tableArg2, ex.tableArg3 = rq.tableArg3, ex.tableArg4 = rq.tableArg4;
  ex.mode = rq.mode, ex.searchWide = rq.searchWide, ex.carrierGiven = rq.carrierGiven, ex.offsetSign = rq.offsetSign;
  ex.checkRange = rq.checkRange, ex.offsetA = rq.offsetA, ex.offsetB = rq.offsetB, ex.carrierFreq = rq.carrierFreq;
  ex.carrierPower = rq.carrierPower, ex.countCarrier = rq.countCarrier, ex.countPower = rq.countPower;
  ex.forceSequence = rq.forceSequence, ex.twoStageIf = true, ex.pointsConvert = rq.pointsConvert;
  ex.points = rq.points, ex.acqParam = rq.acqParam;
  return pn_->SetupSweep(*this, ex, rs);
}
int32_t CMeasDspCtrl::SetupPnSweepEx(const Meas::PnSetupRequestEx& rq, Meas::PnSetupAnswer* rs) {
  ResetA6Channels();
  return pn_->SetupSweep(*this, rq, rs);
}

int32_t CMeasDspCtrl::GetPnCarrierFreq(int32_t index, Meas::PnCarrierRecord* out) {
  return pn_->GetCarrierRecord(index, out);
}
int32_t CMeasDspCtrl::MeasurePnCarrier(double* value) { return pn_->MeasureCarrier(*this, value); }
int32_t CMeasDspCtrl::GetPnResultValue(int32_t index, double* value) { return pn_->GetResultValue(index, value); }
int32_t CMeasDspCtrl::GetPnResultMagnitude(int32_t index, double* value) {
  return pn_->GetResultMagnitude(index, value);
}

int32_t CMeasDspCtrl::GetSampleScale(double* scale) {
  *scale = 1.0;
  if (!boards_.a3) return ANA_E_FAIL;
  int k = 0;
  const int32_t hr = boards_.a3->GetDetectorOscale(&k);
  const double m = std::ldexp(1.0, ((k % 32) + 32) % 32);
  *scale = 1.0 / (m * m);
  return hr;
}

int32_t CMeasDspCtrl::SetPnIfCarrierHarmonics(int32_t n) {
  pn_->SetHarmonics(n);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetPnIfCarrierIf(int32_t band, int32_t mode, double hz) {
  return pn_->SetIfCarrierIf(band, mode, hz);
}
int32_t CMeasDspCtrl::GetPnIfCarrierIf(int32_t band, int32_t mode, double* hz) {
  return pn_->GetIfCarrierIf(band, mode, hz);
}
int32_t CMeasDspCtrl::SetPnFmIfFreq(int32_t sel, int32_t, int32_t row, double hz) { return pn_->SetFmIfFreq(sel, row, hz); }
int32_t CMeasDspCtrl::GetPnFmIfFreq(int32_t sel, int32_t, int32_t row, double* hz) {
  return pn_->GetFmIfFreq(sel, row, hz);
}
int32_t CMeasDspCtrl::SetPnFmIfPolarity(int32_t sel, int32_t, int32_t value) {
  pn_->SetFmIfPolarity(sel, value);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnFmIfPolarity(int32_t sel, int32_t, int32_t* polarity) {
  *polarity = pn_->GetFmIfPolarity(sel);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetAmIfFreq(int32_t sel, int32_t code, int32_t row, double hz) {
  return pn_->SetAmIf(0, sel, code, row, hz);
}
int32_t CMeasDspCtrl::GetAmIfFreq(int32_t sel, int32_t code, int32_t row, double* hz) {
  return pn_->GetAmIf(0, sel, code, row, hz);
}
int32_t CMeasDspCtrl::SetAmIfDelta(int32_t sel, int32_t code, int32_t row, double delta) {
  return pn_->SetAmIf(1, sel, code, row, delta);
}
int32_t CMeasDspCtrl::GetAmIfDelta(int32_t sel, int32_t code, int32_t row, double* delta) {
  return pn_->GetAmIf(1, sel, code, row, delta);
}
int32_t CMeasDspCtrl::SetAmIfPolarity(int32_t sel, int32_t code, int32_t value) {
  return pn_->SetAmIfPolarity(sel, code, value);
}
int32_t CMeasDspCtrl::GetAmIfPolarity(int32_t sel, int32_t code, int32_t* polarity) {
  return pn_->GetAmIfPolarity(sel, code, polarity);
}
int32_t CMeasDspCtrl::GetPnIfCarrierResult(int32_t type, int32_t, int32_t* n, double* values) {
  pn_->GetIfCarrierResult(type, n, values);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetPnCarrierLevel(double level) {
  if (level > 0) pn_->EmptyAcquisition(100);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::ClearPnLock() {
  pn_->ClearLock();
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnStatusValues(int32_t* n, float* values) {
  pn_->GetStatusValues(n, values);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetPllBandwidth(const Meas::PllLoop& loop) {
  pn_->SetPllLoop(loop);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPllBandwidth(Meas::PllLoop* loop) {
  *loop = pn_->PllLoop();
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetLastDcbusVoltage(double* volts) {
  return boards_.a1 ? boards_.a1->GetDcbusVoltage(volts) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::SetPllThreshold(double threshold) {
  pn_->SetPllThreshold(threshold);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPllThreshold(double* threshold) {
  *threshold = pn_->PllThreshold();
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPllStatus(bool clear, int32_t* status) {
  *status = pn_->GetPllStatus(clear);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::ResetPnStatus() {
  pn_->ResetStatus();
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetPnServiceValue(int32_t item, double value) {
  pn_->SetServiceValue(item, value);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnServiceValue(int32_t item, double* value) {
  *value = pn_->GetServiceValue(item);
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetPnValidFlag(bool* valid) {
  *valid = pn_->ValidFlag();
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::NfMeasure(int32_t, int32_t, int32_t, int32_t, int32_t* n, double*) {
  pn_->EmptyAcquisition(0);
  *n = 0;
  return ANA_S_OK;
}

// ---- TR -----------------------------------------------------------------------------

int32_t CMeasDspCtrl::LoadTrTable(int32_t n, const double* values) { return tr_->LoadTable(n, values); }
int32_t CMeasDspCtrl::SetupTrSweep(const Meas::TrSetup& setup) {
  ResetA6Channels();
  return tr_->Setup(*this, setup);
}
int32_t CMeasDspCtrl::GetTrState(Meas::TrState* state) {
  *state = tr_->State();
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::ReadTrData(int32_t n, float* values) { return tr_->ReadData(n, values); }
int32_t CMeasDspCtrl::ReadTrBlock(int32_t n, float* values) { return tr_->ReadBlock(n, values); }

// ---- board readbacks ----------------------------------------------------------------

int32_t CMeasDspCtrl::GetA4Frequency(int32_t channel, double* hz) {
  return A4(channel) ? A4(channel)->GetFrequency(hz) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetA4SamplerBw(int32_t channel, int32_t* bw) {
  return A4(channel) ? A4(channel)->GetSamplerBw(bw) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetA6RfBand(int32_t ch, int32_t* band) {
  return boards_.a6 ? boards_.a6->GetRfBand(ch, band) : ANA_E_FAIL;
}
// The fifth result is not a board value: it answers false.
int32_t CMeasDspCtrl::GetA6Settings(int32_t ch, int32_t* band, int32_t* column, int32_t* gainType, double* gain,
                                    bool* spare, int32_t* dcBlock) {
  *spare = false;
  if (!boards_.a6) return ANA_E_FAIL;
  boards_.a6->GetRfBand(ch, band);
  boards_.a6->GetIfLpf(ch, column);
  boards_.a6->GetIfGain(ch, gain, gainType);
  return boards_.a6->GetDcBlock(dcBlock);
}
int32_t CMeasDspCtrl::GetA3DetectorBandpass(int32_t* bandpass) {
  int mode = 0;
  return boards_.a3 ? boards_.a3->GetDetectorMode(&mode, bandpass) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetA3DetectorLpf(int32_t* mode) { return boards_.a3 ? boards_.a3->GetDetectorLpf(mode) : ANA_E_FAIL; }

int32_t CMeasDspCtrl::SetupSpSweep2(int32_t channel, double a, double b, int32_t c, int32_t d, int32_t e,
                                    int32_t points, int32_t* pointsOut) {
  spChannel_ = channel;
  *pointsOut = points;
  return boards_.a3 ? boards_.a3->SetupSpMeasurement(channel, a, b, c, d, e, 0, points) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::SetupA3Acquisition(int32_t a, double b, int32_t c, int32_t d) {
  ResetA6Channels();
  return boards_.a3 ? boards_.a3->SetupMode3(a, b, c, d) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::A3DcMeasSetup(int32_t a, double b, int32_t c, int32_t d, int32_t e) {
  ResetA6Channels();
  return boards_.a3 ? boards_.a3->SetupMode6(a, b, c, d, e) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::A3DcMeasRead(int32_t a, double* value) {
  return boards_.a3 ? boards_.a3->GetOp1441(a, value) : ANA_E_FAIL;
}
int32_t CMeasDspCtrl::GetSpMeasResult(int32_t type, int32_t* n, int32_t* m, float* values) {
  *n = *m = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  int parts = 0, count = 0;
  const int32_t hr = boards_.a3->FetchDdfData(type, values, &parts, &count);
  *n = std::clamp(parts, 0, kDdfCapacity);
  *m = *n > 0 ? std::clamp(count, 0, kDdfCapacity / *n) : 0;
  return hr;
}

int32_t CMeasDspCtrl::SetIfGainFixedState(bool on) {
  ifGainFixed_ = on;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetIfGainFixedState(bool* on) {
  *on = ifGainFixed_;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::SetIfGainFixed(double db) {
  fixedIfGain_ = db;
  return ANA_S_OK;
}
int32_t CMeasDspCtrl::GetIfGainFixed(double* db) {
  *db = fixedIfGain_;
  return ANA_S_OK;
}

int32_t CMeasDspCtrl::IsMeasBusy(int32_t timeoutMs) { return boards_.a3 ? boards_.a3->WaitDone(timeoutMs) : ANA_S_OK; }
int32_t CMeasDspCtrl::IsMeasBusyEx(int32_t timeoutMs, int32_t* points) {
  *points = 0;
  return boards_.a3 ? boards_.a3->WaitDoneResult(timeoutMs, points) : ANA_S_OK;
}
int32_t CMeasDspCtrl::A3Log(int32_t* n, int32_t* values) {
  *n = 0;
  if (!boards_.a3) return ANA_E_FAIL;
  int count = 0;
  const int32_t hr = boards_.a3->FetchOp1442(&count, reinterpret_cast<uint32_t*>(values));
  *n = std::clamp(count, 0, kDdfCapacity);
  return hr;
}

namespace {

// Every row is handed on; the first failure is the result.
template <class SetCount, class SetEntry>
int32_t LoadRows(int32_t n, const int32_t* rows, SetCount setCount, SetEntry setEntry) {
  int32_t hr = setCount(n);
  for (int32_t i = 0; i < n; ++i) {
    uint32_t words[4];
    for (int k = 0; k < 4; ++k) words[k] = static_cast<uint32_t>(rows[4 * i + k]);
    const int32_t entry = setEntry(i, words);
    if (hr == ANA_S_OK) hr = entry;
  }
  return hr;
}

template <class GetCount, class GetEntry>
int32_t ReadRows(int32_t* n, int32_t* rows, GetCount getCount, GetEntry getEntry) {
  int count = 0;
  int32_t hr = getCount(&count);
  *n = std::clamp(count, 0, 1601);
  for (int32_t i = 0; i < *n; ++i) {
    uint32_t words[4] = {};
    getEntry(i, words);
    for (int k = 0; k < 4; ++k) rows[4 * i + k] = static_cast<int32_t>(words[k]);
  }
  return hr;
}

}  // namespace

int32_t CMeasDspCtrl::LoadDdfTable(int32_t n, const int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  if (!a3) return ANA_E_FAIL;
  return LoadRows(n, rows, [&](int c) { return a3->SetDdfTableCount(c); },
                  [&](int i, const uint32_t* w) { return a3->SetDdfTableEntry(i, w); });
}
int32_t CMeasDspCtrl::ReadDdfTable(int32_t* n, int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  *n = 0;
  if (!a3) return ANA_E_FAIL;
  return ReadRows(n, rows, [&](int* c) { return a3->GetDdfTableCount(c); },
                  [&](int i, uint32_t* w) { return a3->GetDdfTableEntry(i, w); });
}
int32_t CMeasDspCtrl::LoadSegTable(int32_t n, const int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  if (!a3) return ANA_E_FAIL;
  return LoadRows(n, rows, [&](int c) { return a3->SetSegTableCount(c); },
                  [&](int i, const uint32_t* w) { return a3->SetSegTableEntry(i, w); });
}
int32_t CMeasDspCtrl::ReadSegTable(int32_t* n, int32_t* rows) {
  IA3DspCtrl* a3 = boards_.a3;
  *n = 0;
  if (!a3) return ANA_E_FAIL;
  return ReadRows(n, rows, [&](int* c) { return a3->GetSegTableCount(c); },
                  [&](int i, uint32_t* w) { return a3->GetSegTableEntry(i, w); });
}

int32_t CMeasDspCtrl::SetIfAttenuation(int32_t type) {
  if (type < 0 || type > 2) return ANA_S_OK;
  return boards_.a3 ? boards_.a3->SetOp1432(type) : ANA_E_FAIL;
}
