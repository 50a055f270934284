#include "hw/analog/a21dsp/meas/CMeasFPDspCtrl.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/RegShadow.h"
#include "hw/analog/a21dsp/meas/CMeasDspCtrl.h"
#include "hw/analog/a21dsp/meas/CMeasPNDspCtrl.h"
#include "hw/analog/common/CanaAccess.h"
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

namespace {

struct IfPath {
  int32_t column;
  double bandwidth, target;
  bool always;
};
constexpr IfPath kPaths[3] = {{1, 6.25e6, 1.25e7, false}, {0, 1.6e6, 4.1e6, false}, {0, 2.0e5, 1.5625e6, true}};
// Downconverter IF windows by band.
constexpr double kDconvWindow[6][2] = {{4.6e8, 5.9e8}, {4.6e8, 5.9e8}, {7.1e8, 8.4e8},
                                       {7.1e8, 8.4e8}, {4.6e8, 6.4e8}, {7.85e8, 9.65e8}};
constexpr int64_t kSlice = 100000;
constexpr int kLoPolls = 200;

void PutDouble(int32_t* w, double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  w[0] = static_cast<int32_t>(bits & 0xffffffffu);
  w[1] = static_cast<int32_t>(bits >> 32);
}

bool InWindow(int32_t band, double f) {
  const int32_t b = std::clamp(band, 0, 5);
  return kDconvWindow[b][0] <= f && f <= kDconvWindow[b][1];
}

double Carrier(double offset, double f) { return offset > 0 ? offset + f : offset == 0 ? f : std::fabs(offset) - f; }

}  // namespace

int32_t Meas::ChooseIfPath(int32_t ifMode, double hz, int32_t lastPath) {
  static constexpr double kThresholds[4][2] = {{3.001e7, 1.0e8}, {2.999e7, 1.01e8}, {3.0e7, 9.9e7}, {3.0e7, 1.0e8}};
  const double* t = kThresholds[std::clamp(lastPath, 0, 3)];
  if (ifMode == 2) return hz < t[0] ? 0 : 1;
  return hz < t[0] ? 0 : hz < t[1] ? 1 : 2;
}

