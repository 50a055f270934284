// The nine DSP objects: the monitor step, the start and stop of the
// hardware, the block and the data read of each measurement kind, and the
// base object that forwards the board's DMA event.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "anapci/anapci.h"
#include "base/KeyedRows.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/Dsp.h"
#include "instr/InstrBase.h"
#include "instr/SweepThread.h"
#include "instr/chain/Spurs.h"
#include "stx/assert.h"

namespace {

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;
using BrellModes::DspId;

constexpr std::uint32_t kProgressIntervalMs = 100;
// The FP data-ready flag ends a step once this much has passed since the
// previous one.
constexpr std::uint32_t kFpSettleMs = 50;
// NTR and WTR: start parameters that ask for timed and untimed progress.
constexpr std::uint32_t kTimedProgressFrom = 5000;
constexpr std::uint32_t kTimedProgressBelow = 0x7FFFFFFF;
constexpr std::uint32_t kUntimedProgress = 0xFFFFFFFF;
constexpr std::uint32_t kUntimedTotal = 0x7FFFFFF;
// FP: a step whose point does not arrive within this much beyond its
// dwell time ends the sweep as failed (a board that never signals).
constexpr std::uint32_t kFpPointLimitMs = 10000;
// A timed NTR or WTR sweep times out at twice its time and this much more
// (the set-up's wait and the record's processing).
constexpr std::uint32_t kTrAllowanceMs = 10000;

// What a busy poll answered: busy while the status is positive, done at
// 0; a poll that failed tells nothing of the measurement and ends the step
// as failed (counting it as busy would poll for ever).
enum class PollAnswer { kBusy, kDone, kFailed };
PollAnswer Answer(AnaHw::Status status) {
  if (FAILED(status)) return PollAnswer::kFailed;
  return status == 0 ? PollAnswer::kDone : PollAnswer::kBusy;
}

// Whether the blocks of a sweep still bring points: a count above every
// earlier one is progress; no new count for longer than a limit is a
// stall (the DSP went idle or signals without measuring, and asking for
// the next block again would go on for ever).
class BlockProgress {
 public:
  void Restart(std::uint32_t now) {
    most_ = -1;
    since_ = now;
  }
  // False once count has brought nothing new for more than limit ms.
  bool Advancing(int count, std::uint32_t now, std::uint32_t limit) {
    if (count > most_) {
      most_ = count;
      since_ = now;
    }
    return now - since_ <= limit;
  }

 private:
  int most_ = -1;
  std::uint32_t since_ = 0;
};

}  // namespace

// ---- USER: no hardware ---------------------------------------------------------

class CDspZZ : public CSweepThread {
 public:
  explicit CDspZZ(BrellInstr::DspEnv env) : CSweepThread(BrellModes::Dsp(DspId::ZZ), std::move(env)) {}
  bool IsAvailable() override { return true; }
  void GetData(double** buffer) override { *buffer = nullptr; }

 protected:
  void Monitor() override {
    if (!IsStopped()) PostDone(SweepId());
  }
};

// ---- the kinds that start and stop a controller measurement --------------------------

class CMeasuringDsp : public CSweepThread {
 public:
  using CSweepThread::CSweepThread;
  void Start(std::uint32_t startParam, int count) override {
    StartAfter(Ctrl().StartMeasurement(), startParam, count);
  }
  // The sweep ends whatever the board answers.
  void Stop(bool wait) override {
    StopControllerMeasurement();
    CSweepThread::Stop(wait);
  }
};

// SP: polls until the measurement is done or its time-out; the data come
// in blocks of the points done so far.
class CDspSP : public CMeasuringDsp {
 public:
  explicit CDspSP(BrellInstr::DspEnv env) : CMeasuringDsp(BrellModes::Dsp(DspId::SP), std::move(env)) {}
  // A measurement controller is always there.
  bool IsAvailable() override { return true; }
  void Start(std::uint32_t startParam, int count) override {
    m_progress.Restart(Now());
    CMeasuringDsp::Start(startParam, count);
  }

