/*
 * Plans a measurement that covers a wide frequency span with 1024-bin spectra taken at several
 * decimations. A build first picks the stages and their averages from the start and stop
 * frequencies, then lays points on a logarithmic grid and gives each the bins that fall between
 * its edges. Later steps patch the first and last points, choose each point's nearest bin and work
 * out the bin span each stage needs. The steps share points_ and stages_ and each relies on the
 * ones before it, so their order matters.
 */
#include "hw/analog/a21dsp/a3/CA3MeasUtil.h"

#include <algorithm>
#include <cmath>

namespace AnaHw {
namespace {

constexpr int kPositions = 10;
constexpr int kA3Decimations[kPositions] = {0, 3, 6, 9, 12, 15, 18, 20, 23, 26};
constexpr int kA31Decimations[kPositions] = {0, 4, 7, 10, 13, 16, 19, 21, 24, 27};
// The row is decade + 2 + fewer and the last stage's position is 9 minus the row, which is where
// each row holds its 1. Zeros mark positions that the row does not use.
constexpr int kAverages[8][kPositions] = {
    {0, 0, 64000, 32000, 16384, 2048, 256, 64, 8, 1}, {0, 64000, 32000, 16384, 2048, 256, 32, 8, 1, 0},
    {128000, 32000, 16384, 2048, 256, 32, 4, 1, 0, 0}, {32000, 8000, 4096, 512, 64, 8, 1, 0, 0, 0},
    {4000, 1000, 512, 64, 8, 1, 0, 0, 0, 0},          {500, 125, 64, 8, 1, 0, 0, 0, 0, 0},
    {125, 64, 8, 1, 0, 0, 0, 0, 0, 0},                {64, 8, 1, 0, 0, 0, 0, 0, 0, 0},
};
constexpr int kPointsPerDecade = 129;

}  // namespace

CA3MeasUtil::CA3MeasUtil(bool a31) : a31_(a31), fs_(a31 ? 250e6 : 100e6) { points_.reserve(kMaxPoints); }

// Bin 1 of a 100 MHz board at decimation 3 lies at 100e6 / 8 / 1024, about 12207 Hz; bin 512 is
// half the decimated rate.
double CA3MeasUtil::BinFrequency(int stage, int bin) const {
  return fs_ / std::ldexp(1.0, stages_[static_cast<size_t>(stage)].decimation) * bin / 1024;
}

// On false the contents are not a usable plan: points_ is empty, yet stageCount_ may already be
// set.
bool CA3MeasUtil::BuildPnDdfTable(double start, double stop, int fewer, int offset) {
  points_.clear();
  stageCount_ = 0;
  int decade = 0;
  if (!PlanStages(start, stop, fewer, decade) || !PlacePoints(start, stop, decade)) return false;
  AssignRanges();
  FillFirstPoint(start, stop);
  FindNearestBins();
  for (Point& point : points_) point.node = 0;
  if (offset != 0) ApplyOffset(offset);
  WidenStages();
  return true;
}

// The decade of start chooses the averages row and the last stage; stop
// the first stage.
bool CA3MeasUtil::PlanStages(double start, double stop, int fewer, int& decade) {
  if (!(start >= 0.01 && start <= 10000) || (fewer != 0 && fewer != 1)) return false;
  constexpr long kDecades[] = {10, 100, 1000, 10000, 100000, 1000000};
  // Comparing whole thousandths avoids testing values such as 0.01 for exact floating-point
  // equality.
  const auto milli = static_cast<long>(start * 1000 + 0.5);
  const long* found = std::find(std::begin(kDecades), std::end(kDecades), milli);
  if (found == std::end(kDecades)) return false;
  decade = static_cast<int>(found - std::begin(kDecades)) - 2;
  const int row = decade + 2 + fewer;
  // A start of 10 gives decade 1, so with fewer 0 the row is 3 and the last position 6; a stop of
  // 10 MHz gives first 0, hence seven stages. Setting fewer drops the coarsest stage and moves one
  // row down.
  const int last = 7 - decade - fewer;
  const auto whole = static_cast<long long>(stop);
  if (whole < 100000 || whole > 125000000) return false;
  const int first = whole < 1000000 ? 2 : whole < 10000000 ? 1 : 0;
  if ((decade == -2 && whole >= 1000000) || (decade == -1 && whole >= 10000000)) return false;
  stageCount_ = last - first + 1;
  if (stageCount_ < 1 || stageCount_ > kMaxStages) return false;
  for (int k = 0; k < stageCount_; ++k)
    stages_[static_cast<size_t>(k)] = {(a31_ ? kA31Decimations : kA3Decimations)[first + k], -1, -1,
                                       kAverages[row][first + k]};
  return true;
}

bool CA3MeasUtil::PlacePoints(double start, double stop, int decade) {
  // Both ends are counted and the result is rounded: 10 Hz to 10 MHz is six decades, 6 * 129 + 1 =
  // 775 points.
  const auto count = static_cast<int>(kPointsPerDecade * std::log10(stop / start) + 1.5);
  if (count < 1 || count > kMaxPoints) return false;
  points_.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    points_[static_cast<size_t>(i)].frequency = std::pow(10.0, decade + static_cast<double>(i) / kPointsPerDecade);
  return true;
}

// Each point's bins, from the coarsest stage that still holds it: the
// stage carries over from point to point and moves to a finer one once a
// point's upper edge passes 0.8 of the stage's band.
void CA3MeasUtil::AssignRanges() {
  int h = stageCount_ - 1;
  const double decade = std::log10(points_.front().frequency);
  double lower = std::pow(10.0, decade - 1.0 / (2 * kPointsPerDecade));
  for (size_t i = 0; i < points_.size(); ++i) {
    const double upper = std::pow(10.0, decade + (i + 0.5) / kPointsPerDecade);
    while (h >= 0) {
      const Stage& stage = stages_[static_cast<size_t>(h)];
      // k is half the decimated rate, so bins are k / 512 apart. At 100 MHz and decimation 18 that
      // is about 0.3725 Hz; the 10 Hz point spans 9.911 to 10.090, which holds bin 27 alone.
      const double k = fs_ / std::ldexp(1.0, stage.decimation) / 2;
      int first = static_cast<int>(std::ceil(512 * lower / k));
      // Bins stay within 3 to 509, which leaves room for the two extra bins that WidenStages adds
      // on either side.
      if (first <= 2) first = 3;
      int last = static_cast<int>(std::floor(512 * upper / k));
      if (last > 509) last = 509;
      if (last >= first) points_[i].ranges.push_back({h, first, last});
      // Without a break the same point also collects bins from the next finer stage, so it can
      // hold ranges of several stages. Once h falls to -1, later points get none.
      if (upper <= (stage.decimation == 0 ? k : 0.8 * k)) break;
      --h;
    }
    lower = upper;
  }
}

// A first point without bins borrows the nearer of the first used bin and
// the one below it; the last point sits exactly at stop.
void CA3MeasUtil::FillFirstPoint(double start, double stop) {
  Point& first = points_.front();
  if (first.ranges.empty()) {
    auto later = std::find_if(points_.begin() + 1, points_.end(), [](const Point& p) { return !p.ranges.empty(); });
    if (later != points_.end()) {
      Range& range = later->ranges.front();
      const int b = range.first;
      const double f = BinFrequency(range.stage, 1);
      const double target = std::log10(start);
      // Distance is compared on the log scale. Bin b is also kept when b - 1 would fall below 3;
      // it is then taken from the later point, unless it is that range's only bin and both share
      // it.
      const bool own = b - 1 <= 2 || std::fabs(std::log10(b * f) - target) < std::fabs(std::log10((b - 1) * f) - target);
      if (own) {
        first.ranges.push_back({range.stage, b, b});
        if (range.last > range.first) range.first = b + 1;
      } else {
        first.ranges.push_back({range.stage, b - 1, b - 1});
      }
    }
  }
  points_.back().frequency = stop;
}

void CA3MeasUtil::FindNearestBins() {
  for (Point& point : points_) {
    if (point.ranges.empty()) {
      point.nearestStage = point.nearestBin = -1;
      continue;
    }
    // Only the front range, the coarsest stage's, is searched; on a tie the lower bin wins.
    const Range& range = point.ranges.front();
    int best = range.first;
    for (int bin = range.first + 1; bin <= range.last; ++bin)
      if (std::fabs(BinFrequency(range.stage, bin) - point.frequency) <
          std::fabs(BinFrequency(range.stage, best) - point.frequency))
        best = bin;
    point.nearestStage = range.stage;
    point.nearestBin = best;
  }
}

// Shifts only the first point that rounds to 100 MHz. It runs before WidenStages so that the
// stage's span takes in the moved bins.
void CA3MeasUtil::ApplyOffset(int offset) {
  for (Point& point : points_) {
    if (static_cast<long long>(point.frequency + 0.5) != 100000000) continue;
    point.nearestBin += offset;
    if (point.ranges.size() == 1) {
      point.ranges.front().first += offset;
      point.ranges.front().last += offset;
    }
    return;
  }
}

void CA3MeasUtil::WidenStages() {
  for (const Point& point : points_) {
    for (const Range& range : point.ranges) {
      Stage& stage = stages_[static_cast<size_t>(range.stage)];
      stage.lowest = stage.lowest < 0 ? range.first : std::min(stage.lowest, range.first);
      stage.highest = std::max(stage.highest, range.last);
    }
  }
  for (int k = 0; k < stageCount_; ++k) {
    Stage& stage = stages_[static_cast<size_t>(k)];
    // A stage that no point uses keeps its -1 marks; widening would turn them into false limits.
    if (stage.lowest < 0) continue;
    stage.lowest -= 2;
    stage.highest += 2;
  }
}

}  // namespace AnaHw
