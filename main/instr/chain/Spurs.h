#pragma once
// The spur detector of the noise traces (PN, AM, BB) and of the AM DSP
// object. It smooths a whole trace, measures how far each point stands
// above the smoothed curve against the local spread, and replaces the
// points that stand out by more than a threshold by the smoothed curve,
// flagging them. The detection repeats on the corrected trace while it
// finds new spurs, at most ten passes.
//
// Settings: the smoothing span 2h + 1 (21), the threshold span 2t + 1
// (81), the threshold ratio (3: threshold = ratio x local spread), the
// minimum level a spur's power must exceed (-500) and the detector mode
// (0 normal; service modes: 1 the smoothed trace is output, 2 the squared
// deviations, 3 the spread is measured without the point itself).
//
// Thread: any (the object has no shared state).
#include <cstdint>
#include <vector>

class CSpurs {
 public:
  virtual ~CSpurs() = default;

  // h := n / 2 (at least 0); reads back as 2h + 1. A span of 1 (h = 0)
  // switches the detector off.
  void SetSmoothingSpan(int n);
  int GetSmoothingSpan() const { return 2 * m_nHalfSmoothing + 1; }
  // t := n / 2 (at least 0); reads back as 2t + 1.
  void SetThresholdSpan(int n);
  int GetThresholdSpan() const { return 2 * m_nHalfThreshold + 1; }
  void SetThresholdRatio(double ratio) { m_dRatio = ratio; }
  double GetThresholdRatio() const { return m_dRatio; }
  void SetMinLevel(double level) { m_dMinLevel = level; }
  double GetMinLevel() const { return m_dMinLevel; }
  void SetMode(int mode) { m_nMode = mode; }
  int GetMode() const { return m_nMode; }
  // Takes the spans, the ratio and the minimum level (not the mode).
  void CopySettings(const CSpurs& other);

  // Finds the spurs of y in place: flags (one per point) become 1 where a
  // spur was replaced. With minimum and maximum thresholds per point (both
  // non-empty) the threshold is clamped into them. With power set, each
  // run of adjacent flags keeps one flag, at its point of largest power
  // (the first of equal ones). Power, y and flags must have one element
  // per point (a broken invariant otherwise: nothing changes).
  void Detect(const std::vector<double>& power, std::vector<double>& y, std::vector<std::uint8_t>& flags,
              const std::vector<double>& minimum, const std::vector<double>& maximum, bool powerMode) const;
  // Detect without threshold limits.
  void DetectWithoutTables(const std::vector<double>& power, std::vector<double>& y, std::vector<std::uint8_t>& flags,
                           bool powerMode) const;

 private:
  // One pass over the trace; true when a new spur was found.
  bool DetectPass(const std::vector<double>& power, std::vector<double>& y, std::vector<std::uint8_t>& flags,
                  const std::vector<double>& minimum, const std::vector<double>& maximum,
                  std::vector<double>& smoothed, std::vector<double>& deviation) const;
  void Smooth(const std::vector<double>& y, std::vector<double>& smoothed) const;
  double Threshold(const std::vector<double>& deviation, const std::vector<double>& spreadSums, int k) const;

  int m_nHalfSmoothing = 10;
  int m_nHalfThreshold = 40;
  double m_dRatio = 3.0;
  double m_dMinLevel = -500.0;
  int m_nMode = 0;
};
