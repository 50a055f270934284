#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/a21dsp/meas/MeasConstants.h"
#include "hw/analog/a21dsp/meas/PnState.h"
#include "hw/analog/common/CanaAccess.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/FpLoMailbox.h"
#include "hw/analog/dspif/IA1DspCtrl.h"
#include "hw/analog/dspif/IA2DspCtrl.h"
#include "hw/analog/dspif/IA3DspCtrl.h"
#include "hw/analog/dspif/IA4DspCtrl.h"
#include "hw/analog/dspif/IA6DspCtrl.h"
#include "stx/assert.h"
#include "stx/thread_name.h"

namespace Meas = AnaHw::Meas;
using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// A direct point's level below the attenuator's setting from which it is
// too low (dB).
constexpr double kLowMarginDb = -22.0;
// The IF paths of the A3 IF measurement: A6 low-pass column, bandwidth
// and target IF (Hz), and whether the LO is placed anew at every point.
struct IfPath {
  int32_t column;
  double bandwidth, target;
  bool always;
};
constexpr IfPath kPaths[3] = {{1, 6.25e6, 1.25e7, false}, {0, 1.6e6, 4.1e6, false}, {0, 2.0e5, 1.5625e6, true}};
// Downconverter IF windows by band.
constexpr double kDconvWindow[6][2] = {{4.6e8, 5.9e8}, {4.6e8, 5.9e8}, {7.1e8, 8.4e8},
                                       {7.1e8, 8.4e8}, {4.6e8, 6.4e8}, {7.85e8, 9.65e8}};
constexpr int32_t kLastDconvBand = 5;
// The carrier range of each divider range (Hz), and of the downconverter.
constexpr double kDividerRanges[2][2] = {{9.765625e6, 1.55e9}, {2.45e8, 7.5e9}};
constexpr double kDconvLowestHz = 2.6e9;
constexpr double kDconvHighestHz = 2.7e10;
// The highest carrier of the high-frequency check (Hz).
constexpr double kHighFreqCheckHz = 3.4e9;
// Waits are sliced (microseconds) to look at the abort flag; the LO
// request is polled this often at this interval.
constexpr int64_t kSlice = 100000;
constexpr int kLoPolls = 200;
constexpr uint32_t kLoPollUs = 50000;
// The host answers the LO request on its own threads, in real time: the
// request waits as long as the polls take on the boards' clock, and no
// less than that on the steady clock, polled at this interval once the
// boards' waits are over (a simulation shortens the boards' waits).
constexpr auto kLoPatience = std::chrono::microseconds(int64_t{kLoPolls} * kLoPollUs);
constexpr auto kLoHostPoll = std::chrono::milliseconds(1);
// The set-up's IF modes: none, one path, two paths; its downconverter path.
constexpr int32_t kIfModeNone = 0;
constexpr int32_t kIfModeTwoPath = 2;
constexpr int32_t kDconvPath = 1;
// The IF path of a downconverter point by IF mode.
constexpr int32_t kDconvIfPathTwoPath = 1;
constexpr int32_t kDconvIfPath = 2;
// The A3 IF measurement by A3 variant (100 MHz, the 250 MHz A31): DDF
// stages, the two-path IF (Hz) and the FFT points; its window ends at 0.8
// of the column's bandwidth.
struct A3IfSetup {
  int stagesOnePath, stagesTwoPath;
  double twoPathIf;
  int fftPoints;
};
constexpr A3IfSetup kA3If = {0, 4, 3.125e6, 512};
constexpr A3IfSetup kA3IfA31 = {1, 5, 3.90625e6, 1024};
constexpr double kIfWindowShare = 0.8;
constexpr double kColumnBandwidth[2] = {8.0e6, 2.5e7};
// A result point: five doubles (frequency, power, supply, IF, IF
// frequency), the band and a valid word; a reversed sweep's status holds
// the point's index above the last index.
constexpr uint32_t kPointWords = 12;
constexpr int32_t kPointValid = 1;
constexpr int32_t kPointInvalid = 0;
constexpr int kStatusIndexShift = 16;
// The A2 calibration modes of the DC outputs' offsets, then the mode that
// ends the calibration, and the averages of each measurement.
constexpr int32_t kCalModes[4] = {0, 2, 1, 3};
constexpr int32_t kCalModeDone = 4;
constexpr int32_t kCalAverages = 100;
// The A2 outputs: the DC power output and the DC control output.
constexpr int32_t kPowerOutput = 0;
constexpr int32_t kControlOutput = 1;
// MeasureFpCarrier's band word that keeps the set-up's band.
constexpr int32_t kKeepBand = -1;

