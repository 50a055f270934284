#pragma once
// CDummyMeasCtrl: the measurement controller of the hardware simulation
// ("torva -s"). It keeps the settings the instruments write, answers the
// queries with the stored or with fixed plausible values, lets each sweep
// last a computed time on the tick counter, and synthesises the measured
// data from fixed shapes plus an optional random term (CDummyNoise):
//  - SP: a noise floor with four peaks centred on points 150, 300, 450, 750;
//  - PN, AM, BB: power-law noise curves over the sweep's frequency range,
//    with spurs centred on points 50, 250 and 275;
//  - FP: points drifting around 1.2 GHz;
//  - TR: the resonant response to a step at point 40.
// Nothing runs in the background: progress and completion are computed
// when asked for. Writes stay inside the buffers the sizes imply: shapes
// near the end of a short trace are cut off, never written past it.
//
// Threads: the UI thread, and the sweep monitor threads for the progress
// and point-count queries (their state is atomic). No other lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/BrellModes.h"
#include "hw/analog/CTRCalcParam.h"
#include "hw/analog/CUserCorr.h"
#include "hw/analog/IMeasCtrl.h"

class IKelvoCtrl;

namespace AnaHw {

class CDummyNoise;

// Milliseconds of the tick counter, and a wait; the simulation's only clock.
class IDummyClock {
 public:
  virtual ~IDummyClock() = default;
  virtual std::uint32_t NowMs() = 0;
  virtual void SleepMs(std::uint32_t ms) = 0;
};

// The system tick counter.
class CSystemDummyClock final : public IDummyClock {
 public:
  std::uint32_t NowMs() override;
  void SleepMs(std::uint32_t ms) override;
};

}  // namespace AnaHw

class CDummyMeasCtrl : public IMeasCtrl {
 public:
  // What the dummy works with (borrowed); for each null member the dummy
  // has one of its own: a noise source, the system tick counter, a
  // downconverter controller (AnaHw::CreateKelvoCtrl).
  struct Env {
    AnaHw::CDummyNoise* noise = nullptr;
    AnaHw::IDummyClock* clock = nullptr;
    IKelvoCtrl* kelvo = nullptr;
  };

  // Point count of the transient data until a table row is set: the
  // mode's default count.
  static constexpr int kTrStartPoints = BrellModes::kModes[inst_TR].defaultPoints;
  static constexpr int kWtrPoints = kTrStartPoints;

  CDummyMeasCtrl();
  explicit CDummyMeasCtrl(Env env);
  ~CDummyMeasCtrl() override;
  CDummyMeasCtrl(const CDummyMeasCtrl&) = delete;
  CDummyMeasCtrl& operator=(const CDummyMeasCtrl&) = delete;

#include "hw/analog/CDummyMeasCtrl_decl.inc"
#include "hw/analog/common/ana_status.h"

 private:
  // The noise modes. Each has a row of constants (NoiseRow, in the source)
  // and its own state; the PN, AM and BB operations forward to the shared
  // members below with their mode.
  enum NoiseMode : int { kNoisePn, kNoiseAm, kNoiseBb, kNoiseModeCount };
  struct NoiseRow;
  static const NoiseRow kNoiseRows[kNoiseModeCount];
  struct NoiseState {
    // The sweep's range of the frequency grid.
    CTRCalcParam range;
    // The correlation count of the set-up, which smooths the curve.
    std::atomic<int> points{0};
  };
  struct TrSegment {
    int bandFlag = 0;
    int multiplier = 0;
    double lower = 0;
    double upper = 0;
  };

  std::wstring WaitTimeFile() const;
  // Index of the last point available of a sweep of count points.
  int ProgressIndex(int count);
  // A range refused by the grid keeps the mode's former one.
  HRESULT SetupNoiseSweep(NoiseMode mode, double start, double stop, long long corrCount);
  // The curve over the mode's range; writes exactly the range's size.
  HRESULT ReadNoiseTrace(NoiseMode mode, double* values);
  HRESULT NoisePointCount(NoiseMode mode, int* count);
  HRESULT NoiseCorrTableSize(NoiseMode mode, int* size);
  // E_FAIL, out untouched, when the range leaves the grid.
  HRESULT NoiseCorrRange(NoiseMode mode, double start, double stop, std::vector<double>* range);
  HRESULT NoiseCorrTable(NoiseMode mode, std::vector<double>* table);
  // The step response of n points, in transientOut_.
  const std::vector<double>& TransientResponse(int n);
  double Unit();
  void SetDuration(double ms);

  // Before the references to them.
  std::unique_ptr<AnaHw::CDummyNoise> ownNoise_;
  AnaHw::CSystemDummyClock systemClock_;
  std::unique_ptr<IKelvoCtrl> ownKelvo_;
  AnaHw::CDummyNoise& noise_;
  AnaHw::IDummyClock& clock_;
  IKelvoCtrl* kelvo_;

  std::wstring waitTimeFolder_;
  NoiseState noiseModes_[kNoiseModeCount];
  CUserCorr userCorr_{1001};

  double spCentre_ = 0;
  double spSpan_ = 0;
  std::atomic<int> spPoints_{0};
  std::atomic<int> fpPoints_{0};
  // The narrow data: kTrStartPoints until a table row says otherwise; with a
  // calculation range, the record's samples nearest to its times.
  int ntrFirst_ = 0;
  int ntrLast_ = kTrStartPoints - 1;
  int ntrRecordPoints_ = kTrStartPoints;
  double ntrRecordSpan_ = 0;
  std::vector<double> ntrCalcTimes_;
  // The wide data: the points of the wide table row.
  int wtrPoints_ = kWtrPoints;
  TrSegment trSegment_;
  bool trSegmentSet_ = false;
  double pllValues_[7] = {};
  std::uint32_t pllCounts_[3] = {};

  // Work areas of the transient response, kept to spare an allocation per
  // block.
  std::vector<double> transientIn_;
  std::vector<double> transientState_;
  std::vector<double> transientOut_;

  std::atomic<std::uint32_t> startTick_{0};
  std::atomic<std::uint32_t> durationMs_{0};
};
