#include "graphmgr/Axis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "stx/assert.h"

namespace GraphUtil {
namespace {

constexpr double kTiny = 1e-18;  // the default resolution: smallest step of any axis
constexpr double kRatioLimit = 100;
constexpr int kScaleTextDigits = 4;

// The 1-2-5 value nearest x, with the default traits.
double Nearest125(double x) { return MathUtil::Step125(x, MathUtil::STEP_NEAR, MathUtil::CDblTraits()); }

// Multiples of s above min (the first one after min itself) while below
// max, as fractions of the axis.
void LinearGridLines(const CAxis& axis, double s, std::vector<double>& lines) {
  lines.clear();
  const double min = axis.GetMin();
  const double max = axis.GetMax();
  if (!(s > 0)) return;
  double k = std::ceil(min / s);
  if (k * s == min) k += 1;
  if (k * s + s == k * s) return;  // s too small to advance
  for (double v = k * s; v < max; v = (++k) * s) lines.push_back(axis.GetRatio(v));
}

const char kLargePrefixes[] = "m kMGTPEZY";  // groups -1 .. 8
constexpr char kSmallPrefixes[] = {'y', 'z', 'a', 'f', 'p', 'n', MathUtil::kMicroSign};  // groups -8 .. -2

std::string ExponentText(int e) { return (e < 0 ? "-" : "+") + std::to_string(std::abs(e)); }

}  // namespace

// CAxis -----------------------------------------------------------------------

CAxis::CAxis(ValueLimits limits)
    : m_pTraits(std::make_unique<MathUtil::CDblTraits>(kTiny, 13)), m_limits(limits) {
  UpdateStep();
}

CAxis::~CAxis() = default;


bool CAxis::StoreRange(double dMin, double dMax) {
  dMin = std::clamp(dMin, m_limits.lower, m_limits.upper);
  dMax = std::clamp(dMax, m_limits.lower, m_limits.upper);
  if (!STX_VERIFY(dMin < dMax)) return false;
  m_dMin = dMin;
  m_dMax = dMax;
  UpdateStep();
  return true;
}

void CAxis::SetRange(double dMin, double dMax) { StoreRange(dMin, dMax); }

void CAxis::UpdateStep() { m_dStep = std::max(m_pTraits->GetStep(m_dMin), m_pTraits->GetStep(m_dMax)); }

double CAxis::GetRatio(double x) const {
  const double t = ToRatio(MathUtil::NormRes(x, m_dStep, *m_pTraits));
  return std::isnan(t) ? 0 : std::clamp(t, -kRatioLimit, kRatioLimit);
}

double CAxis::GetValueAt(double t) const { return MathUtil::NormRes(FromRatio(t), m_dStep, *m_pTraits); }

double CAxis::ClampToRange(double x) const { return std::clamp(x, m_dMin, m_dMax); }

void CAxis::CopyFrom(const CAxis& other) {
  m_dMaxAbs = other.m_dMaxAbs;
  m_pTraits->SetResolution(other.m_pTraits->GetRes());
  m_pTraits->SetSignificantDigits(other.m_pTraits->GetSig());
  SetRange(other.m_dMin, other.m_dMax);
}

void CAxis::SetResolution(double res) {
  m_pTraits->SetResolution(res);
  UpdateStep();
}

// CLinAxis --------------------------------------------------------------------

CLinAxis::CLinAxis(ValueLimits limits) : CAxis(limits) {}

double CLinAxis::ToRatio(double x) const { return (x - m_dMin) / (m_dMax - m_dMin); }

double CLinAxis::FromRatio(double t) const { return m_dMin + (m_dMax - m_dMin) * t; }

double CLinAxis::GetDivStep() const { return Nearest125((m_dMax - m_dMin) * 0.1); }

double CLinAxis::GetRoundedStep() const {
  return std::max(MathUtil::NormRes(GetDivStep(), m_dStep, *m_pTraits), m_dStep);
}

void CLinAxis::GetGridLines(std::vector<double>& lines) const { LinearGridLines(*this, GetDivStep(), lines); }

std::string CLinAxis::GetScaleText(const std::string&, const std::string& divUnit) const {
  return FormatAxisLabel(m_bInvalid, GetRoundedStep(), false, kScaleTextDigits) + divUnit + "/";
}

void CLinAxis::SetAutoRange(double lo, double hi) {
  const double c = (lo + hi) / 2;
  double half = (hi - lo) * 0.625;
  // A flat trace keeps the present span, centred on it.
  if (!(half > 0)) half = (m_dMax - m_dMin) / 2;
  SetRange(c - half, c + half);
}

void CLinAxis::MoveTo(double t, double x) {
  const double shift = x - GetValueAt(t);
  SetRange(m_dMin + shift, m_dMax + shift);
}

// CLogAxis --------------------------------------------------------------------

CLogAxis::CLogAxis(ValueLimits limits) : CAxis(limits) {}

void CLogAxis::SetRange(double dMin, double dMax) {
  if (!STX_VERIFY(dMin < dMax)) return;
  if (dMax <= 0) dMax = 1e5 * kTiny;
  if (dMin <= 0) dMin = 1e-5 * dMax;
  StoreRange(dMin, dMax);
}

double CLogAxis::ToRatio(double x) const {
  if (x <= 0) return 0;
  return std::log10(x / m_dMin) / std::log10(m_dMax / m_dMin);
}

double CLogAxis::FromRatio(double t) const { return m_dMin * std::pow(m_dMax / m_dMin, t); }

bool CLogAxis::IsInRange(double x) const {
  const MathUtil::CDblTraits t(kTiny, 13);
  const MathUtil::RoundResult rx = t.Round(x);
  const MathUtil::RoundResult rmax = t.Round(m_dMax);
  return rx.value + rx.step / 2 >= m_dMin && rmax.value + rmax.step / 2 >= x;
}

void CLogAxis::GetGridLines(std::vector<double>& lines) const {
  lines.clear();
  const MathUtil::CDblTraits traits(kTiny, 13);
  const double s = MathUtil::Step125((m_dMax - m_dMin) * 0.1, MathUtil::STEP_NEAR, traits);
  if (m_dMax / m_dMin < 10) {
    LinearGridLines(*this, s, lines);
  } else {
    const int first = static_cast<int>(std::floor(std::log10(m_dMin)));
    const int last = static_cast<int>(std::floor(std::log10(m_dMax)));
    const bool manyDecades = std::log10(m_dMax / m_dMin) > 10;
    for (int k = first; k <= last; ++k) {
      const double decade = std::pow(10.0, k);
      for (int m = 1; m <= 9; ++m) {
        const double v = m * decade;
        if (!IsInRange(v)) continue;
        lines.push_back(std::clamp(GetRatio(v), 0.0, 1.0));
        if (manyDecades) break;
      }
    }
  }
  if (!lines.empty() && lines.front() == 0) lines.erase(lines.begin());  // the frame draws that edge
}

std::string CLogAxis::GetScaleText(const std::string&, const std::string&) const { return {}; }

void CLogAxis::SetAutoRange(double lo, double hi) {
  // Values at or below 0 have no place on a logarithmic axis.
  lo = std::max(lo, kTiny);
  hi = std::max(hi, kTiny);
  const double c = (std::log10(lo) + std::log10(hi)) / 2;
  double d = (std::log10(hi) - std::log10(lo)) * 0.625;
  // A flat trace keeps the present span, centred on it.
  if (!(d > 0)) d = std::log10(m_dMax / m_dMin) / 2;
  SetRange(std::pow(10.0, c - d), std::pow(10.0, c + d));
}

void CLogAxis::MoveTo(double t, double x) {
  const double c = GetValueAt(t);
  if (!(c > 0 && x > 0)) return;
  SetRange(m_dMin * (x / c), m_dMax * (x / c));
}

// CDivAxis --------------------------------------------------------------------

CDivAxis::CDivAxis(ValueLimits limits) : CLinAxis(limits) { UpdateStep(); }

double CDivAxis::RawRefLevel() const { return m_dMin + m_dRefPos * (m_dMax - m_dMin) / m_nDivisions; }

void CDivAxis::UpdateStep() {
  m_dStep = std::max(m_pTraits->GetStep(RawRefLevel()), m_pTraits->GetStep(GetDivStep()));
}

double CDivAxis::GetDivStep() const { return (m_dMax - m_dMin) / m_nDivisions; }

void CDivAxis::SetRange(double dMin, double dMax) {
  if (!StoreRange(dMin, dMax)) return;
  const double g = m_pTraits->GetStep(RawRefLevel());
  const double least = m_nDivisions * g;
  // The tolerance keeps a span of exactly one step per division as it is.
  if (MathUtil::NormRes(m_dMax - m_dMin, g, *m_pTraits) < least * (1 - 1e-9)) {
    const double c = MathUtil::NormRes((dMin + dMax) / 2, g, *m_pTraits);
    m_dMin = c - least / 2;
    m_dMax = c + least / 2;
    UpdateStep();
  }
}

void CDivAxis::GetGridLines(std::vector<double>& lines) const {
  lines.clear();
  for (int i = 1; i < m_nDivisions; ++i) lines.push_back(static_cast<double>(i) / m_nDivisions);
}

std::string CDivAxis::GetScaleText(const std::string& refUnit, const std::string& divUnit) const {
  return FormatAxisLabel(m_bInvalid, GetRoundedStep(), false, kScaleTextDigits) + divUnit + "/ Ref " +
         FormatAxisLabel(m_bInvalid, GetRefLevel(), false, kScaleTextDigits) + refUnit;
}

double CDivAxis::GetRefLevel() const { return MathUtil::NormRes(RawRefLevel(), m_dStep, *m_pTraits); }

void CDivAxis::SetRefLevel(double v) {
  const double sv = m_pTraits->Round(v).step;
  const double p = std::max(MathUtil::NormRes(GetRoundedStep(), sv, *m_pTraits), sv);
  const double ref =
      MathUtil::NormRes(std::clamp(v, -m_dMaxAbs, m_dMaxAbs), m_pTraits->GetStep(p), *m_pTraits);
  SetRange(ref - p * m_dRefPos, ref + p * (m_nDivisions - m_dRefPos));
}

void CDivAxis::SetPerDiv(double p) {
  const double ref = GetRefLevel();
  const double g = m_pTraits->GetStep(ref);
  const double perDiv = MathUtil::NormRes(std::clamp(p, g, std::max(g, m_dMaxAbs)), g, *m_pTraits);
  const double newRef = MathUtil::NormRes(ref, m_pTraits->GetStep(perDiv), *m_pTraits);
  SetRange(newRef - perDiv * m_dRefPos, newRef + perDiv * (m_nDivisions - m_dRefPos));
}

void CDivAxis::SetRefPos(double pos) {
  const double ref = GetRefLevel();
  m_dRefPos = std::clamp(pos, 0.0, static_cast<double>(m_nDivisions));
  SetRefLevel(ref);
}

void CDivAxis::SetDivisions(int n) {
  n = std::clamp(n, kMinDivisions, kMaxDivisions);
  AddDivisionPairs((n - m_nDivisions) / 2);
}

void CDivAxis::AddDivisionPairs(int k) {
  while (m_nDivisions + 2 * k < kMinDivisions) ++k;
  while (m_nDivisions + 2 * k > kMaxDivisions) --k;
  if (k == 0) return;
  const double p = GetDivStep();
  const double ref = GetRefLevel();
  m_nDivisions += 2 * k;
  const double pos = m_dRefPos + k;
  m_dRefPos = std::clamp(pos, 0.0, static_cast<double>(m_nDivisions));
  SetRange(m_dMin - k * p, m_dMax + k * p);
  // A reference that no longer fits moves to the nearer edge and keeps its
  // level.
  if (pos != m_dRefPos) SetRefLevel(ref);
}

void CDivAxis::SetAutoRange(double lo, double hi) {
  const double p =
      std::max(MathUtil::Step125((hi - lo) / (m_nDivisions - 2), MathUtil::STEP_UP, MathUtil::CDblTraits()), kTiny);
  SetRefLevel(0);
  SetPerDiv(p);
  const double g = std::floor(((m_dRefPos - m_nDivisions / 2.0) * p + (lo + hi) / 2) / p + 0.5);
  SetRefLevel(g * p);
}

void CDivAxis::MoveTo(double t, double x) {
  const double p = GetRoundedStep();
  const double to = MathUtil::StepLin(x, MathUtil::STEP_NEAR, p);
  const double from = MathUtil::StepLin(GetValueAt(t), MathUtil::STEP_NEAR, p);
  const double shift = MathUtil::StepLin(to - from, MathUtil::STEP_NEAR, p);
  SetRefLevel(GetRefLevel() + shift);
}

// Labels ----------------------------------------------------------------------

std::string FormatEngLarge(double v, int digits, int signMode) {
  MathUtil::EngText e = MathUtil::NumToEngMantissa(v, digits, signMode);
  if (e.group >= -1 && e.group <= 8) {
    if (e.group != 0) e.text += kLargePrefixes[e.group + 1];
    return std::move(e.text);
  }
  // The small groups have their prefixes too (micro as the code page's
  // micro sign): an axis of microvolts reads "100µ", not "1e-4".
  if (e.group >= -8 && e.group <= -2) return e.text + kSmallPrefixes[e.group + 8];
  // Beyond yocto and yotta: mantissa and exponent.
  MathUtil::SciText s = MathUtil::NumToSci(v, digits);
  std::string m = s.mantissa;
  if (!m.empty() && m[0] == ' ') {
    if (signMode == 0)
      m[0] = '+';
    else if (signMode == 2)
      m.erase(0, 1);
  }
  return m + "e" + ExponentText(s.exponent);
}

namespace {

// "*" when rounding v to nSig significant digits changes it.
std::string RoundingMark(double v, int nSig) {
  const MathUtil::CDblTraits twelve(kTiny, 12);
  return MathUtil::DblEqualTo(twelve)(v, MathUtil::NormSig(v, nSig)) ? std::string() : std::string("*");
}

bool SigDigitsOk(int nSig) {
  return STX_VERIFY(nSig > 2) &
         STX_VERIFY_MSG(nSig <= std::numeric_limits<double>::digits10, "nSig <= numeric_limits<double>::digits10");
}

}  // namespace

std::string FormatAxisValue(double v, int nSig) {
  if (!SigDigitsOk(nSig)) return {};
  return FormatEngLarge(v, -nSig, 2) + RoundingMark(v, nSig);
}

std::string FormatAxisValueOrStars(bool bInvalid, double v, int nSig) {
  if (!SigDigitsOk(nSig)) return {};
  if (bInvalid) return std::string(static_cast<size_t>(std::min(nSig + 1, 4)), '*');
  return FormatAxisValue(v, nSig);
}

std::string FormatAxisLabel(bool bInvalid, double v, bool bSigned, int nSig) {
  const bool ok = STX_VERIFY_MSG(std::abs(nSig) > 2, "abs(nSig) > 2") &
                  STX_VERIFY_MSG(std::abs(nSig) <= std::numeric_limits<double>::digits10,
                                 "abs(nSig) <= numeric_limits<double>::digits10");
  if (!ok) return {};
  if (bInvalid) return std::string(static_cast<size_t>(std::min(std::abs(nSig) + 1, 4)), '*');
  return FormatEngLarge(v, nSig, bSigned ? 0 : 2) + RoundingMark(v, std::abs(nSig));
}

}  // namespace GraphUtil
