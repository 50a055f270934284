#pragma once
// One sweep axis: start, stop, point count and log or linear spacing, and
// the X value of every point. Every mode's stimulus derives from
// CStimulus.
//
// Values are clamped into [minimum, maximum] and rounded to the resolution
// (13 significant digits); the centre moves on a grid of half the
// resolution and the span on a grid of the resolution unless a subclass
// sets other steps. Point values are recomputed after every change: the
// first is start, the last stop, log spacing in equal ratios, linear
// spacing in equal steps with an exact 0 where a linear axis crosses zero.
//
// Thread: the UI thread.
#include <vector>

class IStimulus {
 public:
  virtual ~IStimulus() = default;
  // capacity: the most points the axis will have (memory is reserved).
  virtual void Init(int capacity, double min, double max, double resolution, bool log) = 0;
  virtual void SetStart(double x) = 0;
  virtual void SetStop(double x) = 0;
  virtual void SetCenter(double x) = 0;
  virtual void SetSpan(double x) = 0;
  virtual void SetPoints(int n) = 0;
  virtual void SetLog(bool on) = 0;
  virtual double GetStart() const = 0;
  virtual double GetStop() const = 0;
  virtual double GetCenter() const = 0;
  virtual double GetSpan() const = 0;
  virtual int GetPoints() const = 0;
  virtual bool IsLog() const = 0;
  virtual const std::vector<double>& GetPointValues() const = 0;
};

// An axis whose points its owner computes from a grid or a table: start
// and stop are kept, centre and span follow from them, and the point count
// and spacing are not set from outside.
class CListStimulus : public IStimulus {
 public:
  void SetPoints(int) override {}
  void SetLog(bool) override {}
  double GetStart() const override { return m_start; }
  double GetStop() const override { return m_stop; }
  double GetCenter() const override { return (m_start + m_stop) / 2; }
  double GetSpan() const override { return m_stop - m_start; }
  int GetPoints() const override { return static_cast<int>(m_values.size()); }
  bool IsLog() const override { return m_bLog; }
  const std::vector<double>& GetPointValues() const override { return m_values; }

 protected:
  CListStimulus(double start, double stop, bool log) : m_start(start), m_stop(stop), m_bLog(log) {}

  double m_start;
  double m_stop;
  std::vector<double> m_values;

 private:
  bool m_bLog;
};

class CStimulus : public IStimulus {
 public:
  CStimulus();

  void Init(int capacity, double min, double max, double resolution, bool log) override;
  // A start above the stop moves the stop along, and the reverse.
  void SetStart(double x) override;
  void SetStop(double x) override;
  void SetCenter(double x) override;
  void SetSpan(double x) override;
  // n must be positive.
  void SetPoints(int n) override;
  // Log spacing needs a positive minimum.
  void SetLog(bool on) override;
  double GetStart() const override { return m_start; }
  double GetStop() const override { return m_stop; }
  double GetCenter() const override { return (m_start + m_stop) / 2; }
  double GetSpan() const override { return m_stop - m_start; }
  int GetPoints() const override { return m_points; }
  bool IsLog() const override { return m_log; }
  const std::vector<double>& GetPointValues() const override { return m_values; }

 protected:
  // The centre grid and the span resolution (Init sets resolution / 2 and
  // resolution).
  double m_centerStep = 0;
  double m_spanResolution = 0;

 private:
  double Round(double x) const;
  // x clamped into the range and snapped down to the centre grid.
  double SnapCenter(double x) const;
  void ApplyCenterSpan(double center, double span);
  void Recompute();

  int m_points = 2;
  bool m_log = false;
  double m_start = 0;
  double m_stop = 0;
  std::vector<double> m_values;
  double m_min;
  double m_max;
  double m_resolution = 0;
};
