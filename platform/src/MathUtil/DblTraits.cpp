#include "MathUtil/DblTraits.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "stx/assert.h"

namespace MathUtil {
namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr int kMaxSig = std::numeric_limits<double>::digits10;

struct Precision {
  double res;
  int sig;
};

// The traits' values for a rounding call. A broken model is a programming
// error: it is reported and rounding goes on with the nearest valid values.
Precision CheckedPrecision(const CDblTraitsBase& t) {
  Precision p{t.GetRes(), t.GetSig()};
  if (!STX_VERIFY_MSG(p.res > 0, "GetRes() > 0")) p.res = CDblTraits::kMinRes;
  if (!STX_VERIFY_MSG(p.sig > 0, "GetSig() > 0")) p.sig = 1;
  if (!STX_VERIFY_MSG(p.sig <= kMaxSig, "GetSig() <= std::numeric_limits<double>::digits10")) p.sig = kMaxSig;
  return p;
}

// Unit of the p.sig-th significant digit of x, one decade more when the
// mantissa rounds up to one more digit, never below the resolution.
double StepAt(double x, const Precision& p) {
  if (x == 0 || !std::isfinite(x)) return p.res;
  const double a = std::fabs(x);
  // The nudge keeps exact powers of ten in their own decade; next to
  // DBL_MAX it would overflow, and there the plain value is used.
  const double nudged = a * (1 + kEps);
  const double decade = std::floor(std::log10(std::isfinite(nudged) ? nudged : a));
  double s = std::pow(10.0, decade - p.sig + 1);
  if (std::floor(std::log10((a / s) * (1 + kEps) + 0.5)) > p.sig - 1) s = 10 * s;
  return std::max(s, p.res);
}

int Direction(int direction) { return direction >= 1 ? 1 : (direction < 0 ? -1 : 0); }

// Edges of v's rounding interval (lo, hi] under f.
double LowEdge(const CDblTraitsBase& f, double v) {
  const RoundResult r = f.Round(v);
  return r.value - r.step / 2;
}
double HighEdge(const CDblTraitsBase& f, double v) {
  const RoundResult r = f.Round(v);
  return r.value + r.step / 2;
}

}  // namespace

double CDblTraitsBase::GetStep(double x) const { return StepAt(x, CheckedPrecision(*this)); }

RoundResult CDblTraitsBase::Round(double x) const {
  const Precision p = CheckedPrecision(*this);
  if (!std::isfinite(x)) return {x, p.res};
  const double q = StepAt(x, p);
  const double u = x / q;
  // Halves away from zero; within a relative epsilon below a half counts as
  // the half, so values that lost their last bit on the way still round up.
  const double k = u > 0 ? std::floor(u + kEps * u + 0.5) : -std::floor(0.5 - u - kEps * u);
  if (k == 0) return {0.0, q};  // never -0, which would print as "-0"
  return {k * q, q};
}

CDblTraits::CDblTraits() = default;

CDblTraits::CDblTraits(double res, int nSig) {
  SetResolution(res);
  SetSignificantDigits(nSig);
}

CDblTraits::CDblTraits(const CDblTraits& other)
    : CDblTraitsBase(), dRes_(other.GetRes()), nSig_(other.GetSig()) {}

CDblTraits::CDblTraits(const CDblTraitsBase& other) : dRes_(other.GetRes()), nSig_(other.GetSig()) {}

CDblTraits& CDblTraits::operator=(const CDblTraits& other) {
  dRes_ = other.GetRes();
  nSig_ = other.GetSig();
  return *this;
}

double CDblTraits::GetRes() const { return dRes_; }
int CDblTraits::GetSig() const { return nSig_; }

void CDblTraits::SetResolution(double res) {
  dRes_ = res < kMinRes ? kMinRes : res;
  if (!STX_VERIFY(dRes_ > 0)) dRes_ = kMinRes;  // only NaN gets here
}

void CDblTraits::SetSignificantDigits(int nSig) {
  if (!STX_VERIFY(nSig <= std::numeric_limits<double>::digits10)) nSig = kMaxSig;
  nSig_ = nSig <= 0 ? kMaxSig : nSig;
}

CDblTraits UnlimitedTraits() { return CDblTraits(std::numeric_limits<double>::min(), kMaxSig); }

CDblCompare::Interval CDblCompare::IntervalOf(double b) const {
  const RoundResult r = traits_.Round(b);
  return {r.value - r.step / 2, r.value + r.step / 2};
}

double NormRes(double x, double res, const CDblTraitsBase& t) {
  if (t.GetRes() < res) return CDblTraits(res, t.GetSig()).Round(x).value;
  return t.Round(x).value;
}

double NormSig(double x, int nSig, const CDblTraitsBase& t) {
  if (0 < nSig && nSig < t.GetSig()) return CDblTraits(t.GetRes(), nSig).Round(x).value;
  return t.Round(x).value;
}

bool CheckRound(double x, int nSig, const CDblTraitsBase& t) {
  const double y = CDblTraits(CDblTraits::kDefaultRes, nSig).Round(x).value;
  return DblEqualTo(t)(y, x);
}

