/*
 * Works out the frequency window, bandwidth and centre grid of the TR measurement for wide band
 * rows, for a shifted or mirrored view of them, for the downconverter and for the narrow band.
 * Setters store a request and run Update, which derives the decimation exponent, width, step and
 * centre in effect from the whole state, so the order of calls matters only where Update
 * overwrites a request with its limited value. The offset class keeps no window of its own: it
 * converts frequencies and passes them to the inner wide-band object.
 */
#include "hw/analog/TrParam.h"

#include <algorithm>
#include <cmath>

#include "stx/assert.h"

namespace {

// The IF bandwidth of one division of the wide band, and the grids of its
// window centre.
constexpr double kWideBandwidth = 27.5e6;
constexpr double kWideGridStep = 15.625e6;
constexpr double kWideGridOrigin = 3.125e7;
constexpr double kWideIfPerDivision = 25e6;
// Preset: the row that reaches 1.2 GHz.
constexpr double kWidePresetUpper = 1.2e9;

// The downconverter's band plan.
constexpr double kDconvFineStep = 5e7;
constexpr double kDconvCoarseStep = 1.5e8;
constexpr double kDconvCoarseFrom = 1.085e10;
constexpr double kDconvInvertedBelow = 3.85e9;
constexpr double kDconvPresetLower = 3e9;

// The narrow target and reference limits.
constexpr double kNarrowLowestTarget = BrellConst::kTrNarrowTargetFreqRec.minimum;
constexpr double kNarrowLowestReference = BrellConst::kTrNarrowLowFreq;
constexpr double kNarrowHighestReference = 7.0128e9;
constexpr double kNarrowWideRangesFrom = 2e8;
constexpr double kNarrowInvertedAbove = 5e9;

// The grid value nearest to c, moved by a step to stay inside [lo, hi].
double OnGrid(double c, double origin, double step, double lo, double hi) {
  // One step of correction is enough only while c lies inside [lo, hi] and that range is at least
  // a step wide. With origin 31.25 MHz and step 15.625 MHz, 50 MHz gives 46.875 MHz.
  double v = origin + step * std::round((c - origin) / step);
  if (v < lo)
    v += step;
  else if (v > hi)
    v -= step;
  return v;
}

}  // namespace

