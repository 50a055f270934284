#include "hw/analog/CTRCalc.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "stx/assert.h"

namespace {

constexpr double kPi = std::numbers::pi;
// A grid index counts as a whole sample within this much.
constexpr double kWholeSample = 1e-6;
// How far a grid may reach outside the record before it counts as outside.
constexpr double kRecordSlack = 0.1;
constexpr double kEmptyPower = 0.1;

}  // namespace

CTRCalc::CTRCalc()
    : m_rawFreq(kMaxSamples),
      m_rawPower(kMaxSamples),
      m_rawPhase(kMaxSamples),
      m_freq(kMaxSamples),
      m_power(kMaxSamples, kEmptyPower),
      m_phase(kMaxSamples) {}

void CTRCalc::Clear() {
  m_bSetCalcParams = m_bFreqReady = m_bPowerReady = m_bPhaseReady = m_bPhaseGiven = m_bTriggerFound = false;
  std::fill(m_freq.begin(), m_freq.end(), 0.0);
  std::fill(m_power.begin(), m_power.end(), kEmptyPower);
  std::fill(m_phase.begin(), m_phase.end(), 0.0);
}

double CTRCalc::SampleRate() const { return std::ldexp(m_clock, -m_params.decimation); }

void CTRCalc::SetCalcParams(const CalcParams& params) {
  Clear();
  m_params = params;
  m_params.points = std::max(m_params.points, 1);
  m_params.preTrigger = std::max(m_params.preTrigger, 0);
  m_params.postTrigger = std::max(m_params.postTrigger, -m_params.preTrigger);
  m_params.multiplier = std::max(m_params.multiplier, 1);
  m_params.division = std::max(m_params.division, 1);
  m_params.decimation = std::clamp(m_params.decimation, 0, kMaxTable - 1);
  m_total = m_params.points + m_params.preTrigger + m_params.postTrigger;
  if (!STX_VERIFY_MSG(m_total <= kMaxSamples, "TR samples beyond the calculation's capacity")) m_total = kMaxSamples;
  if (!STX_VERIFY_MSG(m_params.decimationTable.size() <= kMaxTable, "TR decimation table longer than its capacity"))
    m_params.decimationTable.resize(kMaxTable);
  m_dt = m_params.multiplier / SampleRate();
  m_end = m_params.start + m_dt * (m_params.points - 1);
  m_triggerOffset = m_params.preTrigger;
  m_zero = ZeroSample();
  m_bSetCalcParams = true;
}

int CTRCalc::GetPointCount() const { return m_bStimulus ? m_stimCount : m_params.points; }

void CTRCalc::SetStimulus(const std::vector<double>& x) {
  if (!STX_VERIFY_MSG(2 <= x.size(), "TR stimulus of fewer than two points")) return;
  m_bStimulus = true;
  m_stimCount = static_cast<int>(x.size());
  m_stimFirst = x.front();
  m_stimLast = x.back();
  m_stimStep = x[1] - x[0];
}

void CTRCalc::SetPhaseSlopeCorrection(bool on, double coefficient) {
  m_bPhaseSlope = on;
  m_slopeCoefficient = std::clamp(coefficient, 0.0, 1.0);
}

void CTRCalc::AddRaw(const float* frequency, const float* power, const float* phase, int count, int first) {
  if (!STX_VERIFY_MSG(m_bSetCalcParams, "m_bSetCalcParams")) return;
  if (first < 0 || count <= 0) return;
  const int n = std::min(count, m_total - first);
  if (n <= 0) return;
  if (frequency) std::copy_n(frequency, n, m_rawFreq.begin() + first);
  if (power) std::copy_n(power, n, m_rawPower.begin() + first);
  if (phase) {
    std::copy_n(phase, n, m_rawPhase.begin() + first);
    m_bPhaseGiven = true;
  }
  if (first + n < m_total) return;
  if (frequency) m_bFreqReady = true;
  if (power) m_bPowerReady = true;
  Convert();
  if (m_bFreqReady) SearchTrigger();
  if (m_bFreqReady && m_bPhaseGiven) ComputePhase();
}