 protected:
  void Monitor() override {
    const int id = SweepId();
    const std::uint32_t t0 = Now();
    const std::uint32_t limit = StepLimit(StartParam());
    PollAnswer answer = PollAnswer::kBusy;
    while ((answer = Answer(Ctrl().IsMeasBusy(0))) == PollAnswer::kBusy) {
      if (IsStopped()) return;
      if (Now() - t0 > limit) break;
    }
    if (!IsStopped()) PostDone(id, answer != PollAnswer::kDone);
  }
  // The points done so far; the next block is asked for before the trace
  // is read. Blocks that bring no point beyond the last one's for the
  // sweep's time-out end it as failed: the DSP goes idle without measuring,
  // and asking for the next block again would go on for ever.
  bool GetBlock(int& first, int& last) override {
    int done = 0;
    first = 0;
    last = 0;
    if (!StepSucceeded(Ctrl().GetSpPointsDone(&done))) return true;
    last = std::clamp(done, 0, std::max(BufferCount() - 1, 0));
    const bool complete = last + 1 == Count();
    const bool advancing = m_progress.Advancing(done, Now(), StepLimit(StartParam()));
    if (!advancing && !complete && !StepSucceeded(ANA_E_FAIL)) return true;
    if (!complete && !StepSucceeded(Ctrl().ContinueSpSweep())) return true;
    m_nBlockPoints = last + 1;
    ReadStep();
    return complete;
  }
  // A trace that does not reach the last point of the block is a failed
  // read: the points it left would show the previous sweep.
  bool ReadData() override {
    const std::span<double> shown(m_buffer.data(), static_cast<size_t>(std::min(m_nBlockPoints, BufferCount())));
    MarkUndelivered(shown);
    return SUCCEEDED(Ctrl().ReadSpTrace(m_buffer.data())) && Delivered(shown);
  }

 private:
  // UI thread: the points of the block last asked for; the points done.
  int m_nBlockPoints = 0;
  BlockProgress m_progress;
};

// NTR and WTR: progress by the time when the start parameter asks for it.
// A timed sweep (the start parameter its time in ms) times out at twice
// its time and kTrAllowanceMs; a sweep that waits for its trigger waits
// until it comes or the sweep is stopped. Their records are read when the
// instrument asks for them (GetData), once it has told the controller that
// the sweep made new ones.
class CDspTR : public CMeasuringDsp {
 public:
  using CMeasuringDsp::CMeasuringDsp;

 protected:

  void Monitor() override {
    const int id = SweepId();
    const std::uint32_t total = StartParam();
    const bool timed = total > kTimedProgressFrom && total < kTimedProgressBelow;
    const bool untimed = total == kUntimedProgress;
    const bool timesOut = total < kTimedProgressBelow;
    const std::uint32_t limit = StepLimit(2 * std::uint64_t{total} + kTrAllowanceMs);
    const std::uint32_t t0 = Now();
    std::uint32_t lastPost = t0;
    PollAnswer answer = PollAnswer::kBusy;
    while ((answer = Answer(Ctrl().IsMeasBusy(0))) == PollAnswer::kBusy) {
      if (IsStopped()) return;
      const std::uint32_t now = Now();
      if ((timed || untimed) && now - lastPost > kProgressIntervalMs) {
        if (timed)
          PostProgress(std::min(now - t0, total), total);
        else
          PostProgress(0, kUntimedTotal);
        lastPost = now;
      }
      if (timesOut && now - t0 > limit) break;
    }
    if (!IsStopped()) PostDone(id, answer != PollAnswer::kDone);
  }
};

class CDspNTR : public CDspTR {
 public:
  explicit CDspNTR(BrellInstr::DspEnv env) : CDspTR(BrellModes::Dsp(DspId::NTR), std::move(env)) {}

 protected:
  // The controller's records, as many as the buffer holds; records that do
  // not reach the sweep's count are a failed read.
  bool ReadData() override {
    int n = 0;
    if (FAILED(Ctrl().GetNtrPointCount(&n))) return false;
    const size_t room = static_cast<size_t>(std::max({n, BufferCount(), 0}));
    const auto needed = static_cast<size_t>(BufferCount());
    std::vector<double> frequency(room, std::numeric_limits<double>::quiet_NaN()), power(frequency), phase(frequency);
    if (FAILED(Ctrl().ReadNtrTrace(frequency.data(), power.data(), phase.data()))) return false;
    for (const std::vector<double>* values : {&frequency, &power, &phase})
      if (!Delivered(std::span<const double>(values->data(), needed))) return false;
    const int kept = std::min(static_cast<int>(room), Row().points);
    for (int i = 0; i < kept; ++i) {
      double* record = m_buffer.data() + 3 * static_cast<size_t>(i);
      record[0] = frequency[static_cast<size_t>(i)];
      record[1] = power[static_cast<size_t>(i)];
      record[2] = phase[static_cast<size_t>(i)];
    }
    return true;
  }
};