double StepLin(double x, int direction, double step, const CDblTraitsBase& t) {
  const int n = t.GetSig();
  const double sg = x < 0 ? -1.0 : 1.0;
  const double ax = std::fabs(x);
  const int dir = x < 0 ? -Direction(direction) : Direction(direction);

  const double g = t.GetStep(ax);
  const double e = step < g ? g : CDblTraits(g, n).Round(step).value;

  // Index of the multiple: integer rounding at n digits. The edges of the
  // fine (resolution-free) interval decide whether x already is a multiple.
  const double u = ax / e;
  const CDblTraits integers(1, n);
  const double p = integers.Round(u).value;
  const double unit = integers.GetStep(p);
  const CDblTraits fine(0, n);
  double k = p;
  if (dir > 0) {
    k = u <= LowEdge(fine, p) ? p : p + unit;
  } else if (dir < 0) {
    k = HighEdge(fine, p) < u ? p : p - unit;
  } else if (LowEdge(fine, p + 0.5) < u) {
    k = p + unit;
  } else if (u <= LowEdge(fine, p - 0.5)) {
    k = p - unit;
  }
  return t.Round(k * sg * e).value;
}

double StepSig(double x, int direction, int nSig, const CDblTraitsBase& t) {
  CDblTraits digits(t);
  if (nSig < digits.GetSig()) digits.SetSignificantDigits(nSig);
  const double q1 = digits.GetStep(x);
  double y = StepLin(x, direction, q1, t);
  // Landing in a lower decade makes the digit unit finer: go on to the last
  // value with nSig digits there (1.0 down at two digits: 0.9 -> 0.99).
  const double l = digits.GetStep(y);
  const RoundResult q = CDblTraits().Round(q1);
  if (q.value - q.step / 2 >= l) y = x > 0 ? y + 9 * l : y - 9 * l;
  if (Direction(direction) < 0 && x < y) return x;
  return y;
}

double StepProp(double x, double percent, const CDblTraitsBase& t) {
  const double r = t.Round(x + std::fabs(x) * percent * 0.01).value;
  if (DblEqualTo(t)(x, r)) return StepSig(x, (percent > 0) - (percent < 0), t.GetSig(), t);
  return r;
}

namespace {

// Candidate of the 1-2-5 sequence: a multiple of the base, in the decade
// relative to the value's own.
struct Candidate {
  double multiple;
  int decadeShift;
};

// The candidate next to z (z scaled into the resolution's decade), compared
// through the candidates' fine rounding intervals.
Candidate Pick125(double z, double base, int dir, const CDblTraitsBase& fine) {
  if (dir > 0) {
    for (double c : {1.0, 2.0, 5.0})
      if (LowEdge(fine, c * base) >= z) return {c, 0};
    return {1.0, 1};
  }
  if (dir < 0) {
    for (double c : {5.0, 2.0, 1.0})
      if (HighEdge(fine, c * base) < z) return {c, 0};
    return {5.0, -1};
  }
  // Near: the midpoints 1.5, 3.5 and 7.5 themselves belong to the lower value.
  static constexpr struct {
    double threshold;
    Candidate pick;
  } kNear[] = {{7.5, {1.0, 1}}, {3.5, {5.0, 0}}, {1.5, {2.0, 0}}};
  for (const auto& row : kNear)
    if (HighEdge(fine, row.threshold * base) < z) return row.pick;
  return {1.0, 0};
}

}  // namespace

double Step125(double x, int direction, const CDblTraitsBase& t) {
  const double r = t.GetRes();
  const double ax = std::fabs(x);
  if (DblEqualTo(t)(ax, 0)) {
    const int d = Direction(direction);
    return d > 0 ? r : (d < 0 ? -r : 0.0);
  }
  const double sg = x < 0 ? -1.0 : 1.0;
  const int dir = x < 0 ? -Direction(direction) : Direction(direction);

  const RoundResult v = t.Round(ax);
  const double m = std::floor(std::log10(v.value + v.step / 2));
  const double w = std::floor(std::log10(r));
  const double z = ax / std::pow(10.0, m - w);
  // A resolution of 2 * 10^w would give 2, 4, 10, 20 ...; above its own
  // decade the sequence is based on 10^w instead.
  double base = r;
  if (DblEqualTo(CDblTraits(0, 5))(r / std::pow(10.0, w), 2) && m != w) base = std::pow(10.0, w);

  const Candidate c = Pick125(z, base, dir, CDblTraits(0, t.GetSig()));
  const double result = sg * (c.multiple * base) * std::pow(10.0, m + c.decadeShift - w);
  return std::fabs(result) < r ? 0.0 : result;
}

double ClampDouble(double x, double lo, double hi) {
  if (x < lo) return lo;
  if (x > hi) return hi;
  return x;
}

double ClampRound(double x, double lo, double hi, double res) { return NormRes(ClampDouble(x, lo, hi), res); }

}  // namespace MathUtil
