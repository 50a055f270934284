/*
 * Fits the frequencies requested on the three spectrum axes to their limits before they are
 * stored. On the analyser's own axis a new centre refits the span, while a new start or stop holds
 * the opposite end as far as the capture width allows. The offset axis translates frequencies to
 * and from such an inner axis and rebuilds its own X values after its setters. The baseband axis
 * routes centre, span and stop into one setter.
 */
#include "instr/SpStimuli.h"

#include <algorithm>
#include <cmath>

#include "MathUtil/DblTraits.h"
#include "base/BrellModes.h"
#include "stx/assert.h"

namespace {

// The analyser captures 0.2 x f below 50 MHz, 10 MHz below 100 MHz.
constexpr double kProportionalBelow = 50e6;
constexpr double kMidSpanBelow = 100e6;
constexpr double kMidSpan = 10e6;
// Stops and starts keep this distance from the centre limits.
constexpr double kEdge = 50;
constexpr double kDefaultCenter = BrellConst::kSpCarrierFreqRec.preset;
constexpr double kResolution = BrellConst::kSpCarrierFreqRec.resolution;
constexpr int kCapacity = BrellModes::kModes[inst_SP].maxPoints;

// The RF limits of the translated axis.
constexpr double kLowestRfStart = BrellConst::kSpOffsetStartMinFreq;
constexpr double kLowestRfStop = 20e6;
constexpr double kHighestRfStop = BrellConst::kSpOffsetStopMaxFreq;

// The baseband resolution bandwidth at the full band.
constexpr double kBasebandRbw = 800e3;
constexpr int kBasebandSteps = 23;

// Applied one after the other, these let the later bound win when the two cross; std::clamp
// requires lo <= hi.
double RaiseTo(double x, double lo) { return x <= lo ? lo : x; }
double LowerTo(double x, double hi) { return x >= hi ? hi : x; }

}  // namespace

// ---- CStimulusSP --------------------------------------------------------------------------------

CStimulusSP::CStimulusSP() {
  CStimulus::Init(kCapacity, BrellConst::kSpStimulusMinFreq, BrellConst::kSpStimulusMaxFreq, kResolution, false);
  SetCenter(kDefaultCenter);
  SetSpan(kMaxSpan);
}

double CStimulusSP::MaxSpan(double f) {
  if (f < kProportionalBelow) return 0.2 * f;
  if (f < kMidSpanBelow) return kMidSpan;
  return kMaxSpan;
}

void CStimulusSP::SetCenterRange(double lowest, double highest) {
  m_lowest = lowest;
  m_highest = highest;
}

void CStimulusSP::SetCenter(double x) {
  x = LowerTo(RaiseTo(x, m_lowest), m_highest);
  CStimulus::SetCenter(x);
  // Refits the kept span to the new centre: 10 MHz at 60 MHz shrinks to 8 MHz when the centre
  // moves to 40 MHz.
  SetSpan(GetSpan());
}

void CStimulusSP::SetSpan(double x) {
  x = LowerTo(RaiseTo(x, kMinSpan), MaxSpan(GetCenter()));
  CStimulus::SetSpan(x);
}

void CStimulusSP::SetStart(double x) {
  // kEdge is half the 100 Hz minimum span, so even the highest start leaves room for that span
  // around the highest centre.
  x = LowerTo(RaiseTo(x, m_lowest - MaxSpan(m_lowest) / 2), m_highest - kEdge);
  double s = GetStop() - x > kMinSpan ? GetStop() - x : kMinSpan;
  s = MathUtil::NormRes(s, kSpanResolution);
  s = RaiseTo(s, 2 * (m_lowest - x));
  s = LowerTo(s, 2 * (m_highest - x));
  // The widest span a start allows: its centre must still capture it.
  double widest = kMaxSpan;
  // With s = 2/9 x the centre is 10/9 x and s is 0.2 of it; x = 45 MHz reaches the 50 MHz centre.
  // From 92.5 MHz the wanted span decides: at 93 MHz, 12 MHz centres on 99 MHz and is cut to 10
  // MHz, while 14 MHz centres on 100 MHz and stays.
  if (x < 45e6)
    widest = 2.0 / 9.0 * x;
  else if (x < 92.5e6 || (x < 95e6 && x + s / 2 < kMidSpanBelow))
    widest = kMidSpan;
  s = LowerTo(s, widest);
  CStimulus::SetStop(x + s);
  CStimulus::SetStart(x);
}

void CStimulusSP::SetStop(double x) {
  x = LowerTo(RaiseTo(x, m_lowest + kEdge), m_highest + kMaxSpan / 2);
  double s = x - GetStart() > kMinSpan ? x - GetStart() : kMinSpan;
  s = MathUtil::NormRes(s, kSpanResolution);
  s = LowerTo(s, 2 * (x - m_lowest));
  s = RaiseTo(s, 2 * (x - m_highest));
  double widest = kMaxSpan;
  // As in SetStart, 2/11 x puts the centre at 10/11 x. Between 105 and 107.5 MHz the span may only
  // grow until the centre is down at 100 MHz: a stop of 106 MHz allows 12 MHz.
  if (x < 55e6)
    widest = 2.0 / 11.0 * x;
  else if (x < 105e6)
    widest = kMidSpan;
  else if (x < 107.5e6)
    widest = 2 * (x - kMidSpanBelow);
  s = LowerTo(s, widest);
  CStimulus::SetStart(x - s);
  CStimulus::SetStop(x);
}

// ---- CStimSpOffset --------------------------------------------------------------------------------

CStimSpOffset::CStimSpOffset() { Rebuild(); }