class CDspWTR : public CDspTR {
 public:
  explicit CDspWTR(BrellInstr::DspEnv env) : CDspTR(BrellModes::Dsp(DspId::WTR), std::move(env)) {}

 protected:
  // A controller that does not give the count (E_NOTIMPL: the simulated
  // one) is read into room for the longest record, and what its answer
  // wrote with E_NOTIMPL is not taken as a count. Either way a record that
  // does not reach the sweep's count is a failed read.
  bool ReadData() override {
    int n = 0;
    const AnaHw::Status counted = Ctrl().GetWtrPointCount(&n);
    if (FAILED(counted) && counted != ANA_E_NOTIMPL) return false;
    const int known = SUCCEEDED(counted) ? n : 0;
    std::vector<double> values(static_cast<size_t>(std::max({known, Row().points, BufferCount()})),
                               std::numeric_limits<double>::quiet_NaN());
    if (FAILED(Ctrl().ReadWtrTrace(values.data()))) return false;
    if (!Delivered(std::span<const double>(values.data(), static_cast<size_t>(BufferCount())))) return false;
    const size_t kept = std::min(values.size(), m_buffer.size());
    std::copy_n(values.begin(), kept, m_buffer.begin());
    return true;
  }
};

// PN, BB and AM: progress estimated from the points done, and a time-out.
class CDspNoise : public CMeasuringDsp {
 public:
  using CMeasuringDsp::CMeasuringDsp;

 protected:
  // The progress estimate, from the rate at which the points are done. PN
  // and BB keep it for one step, AM across the two passes of a sweep.
  struct Estimator {
    bool active = false;
    bool show = false;
    bool calibrating = true;
    double msPerPoint = 0;
  };

  enum class StepEnd { kDone, kStopped, kTimedOut, kFailed };

  // Polls until the measurement is done, stopped, timed out or its poll
  // failed, posting progress in hundredths of a point: done counts from
  // offset, of total.
  StepEnd Poll(Estimator& e, int total, int offset) {
    const std::uint32_t t0 = Now();
    std::uint32_t lastChange = t0;
    std::uint32_t lastPost = t0;
    int previous = 0;
    int done = 0;
    const std::uint32_t limit = StepLimit(StartParam());
    for (;;) {
      int pointsDone = 0;
      const PollAnswer answer = Answer(Ctrl().IsMeasBusyEx(0, &pointsDone));
      if (answer == PollAnswer::kFailed) return StepEnd::kFailed;
      if (answer == PollAnswer::kDone) break;
      done = pointsDone + offset;
      const std::uint32_t now = Now();
      if (e.active) {
        if (done != previous) {
          e.msPerPoint = static_cast<double>(now - lastChange) / (done - previous);
          previous = done;
          lastChange = now;
        }
        if (now - lastPost > kProgressIntervalMs) {
          PostProgress(e.show ? Estimate(e, total, done, now - lastChange) : 0,
                       static_cast<std::uint32_t>(std::max(total, 0)) * 100);
          lastPost = now;
        }
      } else if (e.calibrating) {
        Calibrate(e, now - t0, total, done);
      }
      if (IsStopped()) return StepEnd::kStopped;
      if (now - t0 > limit) return StepEnd::kTimedOut;
    }
    // A sweep too short for a rate still teaches one from its last points.
    if (e.msPerPoint == 0 && done > previous)
      e.msPerPoint = static_cast<double>(Now() - lastChange) / (done - previous);
    return StepEnd::kDone;
  }

  // Posts the end of a step that was not stopped: done, or failed (timed
  // out, or what it polled could not be read).
  void PostEnd(int id, StepEnd end) {
    if (end != StepEnd::kStopped && !IsStopped()) PostDone(id, end != StepEnd::kDone);
  }

