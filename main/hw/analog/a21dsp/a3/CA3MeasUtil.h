#pragma once
// CA3MeasUtil: the PN DDF table of the A3 board. A phase-noise
// measurement runs a 1024-point FFT at a ladder of decimated rates
// (stages) at once; each point of the logarithmic offset axis (129 per
// decade) takes its value from ranges of FFT bins of one stage. The table
// says which stages run, how often each is averaged, which bins each point
// uses, and each point's nearest bin.
//
// The tables are made at construction (8 stages, 2048 points); only the
// points' range lists allocate during a build.
//
// Thread: the thread that runs the DSP command.
#include <array>
#include <cstddef>
#include <vector>

namespace AnaHw {

class CA3MeasUtil {
 public:
  static constexpr int kMaxStages = 8;
  static constexpr int kMaxPoints = 2048;

  struct Stage {
    int decimation = 0;  // the rate is fs / 2^decimation
    int lowest = -1;     // bins the stage's ranges use, widened by 2
    int highest = -1;
    int averages = 0;
  };
  struct Range {
    int stage = 0;
    int first = 0;
    int last = 0;
  };
  struct Point {
    double frequency = 0;
    std::vector<Range> ranges;
    int node = 0;
    int nearestStage = -1;
    int nearestBin = -1;
  };

  // a31: the board's generation (its sample rate and stage exponents).
  explicit CA3MeasUtil(bool a31);

  // start: 0.01, 0.1, 1, 10, 100 or 1000 Hz; stop: 100 kHz to 125 MHz
  // (below 1 MHz from 0.01 Hz, below 10 MHz from 0.1 Hz); fewer 0 or 1
  // drops the last stage; offset moves the nearest bin of the point at
  // 100 MHz. False when an argument is outside these.
  bool BuildPnDdfTable(double start, double stop, int fewer, int offset);

  double Fs() const { return fs_; }
  int StageCount() const { return stageCount_; }
  const Stage& StageAt(int i) const { return stages_[static_cast<std::size_t>(i)]; }
  int PointCount() const { return static_cast<int>(points_.size()); }
  const Point& PointAt(int i) const { return points_[static_cast<std::size_t>(i)]; }
  // The frequency of a stage's bin.
  double BinFrequency(int stage, int bin) const;

 private:
  bool PlanStages(double start, double stop, int fewer, int& decade);
  bool PlacePoints(double start, double stop, int decade);
  void AssignRanges();
  void FillFirstPoint(double start, double stop);
  void FindNearestBins();
  void ApplyOffset(int offset);
  void WidenStages();

  bool a31_;
  double fs_;
  std::array<Stage, kMaxStages> stages_{};
  int stageCount_ = 0;
  std::vector<Point> points_;
};

}  // namespace AnaHw