CMeasFPDspCtrl::CMeasFPDspCtrl(CMeasDspCtrl& meas, const Meas::MeasBoards& boards)
    : meas_(meas),
      boards_(boards),
      setup_(std::make_unique<Meas::FpSetup>()) {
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

int32_t CMeasFPDspCtrl::Initialize() {
  return ANA_S_OK;
}

int32_t CMeasFPDspCtrl::Reset() {
  std::lock_guard<std::mutex> run(runLock_);
  state_ = State{};
  dcReference_ = 0.0;
  hold_.store(false);
  return ANA_S_OK;
}

int32_t CMeasFPDspCtrl::NoOperation() { return ANA_S_OK; }

// A block of more than the point capacity would overrun the set-up; it is
// refused and the block stays as it was.
int32_t CMeasFPDspCtrl::SetupFp(const Meas::FpSetup& setup) {
  if (setup.n < 0 || setup.n > Meas::kMaxFpPoints) return ANA_E_FAIL;
  std::lock_guard<std::mutex> lock(setupLock_);
  *setup_ = setup;
  return ANA_S_OK;
}

int32_t CMeasFPDspCtrl::RunFpSweep() {
  Start("ZQA FP sweep in CPU", &CMeasFPDspCtrl::SweepBody);
  return ANA_S_OK;
}

int32_t CMeasFPDspCtrl::RunFpOnePoint() {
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
  GetAnaAccessCpuUtil().BeginRun();
  workers_.push_back({std::thread([this, name, body, copy, done] {
                        stx::SetThreadName(name);
                        {
                          std::lock_guard<std::mutex> run(runLock_);
                          (this->*body)(*copy);
                        }
                        done->store(true);
                        GetAnaAccessCpuUtil().EndRun();
                      }),
                      done});
}

bool CMeasFPDspCtrl::Aborted() const { return GetAnaAccessCpuUtil().AbortRequested(); }

void CMeasFPDspCtrl::Raise(int32_t code) {
  if (code != 0 && boards_.events) boards_.events->Raise(code);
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
  meas_.ResetA6Channels();
  meas_.ClearPnLock();
  if (s.dconvPath != 1 && s.ifMode == 0 && boards_.a6)
    for (int ch = 0; ch < 2; ++ch) {
      boards_.a6->SetIfLpf(ch, 0, true);
      boards_.a6->SetIfGain(ch, 0.0, 1, true);
    }
  if (sweep && boards_.a2) boards_.a2->ReapplyOutput(SweptChannel());
  if (boards_.a1) {
    double t = 0.0;
    boards_.a1->MeasureTemperature(&t);
    boards_.a1->SetCorrTemperature(t);
  }
  meas_.MeasureDcBus(0x2006, s.dcAverage, -1, &dcReference_);
  return true;
}

void CMeasFPDspCtrl::Finish(bool sweep, float lastLevel) {
  const Meas::FpSetup& s = *run_;
  if (IA2DspCtrl* a2 = boards_.a2) {
    bool on = false;
    float level = 0.0f;
    a2->GetOutput(SweptChannel(), &on, &level);
    a2->MaskIrq(true);
    if (sweep) {
      a2->ReapplyOutput(1);
      a2->ReapplyOutput(0);
    }
    if (on && level != lastLevel && s.extraSettle > 0) AnaHw::BoardWait(static_cast<uint32_t>(s.extraSettle));
    a2->MaskIrq(false);
  }
  state_ = State{};
}

void CMeasFPDspCtrl::RangeEvents(double hz) {
  const Meas::FpSetup& s = *run_;
  const bool inRange = s.dividerRange == 0 ? 9.765625e6 <= hz && hz <= 1.55e9 : 2.45e8 <= hz && hz <= 7.5e9;
  if (!inRange) Raise(0x40A3);
}

int32_t CMeasFPDspCtrl::DividedFrequency(double* hz) {
  *hz = 0.0;
  IA1DspCtrl* a1 = boards_.a1;
  IA6DspCtrl* a6 = boards_.a6;
  if (!a1 || !a6) return ANA_E_FAIL;
  a1->SetFreqPrescale(64);
  a6->SetPathMode(0, 0);
  a6->SetRfDivider(0, run_->dividerRange, 64);
  a6->SetRfDividerEnable(0, true);
  a1->SetFreqGateTime(0.001);
  a1->SetMeasMode(1);
  if (Aborted()) return Meas::kAbort;
  AnaHw::BoardWait(100);
  a1->Measure();
  a1->GetMeasuredFrequency(hz);
  RangeEvents(*hz);
  return ANA_S_OK;
}

// The LO for the path, the A4 and A6 set-up and the A3 IF measurement.
int32_t CMeasFPDspCtrl::MeasureIf(double f, int32_t path, double watts, bool forced, double* carrier, double* ifHz,
                                  double* level) {
  const IfPath& p = kPaths[path];
  const bool above = f <= 5.0e9;
  double ifTarget = p.target;
  if (!(state_.lastLo < 0 || p.always || forced)) {
    const double current = above ? state_.lastLo - f : f - state_.lastLo;
    const double lowEdge = p.target - p.bandwidth / 2, highEdge = p.target + p.bandwidth / 2;
    ifTarget = current < lowEdge ? highEdge : current > highEdge ? lowEdge : current;
  }
  const double lo = above ? f + ifTarget : f - ifTarget;
  bool loChanged = false;
  if (lo != state_.lastLo) {
    for (IA4DspCtrl* a4 : boards_.a4)
      if (a4) a4->SetFrcnBw(1, false), a4->SetSamplerBw(0, false), a4->SetPllBw(0);
    if (boards_.a4[0]) boards_.a4[0]->SetFrequencyPair(lo, lo);
    state_.lastLo = lo;
    loChanged = true;
  }
  const int32_t ifCh = run_->ifChannel != 0 ? 1 : 0;
  const float dbm = watts > 0 ? static_cast<float>(10.0 * std::log10(watts * 1000.0)) : -200.0f;
  if (IA6DspCtrl* a6 = boards_.a6) {
    const double clamped = std::clamp(lo, 9.0e6, 8.0e9);
    for (int ch = 0; ch < 2; ++ch) {
      a6->SetPathMode(ch, 0);
      a6->SetRfBandSelect(ch, 0);
      a6->SetFrequency(ch, clamped);
      a6->SetIfLpf(ch, p.column, true);
      int32_t band = 0;
      a6->GetRfBand(ch, &band);
      double gain = 0.0;
      meas_.SelectIfGain(run_->attIndex, band, dbm, &gain, false);
      a6->SetIfGain(ch, gain, 1, true);
      if (ch == ifCh) {
        if (loChanged || band != state_.lastA6Band) meas_.CalibrateA6Offset(ch, p.column, gain, 1);
        a6->SetOffsetCancelMode(ch, 0);
        state_.lastA6Band = band;
      }
    }
  }
  if (Aborted()) return Meas::kAbort;
  AnaHw::BoardWait(100);
  IA3DspCtrl* a3 = boards_.a3;
  if (!a3) return ANA_E_FAIL;
  meas_.ClearPnLock();
  const bool a31 = a3->IsA31();
  const bool twoPath = run_->ifMode == 2;
  const int stages = a31 ? (twoPath ? 5 : 1) : (twoPath ? 4 : 0);
  const double recIf = twoPath ? (a31 ? 3.90625e6 : 3.125e6) : 0.0;
  const int fft = a31 ? 1024 : 512;
  a3->SetupMode7(ifCh, recIf, stages, fft, 1, 1, 0.0, 0.8 * (p.column == 0 ? 8.0e6 : 2.5e7));
  if (Aborted()) return Meas::kAbort;
  AnaHw::BoardWait(100);
  a3->StartOp364();
  a3->WaitDone(10000);
  double first[4] = {};
  int32_t count = 0;
  a3->FetchOp1440(ifCh, 0, 0, first, &count, nullptr);
  *ifHz = first[0];
  *level = first[2];
  *carrier = above ? lo - first[0] : lo + first[0];
  if (IA4DspCtrl* a4 = boards_.a4[ifCh]) a4->CheckLocalLock();
  return ANA_S_OK;
}

// Asks the host for a new LO through the mailbox and polls its answer.
int32_t CMeasFPDspCtrl::RequestLo(double carrier) {
  int32_t words[AnaHw::kFpLoWords] = {};
  AnaHw::PutMailboxDouble(words, carrier);
  words[2] = state_.lastCarrier == 0.0 || state_.lastCarrier == carrier ? 0 : state_.lastCarrier > carrier ? -1 : 1;
  CpuDspMailboxPut(AnaHw::kFpLoWords, words);
  for (int i = 0; i < kLoPolls; ++i) {
    if (Aborted()) return Meas::kAbort;
    AnaHw::BoardWait(50000);
    int32_t answer[AnaHw::kFpLoWords] = {};
    if (CpuDspMailboxGet(AnaHw::kFpLoWords, answer)) {
      state_.loOffset = AnaHw::MailboxDouble(answer);
      state_.band = answer[2];
      return ANA_S_OK;
    }
  }
  return ANA_S_OK;
}

int32_t CMeasFPDspCtrl::MeasurePoint(Point& point, bool fixedLo) {
  const Meas::FpSetup& s = *run_;
  IA1DspCtrl* a1 = boards_.a1;
  IA6DspCtrl* a6 = boards_.a6;
  if (!STX_VERIFY(s.dividerRange >= 0 && s.dividerRange <= 1 && s.powerRange >= 0 && s.powerRange <= 2 &&
                  s.ifMode >= 0 && s.ifMode <= 2) ||
      !a1 || !a6)
    return ANA_E_FAIL;
  double carrier = 0.0;
  if (s.dconvPath != 1) {
    a1->SetFreqPrescale(64);
    a6->SetPathMode(0, 0);
    a6->SetRfDivider(0, s.dividerRange, 64);
    a6->SetRfDividerEnable(0, true);
    a1->SetPowerRange(s.powerRange);
    a1->SetFreqGateTime(0.001);
    a1->SetPowerGate(100);
    a1->SetMeasMode(2);
    if (Aborted()) return Meas::kAbort;
    AnaHw::BoardWait(100);
    a1->Measure();
    double f = 0.0, p = 0.0;
    a1->GetMeasuredFrequency(&f);
    a1->GetPowerW(&p);
    Raise(a1->GetLevelStatus());
    float level = 0.0f;
    meas_.CorrectInputLevel(p > 0 ? static_cast<float>(10.0 * std::log10(p * 1000.0)) : -200.0f, &level);
    const double margin = level - 5.0 * std::clamp(s.attIndex, 0, 7);
    if (margin > 7.0) Raise(0x4080);
    if (margin < -22.0) Raise(0x4081);
    RangeEvents(f);
    if (s.highFreqCheck != 0 && f > 3.4e9) Raise(0x40A3);
    carrier = f;
    if (s.ifMode != 0) {
      const int32_t path = Meas::ChooseIfPath(s.ifMode, f, state_.lastPath);
      double ifHz = 0.0, ifLevel = 0.0;
      const int32_t hr = MeasureIf(f, path, p, path != state_.lastPath, &carrier, &ifHz, &ifLevel);
      if (hr == Meas::kAbort) return hr;
      state_.lastPath = path;
    }
    point.words[0] = carrier;
    point.words[1] = p;
  } else {
    double f = 0.0;
    int32_t hr = DividedFrequency(&f);
    if (hr == Meas::kAbort) return hr;
    bool changed = false;
    if (!fixedLo && s.fixedLo == 0) {
      carrier = Carrier(state_.loOffset, f);
      if (carrier < 2.6e9 || carrier > 2.7e10) Raise(0x40A3);
      if (!InWindow(state_.band, f)) {
        if (RequestLo(carrier) == Meas::kAbort) return Meas::kAbort;
        changed = true;
        if ((hr = DividedFrequency(&f)) == Meas::kAbort) return hr;
        carrier = Carrier(state_.loOffset, f);
        if (!InWindow(state_.band, f)) Raise(0x4500);
      }
      state_.lastCarrier = carrier;
    }
    const int32_t path = s.ifMode == 2 ? 1 : 2;
    const double watts = std::pow(10.0, s.expectedLevel / 10.0) * 0.001;
    double ifCarrier = f, ifHz = 0.0, power = 0.0;
    if (s.ifMode != 0 && (hr = MeasureIf(f, path, watts, changed, &ifCarrier, &ifHz, &power)) == Meas::kAbort)
      return hr;
    carrier = Carrier(state_.loOffset, ifCarrier);
    point.words[0] = carrier;
    point.words[1] = power;
    point.words[3] = ifHz;
    point.words[4] = ifCarrier;
  }
  double volts = 0.0;
  meas_.MeasureDcBus(0x2003, s.dcAverage, -1, &volts);
  float supply = 0.0f;
  if (boards_.a2) boards_.a2->CalcSupplyCurrent(static_cast<float>(dcReference_), static_cast<float>(volts), &supply);
  point.words[2] = supply;
  point.band = state_.band;
  return ANA_S_OK;
}

namespace {

void PostPoint(uint32_t index, const double words[5], int32_t band, uint32_t status) {
  int32_t w[12] = {};
  for (int i = 0; i < 5; ++i) PutDouble(w + 2 * i, words[i]);
  w[10] = band;
  w[11] = 1;
  CpuDspPostResult(12 * index, 12, w, status);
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
      a2->MaskIrq(true);
      if (ch == 1) a2->GetRange(&before);
      lastLevel = std::bit_cast<float>(setup.levels[static_cast<size_t>(i)]);
      a2->ApplyLevel(ch, lastLevel);
      if (ch == 1) a2->GetRange(&after);
    }
    const int64_t wait = int64_t{setup.settle} + (k == 0 || before != after ? setup.extraSettle : 0);
    if (!SettleWait(wait)) break;
    if (a2 && !hold_.load()) a2->MaskIrq(false);
    Point point;
    if (MeasurePoint(point, false) == Meas::kAbort) break;
    const uint32_t status = setup.reverse != 0 ? (static_cast<uint32_t>(i) << 16) | static_cast<uint32_t>(n - 1)
                                               : static_cast<uint32_t>(i);
    PostPoint(static_cast<uint32_t>(i), point.words, point.band, status);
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
    Point point;
    if (MeasurePoint(point, false) == ANA_S_OK) {
      PostPoint(0, point.words, point.band, 0);
      posted = true;
    }
  }
  Finish(false, 0.0f);
  if (posted) CpuDspSetEvent();
  run_ = nullptr;
}