  // Reads both planes of a noise trace into buffer; false when the
  // controller could not read one, or one does not reach the sweep's count.
  template <class Read>
  bool ReadPlanes(double* buffer, Read read) {
    const auto n = static_cast<size_t>(BufferCount());
    const std::span<double> planes[] = {{buffer, n}, {buffer + n, n}};
    for (int plane = 0; plane < 2; ++plane) {
      MarkUndelivered(planes[plane]);
      if (FAILED((Ctrl().*read)(planes[plane].data(), plane)) || !Delivered(planes[plane])) return false;
    }
    return true;
  }

 private:
  static std::uint32_t Estimate(const Estimator& e, int total, int done, std::uint32_t sinceChange) {
    double value = done * 100.0;
    if (e.msPerPoint > 0) value += sinceChange * 100.0 / e.msPerPoint;
    return static_cast<std::uint32_t>(std::clamp(value, 0.0, std::max(total, 0) * 100.0));
  }
  // Sweeps expected to last up to a second show nothing, up to two
  // seconds a sign of life, longer ones the estimate.
  static void Calibrate(Estimator& e, std::uint32_t elapsed, int total, int done) {
    if (done <= 0) {
      e.active = elapsed > 1000;
      e.show = static_cast<double>(elapsed) * total > 2000;
    } else if (static_cast<double>(elapsed) * done > 500) {
      const double estimate = static_cast<double>(elapsed) * total / done;
      e.calibrating = false;
      e.active = estimate > 1000;
      e.show = estimate > 2000;
    }
  }
};

// PN and BB: one step per sweep; the point count from the controller.
// The two differ only in the controller operations that read them.
class CDspNoiseSweep : public CDspNoise {
 public:
  using ReadTrace = AnaHw::Status (IMeasCtrl::*)(double* values, int plane);
  using PointCount = AnaHw::Status (IMeasCtrl::*)(int* count);
  CDspNoiseSweep(DspId id, BrellInstr::DspEnv env, ReadTrace read, PointCount count)
      : CDspNoise(BrellModes::Dsp(id), std::move(env)), m_read(read), m_count(count) {}

 protected:
  bool GetBlock(int& first, int& last) override {
    ReadStep();
    return CSweepThread::GetBlock(first, last);
  }
  bool ReadData() override { return ReadPlanes(m_buffer.data(), m_read); }
  // A point count the controller does not give leaves nothing to measure.
  void Monitor() override {
    const int id = SweepId();
    int total = 0;
    if (FAILED((Ctrl().*m_count)(&total))) {
      PostEnd(id, StepEnd::kFailed);
      return;
    }
    Estimator e;
    PostEnd(id, Poll(e, total, 0));
  }

 private:
  ReadTrace m_read;
  PointCount m_count;
};

class CDspPN : public CDspNoiseSweep {
 public:
  explicit CDspPN(BrellInstr::DspEnv env)
      : CDspNoiseSweep(DspId::PN, std::move(env), &IMeasCtrl::ReadPnTrace, &IMeasCtrl::GetPnPointCount) {}
};

class CDspBB : public CDspNoiseSweep {
 public:
  explicit CDspBB(BrellInstr::DspEnv env)
      : CDspNoiseSweep(DspId::BB, std::move(env), &IMeasCtrl::ReadBbTrace, &IMeasCtrl::GetBbPointCount) {}
};

// AM: a sweep of one or two passes; the second pass measures again and
// keeps the first pass' values where only the first showed a spur.
class CDspAM : public CDspNoise {
 public:
  explicit CDspAM(BrellInstr::DspEnv env) : CDspNoise(BrellModes::Dsp(DspId::AM), std::move(env)), m_second(m_buffer.size()) {}

