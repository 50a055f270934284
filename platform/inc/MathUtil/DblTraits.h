#pragma once
// Precision model of the instrument's real values and what is built on it:
// rounding (halves away from zero), comparison within a rounding interval and
// the stepping rules of the front-panel step keys and knob.
//
// A value is described by a resolution (the smallest step it can take) and a
// number of significant digits (1..15, 15 being what a double holds). Every
// function here is pure and reentrant; call them from any thread.

namespace MathUtil {

// Step directions. Any value >= 1 counts as up, any negative value as down.
inline constexpr int STEP_UP = 1;
inline constexpr int STEP_DOWN = -1;
inline constexpr int STEP_NEAR = 0;

// A rounded value and the step it was rounded to.
struct RoundResult {
  double value;
  double step;
};

// Interface of a precision model. Implementations keep GetRes() > 0 and
// 1 <= GetSig() <= 15; GetStep and Round report a broken one as an assertion
// and go on with the nearest valid values.
class CDblTraitsBase {
 public:
  virtual ~CDblTraitsBase() = default;
  virtual double GetRes() const = 0;
  virtual int GetSig() const = 0;

  // Rounding step at x: the unit of the last significant digit of x (one
  // decade more when rounding carries into a new digit, so 999.5 at three
  // digits has step 10), never below the resolution. 0, infinities and NaN
  // give the resolution.
  double GetStep(double x) const;

  // x rounded to a multiple of GetStep(x), halves away from zero; a value
  // within a relative epsilon below a half counts as the half. A value that
  // rounds to zero gives +0; infinities and NaN come back unchanged.
  RoundResult Round(double x) const;

 protected:
  CDblTraitsBase() = default;
  CDblTraitsBase(const CDblTraitsBase&) = default;
  CDblTraitsBase& operator=(const CDblTraitsBase&) = default;
};

// The precision model in use everywhere: by default 13 significant digits
// and a resolution of 1e-18.
class CDblTraits : public CDblTraitsBase {
 public:
  // Floor of every resolution; smaller, zero and negative ones are raised to it.
  static constexpr double kMinRes = 1e-306;
  static constexpr int kDefaultSig = 13;
  static constexpr double kDefaultRes = 1e-18;

  CDblTraits();
  // nSig <= 0 means 15; nSig > 15 is a programming error (reported, 15 used).
  explicit CDblTraits(double res, int nSig = kDefaultSig);
  // Copies take both values through the source's getters.
  CDblTraits(const CDblTraits& other);
  explicit CDblTraits(const CDblTraitsBase& other);
  CDblTraits& operator=(const CDblTraits& other);

  double GetRes() const override;
  int GetSig() const override;

  void SetResolution(double res);
  // n <= 0 stores 15; n > 15 is a programming error (reported, 15 stored).
  void SetSignificantDigits(int nSig);

 private:
  double dRes_ = kDefaultRes;
  int nSig_ = kDefaultSig;
};

// Traits that keep every digit: 15 significant digits, resolution 1e-306.
CDblTraits UnlimitedTraits();

// Tolerant comparison: a is compared with the rounding interval of b under
// the traits, (v - q/2, v + q/2] with {v, q} = Round(b). The functors copy
// the traits' values when built.
class CDblCompare {
 public:
  explicit CDblCompare(const CDblTraitsBase& traits = CDblTraits()) : traits_(traits) {}

 protected:
  struct Interval {
    double lo;  // open edge
    double hi;  // closed edge
  };
  Interval IntervalOf(double b) const;

 private:
  CDblTraits traits_;
};

struct DblEqualTo : CDblCompare {
  using CDblCompare::CDblCompare;
  bool operator()(double a, double b) const {
    const Interval i = IntervalOf(b);
    return i.lo < a && a <= i.hi;
  }
};
struct DblNotEqualTo : CDblCompare {
  using CDblCompare::CDblCompare;
  bool operator()(double a, double b) const {
    const Interval i = IntervalOf(b);
    return !(i.lo < a && a <= i.hi);
  }
};
struct DblLess : CDblCompare {
  using CDblCompare::CDblCompare;
  bool operator()(double a, double b) const { return a <= IntervalOf(b).lo; }
};
struct DblLessEqual : CDblCompare {
  using CDblCompare::CDblCompare;
  bool operator()(double a, double b) const { return a <= IntervalOf(b).hi; }
};
struct DblGreater : CDblCompare {
  using CDblCompare::CDblCompare;
  bool operator()(double a, double b) const { return a > IntervalOf(b).hi; }
};
struct DblGreaterEqual : CDblCompare {
  using CDblCompare::CDblCompare;
  bool operator()(double a, double b) const { return a > IntervalOf(b).lo; }
};

// x rounded with a resolution of at least res (t's digits kept).
double NormRes(double x, double res, const CDblTraitsBase& t = CDblTraits());
// x rounded to at most nSig significant digits (nSig <= 0: t's digits).
double NormSig(double x, int nSig, const CDblTraitsBase& t = CDblTraits());
// True when x already has at most nSig significant digits (nSig <= 0: 15);
// t's resolution only widens the tolerance.
bool CheckRound(double x, int nSig, const CDblTraitsBase& t = CDblTraits());

// Next multiple of step in the direction (near: the nearest multiple, halves
// away from zero). A value within half a unit of t's last digit of a
// multiple counts as that multiple. A step below t's step at x is raised.
double StepLin(double x, int direction, double step, const CDblTraitsBase& t = CDblTraits());
// x moved by one unit of its nSig-th significant digit (nSig <= 0: 15);
// crossing into a lower decade keeps the digit count (1.0 down at two
// digits gives 0.99).
double StepSig(double x, int direction, int nSig, const CDblTraitsBase& t = CDblTraits());
// x moved by percent of |x|, rounded with t; when that does not change x,
// one StepSig at t's digits in the sign's direction instead.
double StepProp(double x, double percent, const CDblTraitsBase& t = CDblTraits());
// Next value of the 1-2-5 sequence based on t's resolution (a resolution of
// 3 gives 3, 6, 15, 30 ...). Values below the resolution step to +-res or 0.
double Step125(double x, int direction, const CDblTraitsBase& t = CDblTraits());

// lo when x < lo, hi when x > hi, else x.
double ClampDouble(double x, double lo, double hi);
// x clamped to [lo, hi], then rounded to a resolution of at least res.
double ClampRound(double x, double lo, double hi, double res);

}  // namespace MathUtil