int32_t CMeasFPDspCtrl::MeasureFpCarrier(double offset, int32_t band, double* carrier, bool* inRange) {
  *carrier = 0.0;
  *inRange = false;
  std::lock_guard<std::mutex> run(runLock_);
  std::lock_guard<std::mutex> lock(setupLock_);
  run_ = setup_.get();
  Prepare(false);
  double f = 0.0;
  int32_t hr = SettleWait(setup_->settle) ? DividedFrequency(&f) : Meas::kAbort;
  if (hr != Meas::kAbort) {
    *carrier = offset > 0 ? offset + f : std::fabs(offset) - f;
    if (band != -1) setup_->band = band;
    setup_->loOffset = offset;
    *inRange = InWindow(setup_->band, f);
  }
  Finish(false, 0.0f);
  run_ = nullptr;
  return hr;
}

int32_t CMeasFPDspCtrl::MeasureFpPoint(double* frequency, double* power, double* supply, double* ifMeasured,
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
  int32_t hr = SettleWait(copy->settle) ? MeasurePoint(point, true) : Meas::kAbort;
  Finish(false, 0.0f);
  run_ = nullptr;
  *frequency = point.words[0], *power = point.words[1], *supply = point.words[2];
  *ifMeasured = point.words[3], *ifFrequency = point.words[4];
  return hr == ANA_S_OK ? ANA_S_OK : ANA_E_FAIL;
}