bool InWindow(int32_t band, double f) {
  const int32_t b = std::clamp(band, 0, kLastDconvBand);
  return kDconvWindow[b][0] <= f && f <= kDconvWindow[b][1];
}

double Carrier(double offset, double f) { return offset > 0 ? offset + f : offset == 0 ? f : std::fabs(offset) - f; }

}  // namespace

// The thresholds between paths 0, 1 and 2 move with the last path.
int32_t Meas::ChooseIfPath(int32_t ifMode, double hz, int32_t lastPath) {
  static constexpr double kThresholds[4][2] = {{3.001e7, 1.0e8}, {2.999e7, 1.01e8}, {3.0e7, 9.9e7}, {3.0e7, 1.0e8}};
  const double* t = kThresholds[std::clamp(lastPath, 0, Meas::kNoIfPath)];
  if (ifMode == kIfModeTwoPath) return hz < t[0] ? 0 : 1;
  return hz < t[0] ? 0 : hz < t[1] ? 1 : 2;
}

CMeasFPDspCtrl::CMeasFPDspCtrl(CMeasDspCtrl& meas, const Meas::MeasBoards& boards)
    : meas_(meas), boards_(boards), setup_(std::make_unique<Meas::FpSetup>()) {
  meas_.BindFp(this);
}

CMeasFPDspCtrl::~CMeasFPDspCtrl() {
  Join();
  meas_.BindFp(nullptr);
}

void CMeasFPDspCtrl::Join() {
  for (Worker& w : workers_) w.thread.join();
  workers_.clear();
}

AnaHw::Status CMeasFPDspCtrl::Initialize() { return ANA_S_OK; }

AnaHw::Status CMeasFPDspCtrl::Reset() {
  std::lock_guard<std::mutex> run(runLock_);
  state_ = State{};
  dcReference_ = 0.0;
  hold_.store(false);
  return ANA_S_OK;
}

AnaHw::Status CMeasFPDspCtrl::NoOperation() { return ANA_S_OK; }

// A block of more than the point capacity would overrun the set-up; it is
// refused and the block stays as it was.
AnaHw::Status CMeasFPDspCtrl::SetupFp(const Meas::FpSetup& setup) {
  if (setup.n < 0 || setup.n > Meas::kMaxFpPoints) return ANA_E_FAIL;
  std::lock_guard<std::mutex> lock(setupLock_);
  *setup_ = setup;
  return ANA_S_OK;
}

AnaHw::Status CMeasFPDspCtrl::RunFpSweep() {
  Start("ZQA FP sweep in CPU", &CMeasFPDspCtrl::SweepBody);
  return ANA_S_OK;
}

AnaHw::Status CMeasFPDspCtrl::RunFpOnePoint() {
  Start("ZQA FP one point in CPU", &CMeasFPDspCtrl::OnePointBody);
  return ANA_S_OK;
}

