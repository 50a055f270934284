#pragma once
// The limit test of an instrument: per trace an upper and a lower limit
// line made of straight segments, the limits interpolated onto the trace's
// X values, and the result of the last evaluation point by point and for
// the whole trace.
//
// 9.9e37 stands for no upper limit and -9.9e37 for no lower limit; segment
// values are clamped to that range. Comparisons allow half a rounding step
// (13 significant digits): a value equal to a limit passes.
//
// Broken arguments are reported (stx/assert.h) with the texts the
// functions name, and the call does nothing.
//
// Thread: the UI thread.
#include <vector>

// A limit line's segments: four numbers each (start X, start Y, stop X,
// stop Y), at most 100 of them in the tables clients and files fill.
inline constexpr int kLimitSegmentValues = 4;
inline constexpr int kMaxLimitSegments = 100;

class CTraceLimit {
 public:
  // The segment from (x1, y1) to (x2, y2). Lists of segments travel flat,
  // four numbers per segment in the order x1, y1, x2, y2.
  struct Segment {
    double x1 = 0;
    double x2 = 0;
    double y1 = 0;
    double y2 = 0;
  };

  static constexpr double kNoLimit = 9.9e37;

  // The list's length must be a multiple of 4; an empty list clears.
  void SetUpperSegments(const std::vector<double>& flat);
  void SetLowerSegments(const std::vector<double>& flat);
  std::vector<double> GetUpperSegments() const { return Flat(m_upper); }
  std::vector<double> GetLowerSegments() const { return Flat(m_lower); }
  // Cuts the table to n segments or adds segments of four zeros.
  void SetUpperSegmentCount(int n);
  void SetLowerSegmentCount(int n);
  int GetUpperSegmentCount() const { return static_cast<int>(m_upper.size()); }
  int GetLowerSegmentCount() const { return static_cast<int>(m_lower.size()); }

  // The trace's X values and whether the X axis is logarithmic; nothing
  // happens when both are as stored.
  void SetStimulus(const std::vector<double>& x, bool logX);
  const std::vector<double>& GetStimulus() const { return m_vStim; }
  const std::vector<double>& GetUpperLimit() const { return m_vUpperLimit; }
  const std::vector<double>& GetLowerLimit() const { return m_vLowerLimit; }
  // Replace the interpolated limit by a line of one value per stimulus
  // point, taken as given (no clamping); the segments stay, and the line
  // holds until the segments or the stimulus change. A line of another
  // length changes nothing and answers false.
  bool SetUpperLine(const std::vector<double>& line);
  bool SetLowerLine(const std::vector<double>& line);
  // Per point: 0 passed, +1 above the upper limit, -1 below the lower.
  const std::vector<double>& GetPointResults() const { return m_results; }

  // Tests point `point` of a sweep against the limits; point 0 starts a
  // new evaluation. Nothing while disabled.
  void TestPoint(int point, double y);
  // Every point result 0 and the trace passing.
  void ResetPass();
  bool IsPass() const;

  // Switching the test off clears its result.
  void SetEnable(bool on);
  bool IsEnable() const { return m_bEnabled; }
  void SetShowLine(bool on) { m_bShowLine = on; }
  bool IsShowLine() const { return m_bShowLine; }

 private:
  static std::vector<double> Flat(const std::vector<Segment>& segments);
  static bool SetSegments(std::vector<Segment>& table, const std::vector<double>& flat);
  static bool SetCount(std::vector<Segment>& table, int n);
  // Fills the limits from the segments, then ResetPass.
  void Interpolate();

  bool m_bEnabled = false;
  std::vector<double> m_vStim;
  std::vector<double> m_results;
  bool m_bPass = true;
  bool m_bLogX = false;
  std::vector<Segment> m_upper;
  std::vector<Segment> m_lower;
  std::vector<double> m_vUpperLimit;
  std::vector<double> m_vLowerLimit;
  bool m_bShowLine = true;
};

// The limit records of every trace of an instrument, and the latch that
// lets a result be reported once per sweep.
class CLimitMgr {
 public:
  explicit CLimitMgr(int traces);

  int GetTraceCount() const { return static_cast<int>(m_traces.size()); }
  // A bad trace is reported and throws std::out_of_range.
  CTraceLimit& GetTrace(int trace);
  // Every enabled record passes.
  bool IsAllPass() const;
  bool IsAnyEnabled() const;
  // True once per sweep: when nothing was reported since the latch was
  // cleared, a test is enabled and the result (of every trace for a
  // negative trace) equals pass. A true answer sets the latch.
  bool CheckResultOnce(bool pass, int trace);
  // The instrument clears the latch when a sweep starts and sets it when
  // the sweep ends or is aborted.
  void SetReported(bool reported) { m_bReported = reported; }
  bool IsReported() const { return m_bReported; }

 private:
  std::vector<CTraceLimit> m_traces;
  bool m_bReported = true;
};