// The record's raw samples are one time step apart (the count multiplier
// times the decimated sample interval); the pre-trigger samples come
// first and the next one lies at the start time, so time 0 is at the
// start's distance in steps after them.
int CTRCalc::ZeroSample() const {
  return m_params.preTrigger + static_cast<int>(std::floor(0.5 - m_params.start / m_dt));
}

void CTRCalc::Convert() {
  const double rate = SampleRate();
  const double n = m_params.division;
  const auto k = static_cast<size_t>(m_params.decimation);
  const double base = k < m_params.decimationTable.size() ? m_params.decimationTable[k] : 0.0;
  const double powerScale = m_params.powerFactor * n / rate;
  for (int s = 0; s < m_total; ++s) {
    const auto i = static_cast<size_t>(s);
    if (m_bFreqReady) m_freq[i] = base + rate * (m_rawFreq[i] - n / 2) / n;
    if (m_bPowerReady) m_power[i] = powerScale != 0 ? m_rawPower[i] / powerScale * 0.01 : 0.0;
  }
}

// ---- trigger search ---------------------------------------------------------------------------

CTRCalc::State CTRCalc::StateOf(int s) const {
  const auto i = static_cast<size_t>(s);
  if (m_bPowerReady && m_power[i] < m_params.powerThreshold) return State::kWeak;
  double d = 0;
  if (m_params.videoMode == 0 || m_params.videoMode == 1)
    d = m_params.windowWidth / 2 - std::fabs(m_freq[i] - m_params.windowCenter);
  else
    d = m_freq[i] - m_params.windowCenter;
  return d > 0 ? State::kHigh : d < 0 ? State::kLow : State::kEdge;
}

double CTRCalc::Distance(int s) const {
  const double f = m_freq[static_cast<size_t>(s)];
  if (m_params.videoMode == 0 || m_params.videoMode == 1)
    return std::fabs(m_params.windowWidth / 2 - std::fabs(f - m_params.windowCenter));
  return std::fabs(f - m_params.windowCenter);
}

// Modes 0 and 2 trigger into the window (above the centre), 1 and 3 out
// of it (below it); the edge counts as a step on the way.
bool CTRCalc::IsTrigger(State from, State to) const {
  const bool rising = m_params.videoMode == 0 || m_params.videoMode == 2;
  const State away = rising ? State::kLow : State::kHigh;
  const State into = rising ? State::kHigh : State::kLow;
  return (from == away && (to == into || to == State::kEdge)) || (from == State::kEdge && to == into);
}

void CTRCalc::SearchTrigger() {
  m_bTriggerFound = false;
  const int b = m_params.preTrigger;
  const int c = m_params.postTrigger;
  if (c == -b || !m_bJitter) {
    m_triggerOffset = b;
    m_zero = ZeroSample();
    return;
  }
  const int s0 = std::clamp(ZeroSample(), 0, m_total - 1);
  if (m_params.videoMode < 0 || m_params.videoMode > 3) {
    m_triggerOffset = 0;
    m_zero = s0;
    return;
  }
  const int last = std::min(s0 + b + c, m_total - 1);
  int chosen = -1;
  int nearest = s0;
  for (int s = s0; s <= last; ++s) {
    if (Distance(s) < Distance(nearest)) nearest = s;
    if (s == s0 || !IsTrigger(StateOf(s - 1), StateOf(s))) continue;
    const int at = Distance(s - 1) < Distance(s) ? s - 1 : s;
    if (chosen < 0 || !m_bFirstThreshold) chosen = at;
    if (m_bFirstThreshold) break;
  }
  m_bTriggerFound = chosen >= 0;
  const int zero = m_bTriggerFound ? chosen : nearest;
  m_triggerOffset = zero - s0;
  m_zero = zero;
}

// ---- phase --------------------------------------------------------------------------------------------