 protected:
  void Monitor() override {
    const int id = SweepId();
    int total = 0;
    int first = 0;
    int second = 0;
    if (FAILED(Ctrl().GetAmPointCount(&total)) || FAILED(Ctrl().GetAmSweepState(&first, &second))) {
      PostEnd(id, StepEnd::kFailed);
      return;
    }
    int offset = 0;
    if (second == 2) {
      if (first == 2) offset = total;
      total *= 2;
    }
    if (first == 1) m_estimator = Estimator{};
    PostEnd(id, Poll(m_estimator, total, offset));
  }
  // The first pass' data go to the shown buffer and start the second
  // pass when there is one; the second pass' data cancel the spurs.
  bool GetBlock(int& first, int& last) override {
    int firstPass = 0;
    int secondPass = 0;
    first = 0;
    last = 0;
    if (!StepSucceeded(Ctrl().GetAmSweepState(&firstPass, &secondPass))) return true;
    if (firstPass == 1) {
      if (!StepRead(m_buffer)) return true;
      if (secondPass == 2 && !(StepSucceeded(Ctrl().AmNextSweep()) && StepSucceeded(Ctrl().StartMeasurement())))
        return true;
    } else {
      if (!StepRead(m_second)) return true;
      CancelSpurs();
    }
    const bool complete = firstPass == secondPass;
    last = complete ? Count() - 1 : 0;
    return complete;
  }

 private:
  // Where only the first pass shows a spur the second pass' values stand:
  // both passes are searched in dB (noise against power, without
  // threshold limits), and the points flagged in the first pass alone take
  // both planes of the second.
  void CancelSpurs() {
    const size_t n = static_cast<size_t>(BufferCount());
    const std::vector<std::uint8_t> first = FindSpurs(m_buffer, n);
    const std::vector<std::uint8_t> second = FindSpurs(m_second, n);
    for (size_t i = 0; i < n; ++i) {
      if (!first[i] || second[i]) continue;
      m_buffer[i] = m_second[i];
      m_buffer[n + i] = m_second[n + i];
    }
  }
  std::vector<std::uint8_t> FindSpurs(const std::vector<double>& planes, size_t n) const {
    std::vector<double> noise(n);
    std::vector<double> power(n);
    for (size_t i = 0; i < n; ++i) {
      noise[i] = ToDecibel(planes[i]);
      power[i] = ToDecibel(planes[n + i]);
    }
    std::vector<std::uint8_t> flags(n);
    m_spurs.DetectWithoutTables(power, noise, flags, false);
    return flags;
  }
  // Reads both channels of a pass into planes; a read that fails fails
  // the step.
  bool StepRead(std::vector<double>& planes) {
    return StepSucceeded(ReadPlanes(planes.data(), &IMeasCtrl::ReadAmTrace) ? ANA_S_OK : ANA_E_FAIL);
  }
  // 2^-126 keeps a zero finite.
  static double ToDecibel(double x) { return 10 * std::log10(std::fabs(x) + 0x1p-126); }

  std::vector<double> m_second;
  Estimator m_estimator;
  CSpurs m_spurs;
};

// FP: no progress; a first-point message lets the UI thread set the local
// oscillator for the sweep. The start parameter is the dwell time in µs: a
// step whose points stop coming for the dwell and kFpPointLimitMs more,
// or whose flags cannot be read, ends the sweep as failed.
class CDspFP : public CSweepThread {
 public:
  explicit CDspFP(BrellInstr::DspEnv env) : CSweepThread(BrellModes::Dsp(DspId::FP), std::move(env)) {}
  void Start(std::uint32_t startParam, int count) override {
    m_lastTick = Now();
    m_progress.Restart(Now());
    m_event = false;
    m_seenFirst = 0;
    m_seenLast = 0;
    AnaHw::Status started = Ctrl().PrepareFp();
    if (SUCCEEDED(started)) started = count == 1 ? Ctrl().StartFpOnePoint() : Ctrl().StartFpSweep();
    StartAfter(started, startParam, count);
  }
  // The sweep ends whatever the board answers.
  void Stop(bool wait) override {
    SetStopFlag();
    StopControllerMeasurement();
    CSweepThread::Stop(wait);
  }
  // The hardware measures FP; the simulated controller does not.
  bool IsAvailable() override { return !AnaHw::IsMeasSimulation(); }