namespace MeasTRCtrl {

// Gives the k for which base / 2^k is nearest to x on a logarithmic scale. Base 27.5 MHz and x 10
// MHz: log2(2.75) is 1.46, so k is 1 and the width 13.75 MHz. Limiting x first keeps zero or
// negative requests out of the logarithm; they end at kmax.
int TrDecimationExponent(double x, double base, int kmin, int kmax) {
  const double lowest = std::ldexp(base, -kmax);
  const double w = std::clamp(x, std::min(lowest, base), base);
  const double k = std::clamp(std::log2(base / w), static_cast<double>(kmin), static_cast<double>(kmax));
  return static_cast<int>(k + 0.5);
}

// ---- CWTRParam ------------------------------------------------------------------------------

CWTRParam::CWTRParam() { Preset(); }

void CWTRParam::Preset() {
  m_kmin = 0;
  m_kmax = 6;
  m_row = m_table.GetLastRow();
  for (int i = 0; i <= m_table.GetLastRow(); ++i) {
    if (m_table.GetRow(i).upper >= kWidePresetUpper) {
      m_row = i;
      break;
    }
  }
  m_center = (Row().upper + Row().lower) / 2;
  m_centerInEffect = m_center;
  m_widthRequest = GetSpan();
  Update();
}

// The row's division scales width, step and grid origin alike: division 2 with k 1 gives a width
// of 27.5 MHz and a step of 15.625 MHz. m_widthRequest stays as asked, so another row or limit
// starts from it again.
void CWTRParam::Update() {
  const int n = Row().division;
  m_k = TrDecimationExponent(m_widthRequest / n, kWideBandwidth, m_kmin, m_kmax);
  m_width = std::ldexp(n * kWideBandwidth, -m_k);
  // The limited centre replaces the request, so a centre pulled in by a narrower row does not
  // return when a wider row is selected.
  m_center = std::clamp(m_center, Row().lower, Row().upper);
  m_step = std::ldexp(n * kWideGridStep, -m_k);
  m_centerInEffect = OnGrid(m_center, n * kWideGridOrigin, m_step, Row().lower, Row().upper);
}

// Takes the first row that reaches f, or the last row when none does; this relies on rows in
// ascending order.
void CWTRParam::SelectMaxFrequency(double f) {
  m_row = m_table.GetLastRow();
  for (int i = 0; i <= m_table.GetLastRow(); ++i) {
    if (m_table.GetRow(i).upper >= f) {
      m_row = i;
      break;
    }
  }
  Update();
}

// The mirror of SelectMaxFrequency: searching downwards finds the highest row that starts at or
// below f, with row 0 as the fallback.
void CWTRParam::SelectMinFrequency(double f) {
  m_row = 0;
  for (int i = m_table.GetLastRow(); i >= 0; --i) {
    if (m_table.GetRow(i).lower <= f) {
      m_row = i;
      break;
    }
  }
  Update();
}

void CWTRParam::SetVideoCenter(double f) {
  m_center = f;
  Update();
}

void CWTRParam::SetVideoWidth(double f) {
  m_widthRequest = f;
  Update();
}

double CWTRParam::GetVideoCenterIf() { return m_center - Row().division * kWideIfPerDivision; }
double CWTRParam::GetVideoCenterInEffectIf() { return m_centerInEffect - Row().division * kWideIfPerDivision; }

void CWTRParam::GetSegment(int& bandFlag, int& division, double& lower, double& upper) {
  bandFlag = Row().bandFlag;
  division = Row().division;
  lower = Row().lower;
  upper = Row().upper;
}

double CWTRParam::NeighbourMax(bool up) {
  return m_table.GetRow(up ? std::min(m_row + 1, m_table.GetLastRow()) : std::max(m_row - 1, 0)).upper;
}

double CWTRParam::NeighbourMin(bool up) {
  return m_table.GetRow(up ? std::min(m_row + 1, m_table.GetLastRow()) : std::max(m_row - 1, 0)).lower;
}

void CWTRParam::SetDecimationLimits(int kmin, int kmax) {
  m_kmin = kmin;
  m_kmax = kmax;
  Update();
}

void CWTRParam::LimitRows(double f) {
  // Limit first, select second: the search runs up to the new last row, so m_row ends inside the
  // shortened table.
  m_table.LimitToFrequency(f);
  SelectMaxFrequency(GetMaxFrequency());
}

// ---- CWTRParamOffset ----------------------------------------------------------------------

CWTRParamOffset::CWTRParamOffset(double upperLimit) : m_upper(upperLimit), m_upperLimit(upperLimit) {}

void CWTRParamOffset::Preset() {
  m_lower = 2e7;
  m_upper = m_upperLimit;
  m_offset = 3e9;
  m_inverted = false;
  m_enabled = false;
  m_inner.Preset();
}

double CWTRParamOffset::ToInner(double f, bool clamp) {
  if (!m_enabled) return m_inner.ToInner(f, clamp);
  if (clamp) f = std::clamp(f, m_lower, m_upper);
  // Inversion reverses the frequency order: with an offset of 3 GHz, 2.4 GHz maps to 600 MHz and
  // 2.6 GHz to 400 MHz. The methods below therefore exchange minimum and maximum when Swapped()
  // holds.
  return m_inverted ? m_offset - f : f - m_offset;
}

double CWTRParamOffset::FromInner(double f) {
  if (!m_enabled) return m_inner.FromInner(f);
  return m_inverted ? m_offset - f : f + m_offset;
}

void CWTRParamOffset::SelectMaxFrequency(double f) {
  if (Swapped())
    m_inner.SelectMinFrequency(ToInner(f, true));
  else
    m_inner.SelectMaxFrequency(ToInner(f, true));
}

void CWTRParamOffset::SelectMinFrequency(double f) {
  if (Swapped())
    m_inner.SelectMaxFrequency(ToInner(f, true));
  else
    m_inner.SelectMinFrequency(ToInner(f, true));
}

void CWTRParamOffset::SetVideoCenter(double f) { m_inner.SetVideoCenter(ToInner(f, true)); }

double CWTRParamOffset::GetMaxFrequency() {
  return FromInner(Swapped() ? m_inner.GetMinFrequency() : m_inner.GetMaxFrequency());
}

double CWTRParamOffset::GetMinFrequency() {
  return FromInner(Swapped() ? m_inner.GetMaxFrequency() : m_inner.GetMinFrequency());
}

double CWTRParamOffset::NeighbourMax(bool up) {
  // In a mirrored view the next row up is the inner row below, hence both the other edge and the
  // negated direction.
  return FromInner(Swapped() ? m_inner.NeighbourMin(!up) : m_inner.NeighbourMax(up));
}

double CWTRParamOffset::NeighbourMin(bool up) {
  return FromInner(Swapped() ? m_inner.NeighbourMax(!up) : m_inner.NeighbourMin(up));
}

void CWTRParamOffset::SetUdcOffset(double offset, bool on, bool inverted) {
  if (!m_enabled && !on) return;
  // The maximum must be read under the old mapping, before the fields change; selecting it again
  // afterwards keeps the outer frequency and finds the inner row that now serves it.
  const double maximum = GetMaxFrequency();
  m_offset = offset;
  m_enabled = on;
  m_inverted = inverted;
  SelectMaxFrequency(maximum);
}

// ---- CWTRParamDConv -----------------------------------------------------------------------

CWTRParamDConv::CWTRParamDConv() { Preset(); }

void CWTRParamDConv::Preset() {
  m_lowerLimit = kSpan + kDconvPresetLower;
  m_upperLimit = BrellConst::kInputBands[BrellConst::kDconvOwnBand].maximum;
  m_kmin = 0;
  m_kmax = 6;
  m_upperRequest = m_lowerLimit;
  m_center = m_upperRequest - kSpan / 2;
  // A sixteenth of the full width, which Update turns into k = 4.
  m_widthRequest = kDivision * kWideBandwidth * 0.0625;
  Update();
}

// The order is fixed: the rounded upper edge selects the mixing, the mixing gives the LO, and
// ToInner needs the LO for the centre and its limits.
void CWTRParamDConv::Update() {
  double v = std::clamp(m_upperRequest, m_lowerLimit, m_upperLimit);
  if (v < kDconvCoarseFrom) {
    // Rounds up so that the window still reaches the request; the 1e-9 keeps a value already on
    // the grid from moving up a step through rounding error.
    v = std::ceil(v / kDconvFineStep - 1e-9) * kDconvFineStep;
  } else {
    // This grid continues the fine one at 10.85 GHz (50 MHz + 72 x 150 MHz); a request of 10.9 GHz
    // becomes 11 GHz.
    v = kDconvFineStep + std::ceil((v - kDconvFineStep) / kDconvCoarseStep - 1e-9) * kDconvCoarseStep;
    if (v > m_upperLimit) v -= kDconvCoarseStep;
  }
  m_upperRequest = v;
  double target = 0;
  // Tested on the rounded edge: a request of 10.84 GHz has become 10.85 GHz here and uses the
  // third harmonic.
  if (v < kDconvInvertedBelow) {
    m_inverted = true;
    target = v + 3.75e8;
    m_harmonic = 1;
  } else if (v < kDconvCoarseFrom) {
    m_inverted = false;
    target = v - 8.75e8;
    m_harmonic = 1;
  } else {
    m_inverted = false;
    target = v - 9.25e8;
    m_harmonic = 3;
  }
  // Places the LO on odd multiples of 25 MHz. For an edge of 11 GHz, 10.075 GHz / 150 MHz floors
  // to 67, the LO is 3.375 GHz, and the edge lies 875 MHz above its third harmonic.
  m_lo = (std::floor(target / (m_harmonic * kDconvFineStep)) + 0.5) * kDconvFineStep;

  const int k = TrDecimationExponent(m_widthRequest / kDivision, kWideBandwidth, m_kmin, m_kmax);
  m_width = std::ldexp(kDivision * kWideBandwidth, -k);
  m_step = std::ldexp(kWideGridStep, -k);
  m_center = std::clamp(m_center, GetMinFrequency(), GetMaxFrequency());
  m_centerIf = ToInner(m_center, false);
  const double a = ToInner(GetMinFrequency(), false);
  const double b = ToInner(GetMaxFrequency(), false);
  // Inverted mixing puts the upper RF edge at the lower IF, so the two ends are sorted before they
  // limit the grid value.
  m_centerInEffectIf = OnGrid(m_centerIf, kWideGridOrigin, m_step, std::min(a, b), std::max(a, b));
}

void CWTRParamDConv::SelectMaxFrequency(double f) {
  m_upperRequest = f;
  Update();
}

void CWTRParamDConv::SetVideoCenter(double f) {
  m_center = f;
  Update();
}

void CWTRParamDConv::SetVideoWidth(double f) {
  m_widthRequest = f;
  Update();
}

void CWTRParamDConv::SetDecimationLimits(int kmin, int kmax) {
  m_kmin = kmin;
  m_kmax = kmax;
  Update();
}

void CWTRParamDConv::GetSegment(int& bandFlag, int& division, double& lower, double& upper) {
  const double a = ToInner(GetMinFrequency(), false);
  const double b = ToInner(GetMaxFrequency(), false);
  bandFlag = 0;
  division = kDivision;
  lower = std::min(a, b);
  upper = std::max(a, b);
}

double CWTRParamDConv::ToInner(double f, bool clamp) {
  if (clamp) f = std::clamp(f, m_lowerLimit - kSpan, m_upperLimit);
  const double mixed = m_harmonic * m_lo;
  return m_inverted ? mixed - f : f - mixed;
}

double CWTRParamDConv::FromInner(double f) {
  const double mixed = m_harmonic * m_lo;
  return m_inverted ? mixed - f : f + mixed;
}

double CWTRParamDConv::NeighbourMax(bool up) {
  const double v = m_upperRequest;
  // The 10.85 GHz boundary belongs to both grids: up from it is a coarse step, down from it a fine
  // one. The result is not limited here; Update does that once it is selected.
  if (up) return v + (v < kDconvCoarseFrom ? kDconvFineStep : kDconvCoarseStep);
  return v - (v <= kDconvCoarseFrom ? kDconvFineStep : kDconvCoarseStep);
}

void CWTRParamDConv::GetMixing(double& lo, double& harmonic, bool& inverted) const {
  lo = m_lo;
  harmonic = m_harmonic;
  inverted = m_inverted;
}

}  // namespace MeasTRCtrl

