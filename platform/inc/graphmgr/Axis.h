#pragma once
// Axes of a graph: the mapping of one direction's values (stimulus on X,
// response on Y) to fractions of the grid and back, the rounding step that
// suits the range, grid lines and the scale text of the title line.
//
// Three kinds: linear, logarithmic and divided (a linear axis described by
// a number of divisions, a per-division value, a reference position and a
// reference level: the usual response scale). Every value an axis hands out
// is rounded to its step, so labels and read-outs never show more digits
// than the range justifies. A range always has min < max; a refused range
// leaves the axis as it was. UI thread only.
#include <memory>
#include <string>
#include <vector>

#include "graphmgr/ValueLimits.h"

namespace MathUtil {
class CDblTraits;
}

namespace GraphUtil {

class CAxis {
 public:
  virtual ~CAxis();
  CAxis(const CAxis&) = delete;
  CAxis& operator=(const CAxis&) = delete;

  virtual void SetRange(double dMin, double dMax);
  // Fraction of the range at a value (0 at min, 1 at max) and back.
  virtual double ToRatio(double x) const = 0;
  virtual double FromRatio(double t) const = 0;
  // Fractions of the grid lines inside the range.
  virtual void GetGridLines(std::vector<double>& lines) const = 0;
  virtual std::string GetScaleText(const std::string& refUnit, const std::string& divUnit) const = 0;
  // A range that shows [lo, hi] with room around it.
  virtual void SetAutoRange(double lo, double hi) = 0;
  // Moves the range so that value x lies at fraction t (mouse drags).
  virtual void MoveTo(double t, double x) = 0;
  virtual void SetInvalid(bool bInvalid) { m_bInvalid = bInvalid; }
  virtual bool IsInvalid() const { return m_bInvalid; }
  virtual void UpdateStep();

  // x rounded to the step, then its fraction, held within -100 .. 100 so
  // that pixel arithmetic stays bounded.
  double GetRatio(double x) const;
  // The value at fraction t, rounded to the step.
  double GetValueAt(double t) const;
  double ClampToRange(double x) const;
  // Takes over maxAbs, resolution and digits, then the range through this
  // axis' own SetRange rules.
  void CopyFrom(const CAxis& other);

  double GetMin() const { return m_dMin; }
  double GetMax() const { return m_dMax; }
  double GetStep() const { return m_dStep; }
  double GetMaxAbs() const { return m_dMaxAbs; }
  void SetMaxAbs(double maxAbs) { m_dMaxAbs = maxAbs; }
  void SetResolution(double res);
  const MathUtil::CDblTraits& GetTraits() const { return *m_pTraits; }

  // The bounds of this axis' values: every range is held within them.
  const ValueLimits& GetValueLimits() const { return m_limits; }

 protected:
  explicit CAxis(ValueLimits limits);
  // Stores the range and updates the step; false (nothing changed) for
  // min >= max.
  bool StoreRange(double dMin, double dMax);

  double m_dMin = 0;
  double m_dMax = 1;
  double m_dMaxAbs = 1e18;
  double m_dStep = 0;
  std::unique_ptr<MathUtil::CDblTraits> m_pTraits;
  bool m_bInvalid = false;
  ValueLimits m_limits;
};

class CLinAxis : public CAxis {
 public:
  explicit CLinAxis(ValueLimits limits = {});
  double ToRatio(double x) const override;
  double FromRatio(double t) const override;
  void GetGridLines(std::vector<double>& lines) const override;
  std::string GetScaleText(const std::string& refUnit, const std::string& divUnit) const override;
  void SetAutoRange(double lo, double hi) override;
  void MoveTo(double t, double x) override;
  // The division step: the 1-2-5 value nearest a tenth of the range.
  virtual double GetDivStep() const;
  // GetDivStep rounded to the step, never below it.
  double GetRoundedStep() const;
};

class CLogAxis : public CAxis {
 public:
  explicit CLogAxis(ValueLimits limits = {});
  // A range reaching to 0 or below becomes positive: max at most 0 is
  // 1e-13, and then min at most 0 is 1e-5 max.
  void SetRange(double dMin, double dMax) override;
  double ToRatio(double x) const override;
  double FromRatio(double t) const override;
  // Decade lines 1..9 x 10^k (only the first of each decade beyond 10
  // decades); linear lines when the range spans less than a decade.
  void GetGridLines(std::vector<double>& lines) const override;
  std::string GetScaleText(const std::string& refUnit, const std::string& divUnit) const override;
  void SetAutoRange(double lo, double hi) override;
  void MoveTo(double t, double x) override;
  // x lies within the range at 13 significant digits.
  bool IsInRange(double x) const;
};

class CDivAxis : public CLinAxis {
 public:
  static constexpr int kMinDivisions = 4;
  static constexpr int kMaxDivisions = 30;

  explicit CDivAxis(ValueLimits limits = {});
  // Never less than one rounding step per division: a narrower range is
  // widened around its rounded centre.
  void SetRange(double dMin, double dMax) override;
  void GetGridLines(std::vector<double>& lines) const override;
  std::string GetScaleText(const std::string& refUnit, const std::string& divUnit) const override;
  // The middle of the data on the middle of the grid, the reference level
  // a whole number of per-division values.
  void SetAutoRange(double lo, double hi) override;
  // Moves the reference level by whole per-division values.
  void MoveTo(double t, double x) override;
  void UpdateStep() override;
  double GetDivStep() const override;

  // The value at the reference position, rounded to the step.
  double GetRefLevel() const;
  void SetRefLevel(double v);
  void SetPerDiv(double p);
  // The reference value stays; its line moves. Held within 0 .. divisions.
  void SetRefPos(double pos);
  double GetRefPos() const { return m_dRefPos; }
  // Changes the count in pairs, a division added or removed at each end,
  // within 4 .. 30; the reference level keeps its value.
  void SetDivisions(int n);
  void AddDivisionPairs(int k);
  int GetDivisions() const { return m_nDivisions; }

 private:
  double RawRefLevel() const;

  double m_dRefPos = 5.0;
  int m_nDivisions = 10;
};

// Axis labels. nSig > 0 asks for exactly nSig significant digits, nSig < 0
// for at most -nSig with trailing zeros dropped. Values are written in
// engineering notation with the SI prefixes from yocto to yotta (micro as
// the code page's micro sign), without a space, followed by "*" when
// rounding to the digits changed the value; beyond them with "e" and the
// exponent.
// An invalid axis shows asterisks.
std::string FormatAxisValue(double v, int nSig);
std::string FormatAxisValueOrStars(bool bInvalid, double v, int nSig);
std::string FormatAxisLabel(bool bInvalid, double v, bool bSigned, int nSig);
// The engineering text alone (digits as NumToEng, sign mode 0 "+", 2 none).
std::string FormatEngLarge(double v, int digits, int signMode);

}  // namespace GraphUtil