 protected:
  void Monitor() override {
    const int id = SweepId();
    const std::uint32_t limit = StartParam() / 1000 + kFpPointLimitMs;
    bool firstPosted = false;
    // The DSP reported every point: the step waits for its event only.
    bool whole = false;
    for (;;) {
      if (IsStopped()) return;
      if (!firstPosted) {
        int status = 0;
        if (FAILED(Ctrl().GetFpDone(&status, 0, nullptr))) break;
        if (status == 1) {
          PostMessage(Window(), BrellInstr::GetDspMessages().firstPoint, static_cast<WPARAM>(id), 0);
          firstPosted = true;
        }
      }
      bool dataReady = false;
      bool done = false;
      if (FAILED(Ctrl().GetDspEventFlags(&dataReady, &done))) break;
      const std::uint32_t now = Now();
      const bool settled = dataReady && now - m_lastTick > kFpSettleMs;
      if (!done && settled && !whole) {
        // A block that holds every point would end the sweep, but the DSP
        // restores the DC outputs after its last point and only then sets
        // its event: the sweep ends with that event.
        int first = 0;
        int last = 0;
        if (FAILED(Ctrl().GetDspStatus(&first, &last))) break;
        whole = ClampBlock(first, last);
        m_seenFirst = first;
        m_seenLast = last;
      }
      if (done || (settled && !whole)) {
        m_lastTick = now;
        if (done) m_event = true;
        PostDone(id);
        return;
      }
      if (now - m_lastTick > limit) break;
      std::this_thread::yield();
    }
    if (!IsStopped()) PostDone(id, true);
  }
  // The points the DSP reports done (from the first point of the sweep's
  // direction). Blocks no larger than the last one's for the dwell and
  // kFpPointLimitMs more end the sweep as failed: the DSP signals without
  // measuring, and asking for the next block again would go on for ever.
  // The sweep ends with the DSP's event only: a block that holds every
  // point before it (the DSP went on after the monitor looked) is taken
  // as the monitor saw it, for the DSP's run still restores the DC outputs
  // and a sweep started meanwhile would take that run's event as its own.
  bool GetBlock(int& first, int& last) override {
    first = 0;
    last = 0;
    if (!StepSucceeded(Ctrl().GetDspStatus(&first, &last))) return true;
    bool complete = ClampBlock(first, last);
    if (complete && !m_event.load()) {
      first = m_seenFirst.load();
      last = m_seenLast.load();
      complete = ClampBlock(first, last);
    }
    const std::uint32_t limit = StartParam() / 1000 + kFpPointLimitMs;
    const bool advancing = m_progress.Advancing(last - first, Now(), limit);
    if (!advancing && !complete && !StepSucceeded(ANA_E_FAIL)) return true;
    if (!StepSucceeded(Ctrl().ReadFpData(first, last, m_buffer.data()))) return true;
    return complete;
  }
  // The block the DSP reports, kept within the mode's points; whether it
  // holds every point of the sweep.
  bool ClampBlock(int& first, int& last) const {
    const int top = std::max(Row().points - 1, 0);
    first = std::clamp(first, 0, top);
    last = std::clamp(last, first, top);
    return last - first == Count() - 1;
  }
  // The DSP asks for the LO of the sweep's frequency: a sweep whose LO
  // cannot be planned or handed back measures nothing and ends as failed.
  bool OnOtherMessage(UINT msg, WPARAM wParam) override {
    if (msg != BrellInstr::GetDspMessages().firstPoint) return false;
    if (IsStopped() || static_cast<int>(wParam) != SweepId()) return true;
    int status = 0;
    std::int32_t words[AnaHw::kFpLoWords] = {};
    if (FAILED(Ctrl().GetFpDone(&status, AnaHw::kFpLoWords, words))) {
      FailSweep();
      return true;
    }
    if (status != 1) return true;
    double value = 0;
    int band = 0;
    if (FAILED(Ctrl().SelectFpLoPlan(AnaHw::MailboxDouble(words), &value, &band, words[2]))) {
      FailSweep();
      return true;
    }
    // Band 0 is the only band with an inverted LO.
    if (band == 0) value = -value;
    AnaHw::PutMailboxDouble(words, value);
    words[2] = band;
    if (FAILED(Ctrl().GetFpParam(AnaHw::kFpLoWords, words))) FailSweep();
    return true;
  }

 private:
  std::atomic<std::uint32_t> m_lastTick{0};
  // Set by the worker before the done message it posts: the DSP's event
  // came, and the block it saw short of every point.
  std::atomic<bool> m_event{false};
  std::atomic<int> m_seenFirst{0};
  std::atomic<int> m_seenLast{0};
  // UI thread: last - first of the sweep's blocks.
  BlockProgress m_progress;
};