void CStimSpOffset::Init(int, double, double, double, bool) {}

double CStimSpOffset::ToInner(double x) const {
  if (!m_on) return x;
  x = std::clamp(x, kLowestRfStart, kHighestRfStop);
  return m_reversed ? m_frequency - x : x - m_frequency;
}

double CStimSpOffset::ToOuter(double y) const {
  if (!m_on) return y;
  return m_reversed ? m_frequency - y : y + m_frequency;
}

double CStimSpOffset::GetLowestCenter() const {
  if (!m_on) return m_inner.GetLowestCenter();
  // Reversal swaps the ends: with T = 10 GHz, inner centres of 1 to 2 GHz become 9 down to 8 GHz,
  // so the highest inner centre gives the lowest RF one.
  return std::max(kLowestRfStop, ToOuter(m_reversed ? m_inner.GetHighestCenter() : m_inner.GetLowestCenter()));
}

double CStimSpOffset::GetHighestCenter() const {
  if (!m_on) return m_inner.GetHighestCenter();
  return std::min(CStimulusSP::kHighestCenter,
                  ToOuter(m_reversed ? m_inner.GetLowestCenter() : m_inner.GetHighestCenter()));
}

double CStimSpOffset::GetStart() const {
  return ToOuter(m_on && m_reversed ? m_inner.GetStop() : m_inner.GetStart());
}

double CStimSpOffset::GetStop() const {
  return ToOuter(m_on && m_reversed ? m_inner.GetStart() : m_inner.GetStop());
}

double CStimSpOffset::GetCenter() const { return ToOuter(m_inner.GetCenter()); }

void CStimSpOffset::SetStart(double x) {
  if (m_on) {
    x = std::clamp(x, kLowestRfStart, CStimulusSP::kHighestCenter);
    if (m_reversed)
      m_inner.SetStop(ToInner(x));
    else
      m_inner.SetStart(ToInner(x));
    // The inner axis knows only its own limits, so the resulting centre is put through the RF
    // limits again.
    SetCenter(GetCenter());
  } else {
    m_inner.SetStart(x);
  }
  Rebuild();
}

void CStimSpOffset::SetStop(double x) {
  if (m_on) {
    x = std::clamp(x, kLowestRfStop, kHighestRfStop);
    if (m_reversed) {
      // Holding the current RF start would put the centre below the lowest RF centre, so the span
      // is narrowed first: x = 24 MHz gives 8 MHz.
      if ((GetStart() + x) / 2 < kLowestRfStop) m_inner.SetSpan(2 * (x - kLowestRfStop));
      m_inner.SetStart(ToInner(x));
    } else {
      m_inner.SetStop(ToInner(x));
    }
    SetCenter(GetCenter());
  } else {
    m_inner.SetStop(x);
  }
  Rebuild();
}

void CStimSpOffset::SetCenter(double x) {
  if (m_on) x = LowerTo(RaiseTo(x, GetLowestCenter()), GetHighestCenter());
  m_inner.SetCenter(ToInner(x));
  Rebuild();
}

void CStimSpOffset::SetSpan(double x) {
  m_inner.SetSpan(x);
  Rebuild();
}

void CStimSpOffset::SetPoints(int n) {
  if (!STX_VERIFY_MSG(0 < n, "SP offset axis of no points") || n == m_points) return;
  m_points = n;
  Rebuild();
}

void CStimSpOffset::SetTranslation(double frequency, bool on, bool reversed) {
  if (!m_on && !on) return;
  // Read through the old mapping, before the fields change; SetCenter then applies it through the
  // new one.
  const double centre = GetCenter();
  m_frequency = frequency;
  m_reversed = reversed;
  m_on = on;
  SetCenter(centre);
}

void CStimSpOffset::Rebuild() {
  const auto n = static_cast<size_t>(m_points);
  m_values.resize(n);
  const double first = GetStart();
  const double last = GetStop();
  m_values.front() = first;
  if (n == 1) return;
  const double step = (last - first) / static_cast<double>(n - 1);
  for (size_t i = 1; i + 1 < n; ++i) m_values[i] = first + step * static_cast<double>(i);
  m_values.back() = last;
}

// ---- CStimulusSPBB ----------------------------------------------------------------------------------

CStimulusSPBB::CStimulusSPBB(std::function<void(double)> setRbw, double maxFrequency)
    : m_setRbw(std::move(setRbw)), m_max(maxFrequency) {
  CStimulus::Init(kCapacity, 0, m_max, kResolution, false);
  CStimulus::SetStart(0);
  CStimulus::SetStop(m_max);
}

void CStimulusSPBB::SetStart(double) { CStimulus::SetStart(0); }
void CStimulusSPBB::SetCenter(double x) { SetStop(2 * x); }
void CStimulusSPBB::SetSpan(double x) { SetStop(x); }

void CStimulusSPBB::SetStop(double x) {
  x = std::clamp(x, 0.0, m_max);
  for (int p = 0; p < kBasebandSteps; ++p) {
    // With m_max = 80 MHz, x = 30 MHz fails at p = 0 (40 is not below 30) and matches at p = 1 (20
    // is): the stop becomes 40 MHz and the bandwidth 400 kHz.
    if (std::ldexp(m_max, -(p + 1)) < x) {
      if (m_setRbw) m_setRbw(std::ldexp(kBasebandRbw, -p));
      CStimulus::SetStop(std::ldexp(m_max, -p));
      return;
    }
  }
  // Reached when x is 0 or tiny; the resolution bandwidth is then left as it was.
  CStimulus::SetStop(0);
}