// The run takes a copy of the block as it is now; its thread waits for the
// run before it.
void CMeasFPDspCtrl::Start(const char* name, void (CMeasFPDspCtrl::*body)(const Meas::FpSetup&)) {
  workers_.remove_if([](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  auto copy = std::make_shared<Meas::FpSetup>();
  {
    std::lock_guard<std::mutex> lock(setupLock_);
    *copy = *setup_;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  // Counted as a run from here, so that an abort waits for it to end.
  GetAnaAccessCpuUtil().BeginRun(name);
  workers_.push_back({std::thread([this, name, body, copy, done] {
                        stx::SetThreadName(name);
                        {
                          std::lock_guard<std::mutex> run(runLock_);
                          (this->*body)(*copy);
                        }
                        done->store(true);
                        GetAnaAccessCpuUtil().EndRun(name);
                      }),
                      done});
}

bool CMeasFPDspCtrl::Aborted() const { return GetAnaAccessCpuUtil().AbortRequested(); }

void CMeasFPDspCtrl::Raise(int32_t code) {
  if (code != 0 && boards_.events) IgnoreResult(boards_.events->Raise(code), Unchecked::kAlwaysOk);
}

int32_t CMeasFPDspCtrl::SweptChannel() const { return run_->sweptOutput == 1 ? 1 : 0; }

// Waits in slices of at most 100 ms, checking the abort flag before each.
bool CMeasFPDspCtrl::SettleWait(int64_t us) {
  do {
    if (Aborted()) return false;
    const int64_t slice = std::min(us, kSlice);
    if (slice > 0) AnaHw::BoardWait(static_cast<uint32_t>(slice));
    us -= slice;
  } while (us > 0);
  return true;
}

bool CMeasFPDspCtrl::Prepare(bool sweep) {
  const Meas::FpSetup& s = *run_;
  state_ = State{};
  state_.loOffset = s.loOffset;
  state_.band = s.band;
  IgnoreResult(meas_.ResetA6Channels(), Unchecked::kAlwaysOk);
  IgnoreResult(meas_.ClearPnLock(), Unchecked::kAlwaysOk);
  if (s.dconvPath != kDconvPath && s.ifMode == kIfModeNone && boards_.a6)
    for (int ch = 0; ch < Meas::kChannels; ++ch) {
      IgnoreResult(boards_.a6->SetIfLpf(ch, 0, true), Unchecked::kStep);
      IgnoreResult(boards_.a6->SetIfGain(ch, 0.0, Meas::kGainTypeLow, true), Unchecked::kStep);
    }
  if (sweep && boards_.a2) IgnoreResult(boards_.a2->ReapplyOutput(SweptChannel()), Unchecked::kStep);
  if (boards_.a1) {
    double celsius = 0.0;
    IgnoreResult(boards_.a1->MeasureTemperature(&celsius), Unchecked::kReadBack);
    IgnoreResult(boards_.a1->SetCorrTemperature(celsius), Unchecked::kStep);
  }
  IgnoreResult(meas_.MeasureDcBus(Meas::kA2DcBusGround, s.dcAverage, -1, &dcReference_), Unchecked::kReadBack);
  return true;
}

void CMeasFPDspCtrl::Finish(bool sweep, float lastLevel) {
  const Meas::FpSetup& s = *run_;
  if (IA2DspCtrl* a2 = boards_.a2) {
    bool on = false;
    float level = 0.0f;
    IgnoreResult(a2->GetOutput(SweptChannel(), &on, &level), Unchecked::kReadBack);
    IgnoreResult(a2->MaskIrq(true), Unchecked::kStep);
    if (sweep) {
      IgnoreResult(a2->ReapplyOutput(kControlOutput), Unchecked::kRestore);
      IgnoreResult(a2->ReapplyOutput(kPowerOutput), Unchecked::kRestore);
    }
    if (on && level != lastLevel && s.extraSettle > 0) AnaHw::BoardWait(static_cast<uint32_t>(s.extraSettle));
    IgnoreResult(a2->MaskIrq(false), Unchecked::kRestore);
  }
  state_ = State{};
}

void CMeasFPDspCtrl::RangeEvents(double hz) {
  const double* range = kDividerRanges[run_->dividerRange == 0 ? 0 : 1];
  if (!(range[0] <= hz && hz <= range[1])) Raise(Meas::kEventFreqOutOfRange);
}

AnaHw::Status CMeasFPDspCtrl::DividedFrequency(double* hz) {
  *hz = 0.0;
  IA1DspCtrl* a1 = boards_.a1;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a1 || !a6) return ANA_E_FAIL;
  RouteDivider(run_->dividerRange);
  IgnoreResult(a1->SetFreqGateTime(Meas::kA1CarrierGateSeconds), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1Frequency), Unchecked::kStep);
  if (Aborted()) return Meas::kAbort;
  AnaHw::BoardWait(Meas::kMeasureSettleUs);
  IgnoreResult(a1->Measure(), Unchecked::kStep);
  IgnoreResult(a1->GetMeasuredFrequency(hz), Unchecked::kReadBack);
  RangeEvents(*hz);
  return ANA_S_OK;
}

// The carrier through the RF divider to the A1 counter.
void CMeasFPDspCtrl::RouteDivider(int32_t range) {
  IgnoreResult(boards_.a1->SetFreqPrescale(Meas::kA1CarrierPrescale), Unchecked::kStep);
  IgnoreResult(boards_.a6->SetPathMode(0, Meas::kA6PathIf), Unchecked::kStep);
  IgnoreResult(boards_.a6->SetRfDivider(0, range, Meas::kA6CarrierDivider), Unchecked::kStep);
  IgnoreResult(boards_.a6->SetRfDividerEnable(0, true), Unchecked::kStep);
}

// The LO for the path's target IF, kept while the IF stays within the
// path's bandwidth (unless the path places it anew or forced); the A4s set
// when it changed. Whether it changed.
bool CMeasFPDspCtrl::PlaceLo(double f, int32_t pathIndex, bool forced, double* lo) {
  const IfPath& path = kPaths[pathIndex];
  const bool above = f <= Meas::kImageSideHz;
  double ifTarget = path.target;
  if (!(state_.lastLo < 0 || path.always || forced)) {
    const double current = above ? state_.lastLo - f : f - state_.lastLo;
    const double lowEdge = path.target - path.bandwidth / 2, highEdge = path.target + path.bandwidth / 2;
    ifTarget = current < lowEdge ? highEdge : current > highEdge ? lowEdge : current;
  }
  *lo = above ? f + ifTarget : f - ifTarget;
  if (*lo == state_.lastLo) return false;
  for (IA4DspCtrl* a4 : boards_.a4) {
    if (!a4) continue;
    IgnoreResult(a4->SetFrcnBw(1, false), Unchecked::kStep);
    IgnoreResult(a4->SetSamplerBw(Meas::kA4SamplerBwWide, false), Unchecked::kStep);
    IgnoreResult(a4->SetPllBw(0), Unchecked::kStep);
  }
  if (boards_.a4[0]) IgnoreResult(boards_.a4[0]->SetFrequencyPair(*lo, *lo), Unchecked::kStep);
  state_.lastLo = *lo;
  return true;
}

// Both A6 channels on the LO with the path's low pass and the gain for the
// level; the IF channel's offset calibrated anew when the LO or its band
// changed.
void CMeasFPDspCtrl::SetupA6ForIf(double lo, int32_t column, double watts, bool loChanged, int32_t ifCh) {
  IA6DspCtrl* a6 = boards_.a6;
  if (!a6) return;
  const float dbm = static_cast<float>(Meas::DbmOfWatts(watts));
  const double clamped = Meas::BoardHz(lo);
  for (int ch = 0; ch < Meas::kChannels; ++ch) {
    IgnoreResult(a6->SetPathMode(ch, Meas::kA6PathIf), Unchecked::kStep);
    IgnoreResult(a6->SetRfBandSelect(ch, Meas::kA6BandAuto), Unchecked::kStep);
    IgnoreResult(a6->SetFrequency(ch, clamped), Unchecked::kStep);
    IgnoreResult(a6->SetIfLpf(ch, column, true), Unchecked::kStep);
    int32_t band = 0;
    IgnoreResult(a6->GetRfBand(ch, &band), Unchecked::kReadBack);
    double gain = 0.0;
    IgnoreResult(meas_.SelectIfGain(run_->attIndex, band, dbm, &gain, false), Unchecked::kAlwaysOk);
    IgnoreResult(a6->SetIfGain(ch, gain, Meas::kGainTypeLow, true), Unchecked::kStep);
    if (ch != ifCh) continue;
    if (loChanged || band != state_.lastA6Band)
      IgnoreResult(meas_.CalibrateA6Offset(ch, column, gain, Meas::kGainTypeLow), Unchecked::kStep);
    IgnoreResult(a6->SetOffsetCancelMode(ch, Meas::kOffsetCancelWithSteps), Unchecked::kStep);
    state_.lastA6Band = band;
  }
}

// The LO for the path, the A4 and A6 set-up and the A3 IF measurement:
// the carrier, the IF and the level it gives.
AnaHw::Status CMeasFPDspCtrl::MeasureIf(double f, int32_t path, double watts, bool forced, double* carrier, double* ifHz,
                                  double* level) {
  const IfPath& p = kPaths[path];
  double lo = 0.0;
  const bool loChanged = PlaceLo(f, path, forced, &lo);
  const int32_t ifCh = run_->ifChannel != 0 ? 1 : 0;
  SetupA6ForIf(lo, p.column, watts, loChanged, ifCh);
  if (Aborted()) return Meas::kAbort;
  AnaHw::BoardWait(Meas::kMeasureSettleUs);
  IA3DspCtrl* a3 = boards_.a3;
  if (!a3) return ANA_E_FAIL;
  IgnoreResult(meas_.ClearPnLock(), Unchecked::kAlwaysOk);
  const A3IfSetup& a3If = a3->IsA31() ? kA3IfA31 : kA3If;
  const bool twoPath = run_->ifMode == kIfModeTwoPath;
  const double windowHigh = kIfWindowShare * kColumnBandwidth[p.column == 0 ? 0 : 1];
  IgnoreResult(a3->SetupMode7(ifCh, twoPath ? a3If.twoPathIf : 0.0, twoPath ? a3If.stagesTwoPath : a3If.stagesOnePath,
                              a3If.fftPoints, 1, 1, 0.0, windowHigh),
               Unchecked::kStep);
  if (Aborted()) return Meas::kAbort;
  AnaHw::BoardWait(Meas::kMeasureSettleUs);
  IgnoreResult(a3->StartOp364(), Unchecked::kStep);
  IgnoreResult(a3->WaitDone(Meas::kAcquisitionTimeoutMs), Unchecked::kStep);
  double first[Meas::kFirstValues] = {};
  int32_t count = 0;
  IgnoreResult(a3->FetchOp1440(ifCh, 0, 0, first, &count, nullptr), Unchecked::kReadBack);
  *ifHz = first[Meas::kFirstIf];
  *level = first[Meas::kFirstPower];
  *carrier = f <= Meas::kImageSideHz ? lo - *ifHz : lo + *ifHz;
  if (IA4DspCtrl* a4 = boards_.a4[ifCh]) IgnoreResult(a4->CheckLocalLock(), Unchecked::kStep);
  return ANA_S_OK;
}

// Asks the host for a new LO through the mailbox and polls its answer;
// without one in time the LO stays as it was.
AnaHw::Status CMeasFPDspCtrl::RequestLo(double carrier) {
  int32_t words[AnaHw::kFpLoWords] = {};
  AnaHw::PutMailboxDouble(words, carrier);
  // The request's direction from the last carrier (0 none, -1 down, 1 up)
  // and the answer's band row follow the double.
  constexpr int kDirectionWord = 2, kBandWord = 2;
  words[kDirectionWord] = state_.lastCarrier == 0.0 || state_.lastCarrier == carrier ? 0
                          : state_.lastCarrier > carrier                             ? -1
                                                                                     : 1;
  CpuDspMailboxPut(AnaHw::kFpLoWords, words);
  const auto deadline = std::chrono::steady_clock::now() + kLoPatience;
  for (int i = 0; i < kLoPolls || std::chrono::steady_clock::now() < deadline; ++i) {
    if (Aborted()) return Meas::kAbort;
    if (i < kLoPolls)
      AnaHw::BoardWait(kLoPollUs);
    else
      std::this_thread::sleep_for(kLoHostPoll);
    int32_t answer[AnaHw::kFpLoWords] = {};
    if (CpuDspMailboxGet(AnaHw::kFpLoWords, answer)) {
      state_.loOffset = AnaHw::MailboxDouble(answer);
      state_.band = answer[kBandWord];
      return ANA_S_OK;
    }
  }
  return ANA_S_OK;
}

// A point on the direct path: the A1's frequency and power with the level
// and range events, and the A3 IF measurement when the set-up asks for it.
AnaHw::Status CMeasFPDspCtrl::MeasureDirect(Point& point) {
  const Meas::FpSetup& s = *run_;
  IA1DspCtrl* a1 = boards_.a1;
  RouteDivider(s.dividerRange);
  IgnoreResult(a1->SetPowerRange(s.powerRange), Unchecked::kStep);
  IgnoreResult(a1->SetFreqGateTime(Meas::kA1CarrierGateSeconds), Unchecked::kStep);
  IgnoreResult(a1->SetPowerGate(Meas::kA1PowerGate), Unchecked::kStep);
  IgnoreResult(a1->SetMeasMode(Meas::kA1FrequencyAndPower), Unchecked::kStep);
  if (Aborted()) return Meas::kAbort;
  AnaHw::BoardWait(Meas::kMeasureSettleUs);
  IgnoreResult(a1->Measure(), Unchecked::kStep);
  double f = 0.0, p = 0.0;
  IgnoreResult(a1->GetMeasuredFrequency(&f), Unchecked::kReadBack);
  IgnoreResult(a1->GetPowerW(&p), Unchecked::kReadBack);
  Raise(a1->GetLevelStatus());
  float level = 0.0f;
  IgnoreResult(meas_.CorrectInputLevel(static_cast<float>(Meas::DbmOfWatts(p)), &level), Unchecked::kAlwaysOk);
  const double margin = level - Meas::kAttenuatorStepDb * std::clamp(s.attIndex, 0, Meas::kMaxAttenuatorIndex);
  if (margin > Meas::kIfOverloadMarginDb) Raise(AnaHw::kEventIfOverload);
  if (margin < kLowMarginDb) Raise(Meas::kEventLevelLow);
  RangeEvents(f);
  if (s.highFreqCheck != 0 && f > kHighFreqCheckHz) Raise(Meas::kEventFreqOutOfRange);
  double carrier = f;
  if (s.ifMode != kIfModeNone) {
    const int32_t path = Meas::ChooseIfPath(s.ifMode, f, state_.lastPath);
    double ifHz = 0.0, ifLevel = 0.0;
    const int32_t hr = MeasureIf(f, path, p, path != state_.lastPath, &carrier, &ifHz, &ifLevel);
    if (hr == Meas::kAbort) return hr;
    state_.lastPath = path;
  }
  point.words[Meas::kPointFrequency] = carrier;
  point.words[Meas::kPointPower] = p;
  return ANA_S_OK;
}

// The IF outside its window: the host is asked for a new LO and the IF
// counted again. A request that cannot help is not made (the point then
// ends at once): one for a carrier the host has answered in vain, or while
// the IF is one that did not move with the LO.
AnaHw::Status CMeasFPDspCtrl::FindDconvIf(double* f, double* carrier, bool* found) {
  *found = InWindow(state_.band, *f);
  if (*found || *carrier == state_.futileCarrier || *f == state_.unmovedIf) return ANA_S_OK;
  const double asked = *carrier, counted = *f;
  if (RequestLo(asked) == Meas::kAbort) return Meas::kAbort;
  if (DividedFrequency(f) == Meas::kAbort) return Meas::kAbort;
  *carrier = Carrier(state_.loOffset, *f);
  *found = InWindow(state_.band, *f);
  if (*found) return ANA_S_OK;
  state_.futileCarrier = asked;
  if (*f == counted) state_.unmovedIf = counted;
  return ANA_S_OK;
}

// A point on the downconverter path: the divided IF, the carrier from the
// LO offset (a new LO asked for when the IF leaves its window), and the
// A3 IF measurement at the expected level, which gives the point's level
// in every IF mode (mode 0 takes the counted IF as the IF's frequency). A
// point whose IF stays outside its window, or whose IF measurement
// delivers no level, is not valid.
AnaHw::Status CMeasFPDspCtrl::MeasureDconv(Point& point, bool fixedLo) {
  const Meas::FpSetup& s = *run_;
  double f = 0.0;
  int32_t hr = DividedFrequency(&f);
  if (hr == Meas::kAbort) return hr;
  bool changed = false;
  if (!fixedLo && s.fixedLo == 0) {
    double carrier = Carrier(state_.loOffset, f);
    if (carrier < kDconvLowestHz || carrier > kDconvHighestHz) Raise(Meas::kEventFreqOutOfRange);
    const double loOffset = state_.loOffset;
    bool found = false;
    if (FindDconvIf(&f, &carrier, &found) == Meas::kAbort) return Meas::kAbort;
    changed = state_.loOffset != loOffset;
    state_.lastCarrier = carrier;
    if (!found) {
      Raise(Meas::kEventDconvWindow);
      point.valid = false;
      return ANA_S_OK;
    }
  }
  const int32_t path = s.ifMode == kIfModeTwoPath ? kDconvIfPathTwoPath : kDconvIfPath;
  const double watts = std::pow(10.0, s.expectedLevel / 10.0) * 0.001;
  double ifCarrier = f, ifHz = 0.0, power = 0.0;
  if ((hr = MeasureIf(f, path, watts, changed, &ifCarrier, &ifHz, &power)) == Meas::kAbort) return hr;
  if (s.ifMode == kIfModeNone) ifCarrier = f;
  point.valid = hr == ANA_S_OK && power > 0.0 && std::isfinite(power);
  point.words[Meas::kPointFrequency] = Carrier(state_.loOffset, ifCarrier);
  point.words[Meas::kPointPower] = power;
  point.words[Meas::kPointIf] = ifHz;
  point.words[Meas::kPointIfFrequency] = ifCarrier;
  return ANA_S_OK;
}

AnaHw::Status CMeasFPDspCtrl::MeasurePoint(Point& point, bool fixedLo) {
  const Meas::FpSetup& s = *run_;
  constexpr int32_t kLastDividerRange = 1, kLastPowerRange = 2;
  if (!STX_VERIFY(s.dividerRange >= 0 && s.dividerRange <= kLastDividerRange && s.powerRange >= 0 &&
                  s.powerRange <= kLastPowerRange && s.ifMode >= kIfModeNone && s.ifMode <= kIfModeTwoPath) ||
      !boards_.a1 || !boards_.a6)
    return ANA_E_FAIL;
  const int32_t hr = s.dconvPath != kDconvPath ? MeasureDirect(point) : MeasureDconv(point, fixedLo);
  if (hr == Meas::kAbort || !point.valid) return hr;
  double volts = 0.0;
  IgnoreResult(meas_.MeasureDcBus(Meas::kA2DcBusPowerCurrent, s.dcAverage, -1, &volts), Unchecked::kReadBack);
  float supply = 0.0f;
  if (boards_.a2)
    IgnoreResult(boards_.a2->CalcSupplyCurrent(static_cast<float>(dcReference_), static_cast<float>(volts), &supply),
                 Unchecked::kReadBack);
  point.words[Meas::kPointSupply] = supply;
  point.band = state_.band;
  return ANA_S_OK;
}

namespace {

// A point's words: its five doubles (two words each), the band, valid.
void PostPoint(uint32_t index, const double words[Meas::kPointDoubles], int32_t band, bool valid, uint32_t status) {
  int32_t w[kPointWords] = {};
  for (int i = 0; i < Meas::kPointDoubles; ++i) AnaHw::PutMailboxDouble(w + 2 * i, words[i]);
  w[2 * Meas::kPointDoubles] = band;
  w[2 * Meas::kPointDoubles + 1] = valid ? kPointValid : kPointInvalid;
  CpuDspPostResult(kPointWords * index, kPointWords, w, status);
}

}  // namespace

void CMeasFPDspCtrl::SweepBody(const Meas::FpSetup& setup) {
  run_ = &setup;
  hold_.store(false);
  Prepare(true);
  const int32_t n = std::clamp(setup.n, 0, Meas::kMaxFpPoints);
  const int32_t ch = SweptChannel();
  IA2DspCtrl* a2 = boards_.a2;
  bool lastPosted = false;
  float lastLevel = 0.0f;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = setup.reverse != 0 ? n - 1 - k : k;
    int32_t before = 0, after = 0;
    if (a2) {
      IgnoreResult(a2->MaskIrq(true), Unchecked::kStep);
      if (ch == kControlOutput) IgnoreResult(a2->GetRange(&before), Unchecked::kReadBack);
      lastLevel = std::bit_cast<float>(setup.levels[static_cast<size_t>(i)]);
      IgnoreResult(a2->ApplyLevel(ch, lastLevel), Unchecked::kStep);
      if (ch == kControlOutput) IgnoreResult(a2->GetRange(&after), Unchecked::kReadBack);
    }
    const int64_t wait = int64_t{setup.settle} + (k == 0 || before != after ? setup.extraSettle : 0);
    if (!SettleWait(wait)) break;
    if (a2 && !hold_.load()) IgnoreResult(a2->MaskIrq(false), Unchecked::kRestore);
    Point point;
    const int32_t hr = MeasurePoint(point, false);
    if (hr == Meas::kAbort) break;
    point.valid = point.valid && hr == ANA_S_OK;
    const uint32_t status = setup.reverse != 0
                                ? (static_cast<uint32_t>(i) << kStatusIndexShift) | static_cast<uint32_t>(n - 1)
                                : static_cast<uint32_t>(i);
    PostPoint(static_cast<uint32_t>(i), point.words, point.band, point.valid, status);
    lastPosted = k == n - 1;
  }
  Finish(true, lastLevel);
  if (lastPosted) CpuDspSetEvent();
  run_ = nullptr;
}