int32_t CMeasFPDspCtrl::ApplyFpDcOutputs() {
  IA2DspCtrl* a2 = boards_.a2;
  if (!a2) return ANA_E_FAIL;
  double u[4] = {};
  const int32_t modes[4] = {0, 2, 1, 3};
  for (int i = 0; i < 4; ++i) {
    a2->SetCalMode(modes[i]);
    meas_.MeasureDcBus(0x2005, 100, -1, &u[i]);
  }
  a2->SetCalMode(4);
  const int32_t hr = a2->SetOffsetCorr(static_cast<float>(u[0]), static_cast<float>(u[2]), static_cast<float>(u[1]),
                                       static_cast<float>(u[3]));
  a2->ReapplyOutput(1);
  return hr;
}

int32_t CMeasFPDspCtrl::SetFpDcMode(bool on) {
  IA2DspCtrl* a2 = boards_.a2;
  if (!a2) return ANA_E_FAIL;
  a2->SetOffsetCorrUse(on);
  return a2->ReapplyOutput(1);
}

int32_t CMeasFPDspCtrl::GetFpIfSettings(int32_t* mode, int32_t* column, int32_t* one, double* gain) {
  std::lock_guard<std::mutex> lock(setupLock_);
  *mode = 0;
  *column = kPaths[setup_->ifMode == 2 ? 1 : 2].column;
  *one = 1;
  return meas_.SelectIfGain(setup_->attIndex, 0, static_cast<float>(setup_->expectedLevel), gain, false);
}
