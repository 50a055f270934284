#pragma once
// CMeasFPDspCtrl: the frequency-and-power handler of the host execution.
// It keeps the FP set-up block, measures points (A1 frequency and power,
// optionally the A3 IF measurement and the downconverter path, the DC
// supply value) and runs the sweep and the one-point measurement on its
// worker thread, which posts every point's 12 result words to the emulated
// DSP and raises the event flag after the last, as the board's DSP does.
//
// Runs never overlap: a start returns 0 at once; its thread waits until
// the run before it has ended (the host aborts that run first). The
// destructor waits for every thread it started.
//
// Thread: the command thread for the commands (under the command mutex);
// the worker threads ("ZQA FP sweep in CPU", "ZQA FP one point in CPU")
// call the boards without the mutex while the host sends no other board
// command, and report only through the emulated DSP state.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "hw/analog/a21dsp/meas/MeasBoards.h"
#include "hw/analog/common/ana_status.h"
#include "hw/analog/dspif/IMeasFPDspCtrl.h"

class CMeasDspCtrl;

namespace AnaHw::Meas {
// The IF path for an IF mode, a frequency and the last path (3: none),
// with hysteresis.
int32_t ChooseIfPath(int32_t ifMode, double hz, int32_t lastPath);
inline constexpr int32_t kMaxFpPoints = 1001;
// The doubles of an FP point, in result order.
enum FpPointValue : int { kPointFrequency, kPointPower, kPointSupply, kPointIf, kPointIfFrequency, kPointDoubles };
// A run's markers: no LO placed yet, no IF path chosen yet.
inline constexpr double kNoLo = -10.0;
inline constexpr int32_t kNoIfPath = 3;
}  // namespace AnaHw::Meas

class CMeasFPDspCtrl final : public IMeasFPDspCtrl {
 public:
  // boards: the handlers this one drives (copied; they outlive it).
  CMeasFPDspCtrl(CMeasDspCtrl& meas, const AnaHw::Meas::MeasBoards& boards);
  ~CMeasFPDspCtrl() override;
  CMeasFPDspCtrl(const CMeasFPDspCtrl&) = delete;
  CMeasFPDspCtrl& operator=(const CMeasFPDspCtrl&) = delete;

#include "hw/analog/a21dsp/meas/IMeasFPDspCtrl_overrides.inc"

  void SetOutputHold(bool on) { hold_.store(on); }
  // Waits until every run started so far has ended (tests, shutdown).
  void Join();

 private:
  // A point's values; not valid when what it stands for was not measured
  // (the host then shows none of them).
  struct Point {
    double words[AnaHw::Meas::kPointDoubles] = {};
    int32_t band = 0;
    bool valid = true;
  };
  struct State {
    double lastLo = AnaHw::Meas::kNoLo;
    int32_t lastA6Band = 0;
    int32_t lastPath = AnaHw::Meas::kNoIfPath;
    double loOffset = 0.0;
    double lastCarrier = 0.0;
    int32_t band = 0;
    // What LO requests that left the IF outside its window showed (0:
    // nothing): the carrier asked for, which the host answers alike when
    // asked again, and the IF when it stayed where it was although the LO
    // moved (a signal that does not follow the LO is no product of it).
    double futileCarrier = 0.0;
    double unmovedIf = 0.0;
  };
  void Start(const char* name, void (CMeasFPDspCtrl::*body)(const AnaHw::Meas::FpSetup&));
  void SweepBody(const AnaHw::Meas::FpSetup& setup);
  void OnePointBody(const AnaHw::Meas::FpSetup& setup);
  bool Prepare(bool sweep);
  void Finish(bool sweep, float lastLevel);
  bool SettleWait(int64_t us);
  AnaHw::Status MeasurePoint(Point& point, bool fixedLo);
  AnaHw::Status MeasureDirect(Point& point);
  AnaHw::Status MeasureDconv(Point& point, bool fixedLo);
  void RouteDivider(int32_t range);
  bool PlaceLo(double f, int32_t path, bool forced, double* lo);
  void SetupA6ForIf(double lo, int32_t column, double watts, bool loChanged, int32_t ifCh);
  AnaHw::Status DividedFrequency(double* hz);
  void RangeEvents(double hz);
  // The carrier, the IF and the level that the A3 IF measurement gives.
  AnaHw::Status MeasureIf(double f, int32_t path, double watts, bool forced, double* carrier, double* ifHz, double* level);
  AnaHw::Status RequestLo(double carrier);
  // Brings the downconverter's IF f into its band's window, asking the host
  // for a new LO; false when it stays outside.
  AnaHw::Status FindDconvIf(double* f, double* carrier, bool* found);
  int32_t SweptChannel() const;
  void Raise(int32_t code);
  bool Aborted() const;

  CMeasDspCtrl& meas_;
  AnaHw::Meas::MeasBoards boards_;
  // The block SetupFp stored (under setupLock_) and the copy of the run.
  std::mutex setupLock_;
  std::unique_ptr<AnaHw::Meas::FpSetup> setup_;
  const AnaHw::Meas::FpSetup* run_ = nullptr;
  std::atomic<bool> hold_{false};
  double dcReference_ = 0.0;
  State state_;
  // One run at a time; the threads of the runs started so far.
  std::mutex runLock_;
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
};