void CTRCalc::ComputePhase() {
  const int n = m_total;
  if (!m_bPhaseCal) {
    for (int s = 0; s < n; ++s) m_phase[static_cast<size_t>(s)] = m_rawPhase[static_cast<size_t>(s)];
  } else {
    const double rate = SampleRate();
    const double ds = m_dt;
    const auto k = static_cast<size_t>(m_params.decimation);
    const double f0 = k < m_params.decimationTable.size() ? m_params.decimationTable[k] : 0.0;
    const double drift = 2 * kPi * (m_params.reference - f0) * ds;
    m_phase[static_cast<size_t>(n - 1)] = 0;
    for (int s = n - 2; s >= 0; --s) {
      const auto i = static_cast<size_t>(s);
      const double delta =
          m_rawPhase[i + 1] - m_rawPhase[i] + kPi * (m_params.division - 1) / rate * (m_freq[i + 1] - m_freq[i]);
      const double turns = std::round((ds * kPi * ((m_freq[i + 1] - f0) + (m_freq[i] - f0)) - delta) / (2 * kPi));
      m_phase[i] = m_phase[i + 1] - (delta + 2 * kPi * turns - drift);
    }
    if (m_bPhaseSlope) {
      // The slope of a least-squares line through the last samples, added
      // backwards from the last one.
      const int m = static_cast<int>(std::ceil(m_slopeCoefficient * n));
      if (m >= 2) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (int j = 0; j < m; ++j) {
          const double y = m_phase[static_cast<size_t>(n - m + j)];
          sx += j;
          sy += y;
          sxx += static_cast<double>(j) * j;
          sxy += j * y;
        }
        const double slope = (m * sxy - sx * sy) / (m * sxx - sx * sx);
        for (int j = 1; j < n; ++j) m_phase[static_cast<size_t>(n - 1 - j)] += j * slope;
      }
    }
  }
  if (m_bPhaseZero) {
    const double first = m_phase[0];
    for (int s = 0; s < n; ++s) m_phase[static_cast<size_t>(s)] -= first;
  }
  m_bPhaseReady = true;
}

// ---- results --------------------------------------------------------------------------------------------

double CTRCalc::Sample(const std::vector<double>& data, double index) const {
  index = std::clamp(index, 0.0, static_cast<double>(m_total - 1));
  const auto lo = static_cast<size_t>(std::floor(index));
  const size_t hi = std::min(lo + 1, static_cast<size_t>(m_total - 1));
  const double w = index - static_cast<double>(lo);
  // A whole sample is taken as it is, so that a value that is not finite
  // next to it does not spread into it.
  if (w == 0) return data[lo];
  return data[lo] + (data[hi] - data[lo]) * w;
}

void CTRCalc::Compute(double* values, double* power, double* phase) const {
  const int n = GetPointCount();
  const double ds = m_dt;
  const double t0 = m_bStimulus ? m_stimFirst : m_params.start;
  const double step = m_bStimulus ? m_stimStep : m_dt;
  const double t1 = m_bStimulus ? m_stimLast : m_end;
  const double first = m_zero + t0 / ds;
  const double stride = step / ds;
  const double lastIndex = m_zero + t1 / ds;
  const bool outside = !m_bFreqReady || first < -kRecordSlack || lastIndex > m_total - 1 + kRecordSlack;
  const bool whole = std::fabs(first - std::round(first)) < kWholeSample &&
                     std::fabs(stride - std::round(stride)) < kWholeSample;
  for (int j = 0; j < n; ++j) {
    double at = j == n - 1 ? lastIndex : first + stride * j;
    if (whole) at = std::round(first) + std::round(stride) * j;
    if (values) values[j] = outside ? 0.0 : Sample(m_freq, at);
    if (power) power[j] = outside ? kEmptyPower : Sample(m_power, at);
    if (phase) phase[j] = outside || !m_bPhaseReady ? 0.0 : Sample(m_phase, at);
  }
}

double CTRCalc::ValueAt(double t) const {
  const int n = GetPointCount();
  const double t0 = m_bStimulus ? m_stimFirst : m_params.start;
  const double step = m_bStimulus ? m_stimStep : m_dt;
  if (step == 0 || n < 1) return 0;
  const double point = std::clamp((t - t0) / step, 0.0, static_cast<double>(n - 1));
  return Sample(m_phase, m_zero + (t0 + point * step) / m_dt);
}