void CMeasFPDspCtrl::OnePointBody(const Meas::FpSetup& setup) {
  run_ = &setup;
  Prepare(false);
  bool posted = false;
  if (SettleWait(std::min<int64_t>(setup.settle, kSlice))) {
    // A point that could not be measured is posted as not valid, so that
    // the host, which waits for the event flag, ends its measurement.
    Point point;
    const int32_t hr = MeasurePoint(point, false);
    if (hr != Meas::kAbort) {
      PostPoint(0, point.words, point.band, point.valid && hr == ANA_S_OK, 0);
      posted = true;
    }
  }
  Finish(false, 0.0f);
  if (posted) CpuDspSetEvent();
  run_ = nullptr;
}

AnaHw::Status CMeasFPDspCtrl::MeasureFpCarrier(double offset, int32_t band, double* carrier, bool* inRange) {
  *carrier = 0.0;
  *inRange = false;
  std::lock_guard<std::mutex> run(runLock_);
  std::lock_guard<std::mutex> lock(setupLock_);
  run_ = setup_.get();
  Prepare(false);
  double f = 0.0;
  AnaHw::Status hr = SettleWait(setup_->settle) ? DividedFrequency(&f) : AnaHw::Status(Meas::kAbort);
  if (hr != Meas::kAbort) {
    *carrier = offset > 0 ? offset + f : std::fabs(offset) - f;
    if (band != kKeepBand) setup_->band = band;
    setup_->loOffset = offset;
    *inRange = InWindow(setup_->band, f);
  }
  Finish(false, 0.0f);
  run_ = nullptr;
  return hr;
}