// ---- the base object -------------------------------------------------------------------

// Forwards the board DSP's DMA event as the whole sweep's block; no
// thread of its own.
class CDsp final : public IDsp, private IAnapciDmaSink {
 public:
  ~CDsp() override { CDsp::Destroy(); }
  void Start(std::uint32_t, int) override {}
  // No thread and no window: the failure reaches the callback later on the
  // UI thread, through the program's dispatcher, while the object lives.
  void StartFailed(int) override {
    BrellInstr::PostWhileAlive(m_alive, [this] {
      if (m_pCallback) m_pCallback->OnFailed();
    });
  }
  void Stop(bool) override {}
  void GetData(double** buffer) override { *buffer = nullptr; }
  void SetCallback(IDspCallback* callback) override { m_pCallback = callback; }
  bool IsAvailable() override { return m_bConnected; }
  void SetParam(int count) override { m_nCount = count; }
  HRESULT Create(IAnapciBoard*, IAnapciDsp* dsp) override {
    if (!dsp) return S_OK;
    Destroy();
    const HRESULT hr = dsp->AdviseDmaEvents(this);
    if (FAILED(hr)) return hr;
    m_dsp = CAnapciPtr<IAnapciDsp>(dsp);
    m_bConnected = true;
    return S_OK;
  }
  void Destroy() override {
    if (m_dsp) IgnoreResult(m_dsp->AdviseDmaEvents(nullptr), Unchecked::kRestore);
    m_dsp.Reset();
    m_bConnected = false;
  }

 private:
  void OnDmaDone() override {
    if (m_pCallback) m_pCallback->OnData(0, m_nCount - 1);
  }

  CAnapciPtr<IAnapciDsp> m_dsp;
  bool m_bConnected = false;
  IDspCallback* m_pCallback = nullptr;
  int m_nCount = 0;
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

namespace {

// The kinds as the registry holds them: each destroys its thread while
// it is still whole.
template <class Kind>
class CMonitorDsp final : public Kind {
 public:
  using Kind::Kind;
  ~CMonitorDsp() override { this->Destroy(); }
};

std::unique_ptr<IDsp> MakeBaseDsp(const BrellInstr::DspEnv&) { return std::make_unique<CDsp>(); }

template <class Kind>
std::unique_ptr<IDsp> MakeMonitorDsp(const BrellInstr::DspEnv& env) {
  return std::make_unique<CMonitorDsp<Kind>>(env);
}

using DspMaker = std::unique_ptr<IDsp> (*)(const BrellInstr::DspEnv&);

// The class of each DSP object.
constexpr BrellModes::KeyedRow<DspId, DspMaker> kDspRows[] = {
    {DspId::Base, &MakeBaseDsp},
    {DspId::FP, &MakeMonitorDsp<CDspFP>},
    {DspId::SP, &MakeMonitorDsp<CDspSP>},
    {DspId::NTR, &MakeMonitorDsp<CDspNTR>},
    {DspId::WTR, &MakeMonitorDsp<CDspWTR>},
    {DspId::PN, &MakeMonitorDsp<CDspPN>},
    {DspId::AM, &MakeMonitorDsp<CDspAM>},
    {DspId::BB, &MakeMonitorDsp<CDspBB>},
    {DspId::ZZ, &MakeMonitorDsp<CDspZZ>},
};
static_assert(BrellModes::EveryKeyOnce<BrellModes::kDspCount>(kDspRows), "every DSP object has its class");
constexpr auto kDspMakers = BrellModes::ByKey<BrellModes::kDspCount>(kDspRows);

}  // namespace

std::unique_ptr<IDsp> CreateDsp(int type, const BrellInstr::DspEnv& env) {
  if (!STX_VERIFY_MSG(type >= 0 && type < BrellModes::kDspCount, "unexpected dsp type")) return nullptr;
  return kDspMakers[static_cast<size_t>(type)](env);
}

std::unique_ptr<IDsp> CreateDsp(int type) { return CreateDsp(type, BrellInstr::DspEnv{}); }