// ---- CNtrParam ----------------------------------------------------------------------------------

CNtrParam::CNtrParam(bool firstBandFlag) : m_bandFlags{firstBandFlag, false} { Update(); }

double CNtrParam::GetBandLimit() const { return m_bandFlags[0] || m_bandFlags[1] ? 2e8 : 7.5e8; }

void CNtrParam::Update() {
  const double sign = m_target <= kNarrowInvertedAbove ? 1.0 : -1.0;
  // The type must be settled first, as every value below depends on it. At 500 MHz type 0 becomes
  // 1 without a band flag (limit 750 MHz) but stays 0 with one (limit 200 MHz). The replacement is
  // stored, so a later higher target does not bring the old type back.
  if (m_target < kNarrowWideRangesFrom) {
    if (m_type == 0 || m_type == 1) m_type = 2;
  } else if (m_type == 0 && GetBandLimit() > m_target) {
    m_type = 1;
  }
  // Carries the IF grid origin over to RF relative to the target; above 5 GHz the sign flips
  // because the IF runs against the RF.
  m_origin = sign * (TrIfFrequency(m_type, m_target) - TrIfGridOrigin(m_type, m_target)) + m_target;
  m_k = MeasTRCtrl::TrDecimationExponent(m_widthRequest, TrRangeValue(m_type), m_kmin, m_kmax);
  m_step = TrHalfRateAtK(m_type, m_k);
  m_width = std::ldexp(TrRangeValue(m_type), -m_k);
  const double half = TrSampleRate(m_type) / 2;
  // Centre and reference may lie at most half the sample rate from the target, so moving the
  // target can drag both along.
  const double lo = m_target - half;
  const double hi = m_target + half;
  m_center = std::clamp(m_center, lo, hi);
  m_centerInEffect = OnGrid(m_center, m_origin, m_step, lo, hi);
  m_reference = std::clamp(m_reference, lo, hi);
}