AnaHw::Status CMeasFPDspCtrl::MeasureFpPoint(double* frequency, double* power, double* supply, double* ifMeasured,
                                       double* ifFrequency) {
  std::lock_guard<std::mutex> run(runLock_);
  auto copy = std::make_unique<Meas::FpSetup>();
  {
    std::lock_guard<std::mutex> lock(setupLock_);
    *copy = *setup_;
  }
  run_ = copy.get();
  Prepare(false);
  state_.loOffset = 0.0;
  Point point;
  AnaHw::Status hr = SettleWait(copy->settle) ? MeasurePoint(point, true) : AnaHw::Status(Meas::kAbort);
  Finish(false, 0.0f);
  run_ = nullptr;
  *frequency = point.words[Meas::kPointFrequency];
  *power = point.words[Meas::kPointPower];
  *supply = point.words[Meas::kPointSupply];
  *ifMeasured = point.words[Meas::kPointIf];
  *ifFrequency = point.words[Meas::kPointIfFrequency];
  return hr == ANA_S_OK && point.valid ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CMeasFPDspCtrl::ApplyFpDcOutputs() {
  IA2DspCtrl* a2 = boards_.a2;
  if (!a2) return ANA_E_FAIL;
  double u[std::size(kCalModes)] = {};
  for (size_t i = 0; i < std::size(kCalModes); ++i) {
    IgnoreResult(a2->SetCalMode(kCalModes[i]), Unchecked::kStep);
    IgnoreResult(meas_.MeasureDcBus(Meas::kA2DcBusControlOffset, kCalAverages, -1, &u[i]), Unchecked::kReadBack);
  }
  IgnoreResult(a2->SetCalMode(kCalModeDone), Unchecked::kStep);
  const int32_t hr = a2->SetOffsetCorr(static_cast<float>(u[0]), static_cast<float>(u[2]), static_cast<float>(u[1]),
                                       static_cast<float>(u[3]));
  IgnoreResult(a2->ReapplyOutput(kControlOutput), Unchecked::kRestore);
  return hr;
}

AnaHw::Status CMeasFPDspCtrl::SetFpDcMode(bool on) {
  IA2DspCtrl* a2 = boards_.a2;
  if (!a2) return ANA_E_FAIL;
  IgnoreResult(a2->SetOffsetCorrUse(on), Unchecked::kStep);
  return a2->ReapplyOutput(kControlOutput);
}

AnaHw::Status CMeasFPDspCtrl::GetFpIfSettings(int32_t* mode, int32_t* column, int32_t* one, double* gain) {
  std::lock_guard<std::mutex> lock(setupLock_);
  *mode = 0;
  *column = kPaths[setup_->ifMode == kIfModeTwoPath ? kDconvIfPathTwoPath : kDconvIfPath].column;
  *one = 1;
  return meas_.SelectIfGain(setup_->attIndex, 0, static_cast<float>(setup_->expectedLevel), gain, false);
}