void CNtrParam::SetRangeType(int type) {
  if (!STX_VERIFY_MSG(type >= 0 && type < kTrRangeTypes, "TR range type outside the range table")) return;
  m_type = type;
  Update();
}

void CNtrParam::SetTarget(double f) {
  // The inner maximum keeps the clamp's bounds in order: a maximum target below the lowest one
  // yields the lowest.
  m_target = std::clamp(f, kNarrowLowestTarget, std::max(m_maxTarget, kNarrowLowestTarget));
  Update();
}

void CNtrParam::SetDisplayReference(double f) {
  // Fixed limits apply first; Update then narrows the reference to the window around the target.
  m_reference = std::clamp(f, kNarrowLowestReference, kNarrowHighestReference);
  Update();
}

void CNtrParam::SetVideoWidth(double f) {
  m_widthRequest = f;
  Update();
}

void CNtrParam::SetVideoCenter(double f) {
  m_center = f;
  Update();
}

void CNtrParam::SetMaxTarget(double f) {
  m_maxTarget = f;
  // A lower maximum pulls the target down at once; raising it later does not restore the former
  // target.
  SetTarget(m_target);
}

void CNtrParam::SetDecimationLimits(int kmin, int kmax) {
  m_kmin = kmin;
  m_kmax = kmax;
  Update();
}

void CNtrParam::SetBandFlag(bool on) {
  // Only the second flag changes here; the first comes from the constructor, and either one lowers
  // the band limit.
  m_bandFlags[1] = on;
  Update();
}
