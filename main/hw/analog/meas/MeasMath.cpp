/*
 * Computes LO placement, channel combination, response corrections, SP point lists, attenuator
 * advice, noise re-gridding and PLL status texts from plain arguments. The response functions
 * return factors that are the inverse of a filter's or discriminator's response, with 1.0 where
 * that response is exactly zero. RegridToTable is the longest path: it pins each DSP frequency to
 * a table entry, then fills the entries between by interpolation on logarithmic axes. No state is
 * kept between calls.
 */
#include "hw/analog/meas/MeasMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace AnaHw::MeasMath {

namespace {

constexpr double kLoCell = 50e6;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kFilterStep = std::numbers::pi * 4e-9;

// Limits ascend and the last is infinite, because PlanLo takes the first row whose limit exceeds
// f.
constexpr LoRow kSpRows[] = {
    {3.6e9, 1, 5.25e8, true}, {4.9e9, 1, 5.25e8, false}, {1e10, 1, 7.75e8, false},
    {1.55e10, 3, 5.5e8, false}, {kInf, 3, 8.75e8, false},
};
constexpr LoRow kSearchBand6[] = {{1.085e10, 3, 4.25e8, true}, {kInf, 3, 9.25e8, false}};
constexpr LoRow kSearchBand5[] = {{3.85e9, 1, 3.75e8, true}, {kInf, 1, 8.75e8, false}};

// Multiplier of the filter constant by type; 0 for a type without one.
double FilterMultiplier(int type, double first) {
  if (type < 0 || type > 2) return 0.0;
  // Types 0, 1 and 2 give 1, 2 and 4 times first.
  return first * static_cast<double>(1 << type);
}

// Only an exact zero is caught; a tiny response still gives a very large factor.
double InverseOrOne(double r) { return r == 0.0 ? 1.0 : 1.0 / r; }

}  // namespace

double DbmToWatts(double dbm) { return std::pow(10.0, dbm / 10.0) * 0.001; }

LoChoice PlanLo(std::span<const LoRow> rows, double f) {
  size_t row = 0;
  while (row + 1 < rows.size() && !(f < rows[row].rfBelow)) ++row;
  const LoRow& r = rows[row];
  const double start = r.above ? f + r.ifOffset : f - r.ifOffset;
  LoChoice c;
  c.row = static_cast<int>(row);
  c.harmonic = r.harmonic;
  c.above = r.above;
  // The harmonic of the LO, not the LO itself, has to land near start. For f = 12 GHz in the SP
  // plan, row 3 gives start = 11.45 GHz; divided by 3 * 50 MHz that is 76.33, so the LO is 76.5 *
  // 50 MHz = 3.825 GHz.
  c.lo = (std::floor(start / (r.harmonic * kLoCell)) + 0.5) * kLoCell;
  return c;
}

std::span<const LoRow> SpLoRows() { return kSpRows; }
std::span<const LoRow> SearchLoRows(bool band6) {
  return band6 ? std::span<const LoRow>(kSearchBand6) : std::span<const LoRow>(kSearchBand5);
}

int Selection(int correlation) { return correlation == 0 ? 0 : correlation == 1 ? 1 : 3; }

double Combine(int selection, double ch0, double ch1) {
  if (selection == 0) return ch0;
  if (selection == 1) return ch1;
  // The product must not be negative, or the result is NaN.
  return std::sqrt(ch0 * ch1);
}

std::vector<double> Combine(int selection, const std::vector<double>& ch0, const std::vector<double>& ch1) {
  std::vector<double> out(std::min(ch0.size(), ch1.size()));
  for (size_t i = 0; i < out.size(); ++i) out[i] = Combine(selection, ch0[i], ch1[i]);
  return out;
}

std::vector<double> DiscriminatorResponse(double tau, const std::vector<double>& f) {
  std::vector<double> out(f.size());
  for (size_t i = 0; i < f.size(); ++i) {
    const double s = std::sin(std::numbers::pi * tau * f[i]);
    out[i] = InverseOrOne(s * s);
  }
  return out;
}

std::vector<double> BandPassResponse(int type, double if0, double if1, int selection, const std::vector<double>& f) {
  const double k = kFilterStep * FilterMultiplier(type, 2.0);
  std::vector<double> out(f.size(), 1.0);
  // A type without a filter leaves the factors at 1.0.
  if (k == 0.0) return out;
  for (size_t i = 0; i < f.size(); ++i) {
    // The product is zero where f equals the channel's IF. With the geometric mean, a zero in
    // either channel therefore yields the factor 1.0 at that point.
    const double r0 = std::abs(std::sin(k * (if0 - f[i])) * std::sin(k * (if0 + f[i])));
    const double r1 = std::abs(std::sin(k * (if1 - f[i])) * std::sin(k * (if1 + f[i])));
    out[i] = InverseOrOne(Combine(selection, r0, r1));
  }
  return out;
}

std::vector<double> LowPassResponse(int type, const std::vector<double>& f) {
  const double k = kFilterStep * FilterMultiplier(type, 1.0);
  std::vector<double> out(f.size(), 1.0);
  if (k == 0.0) return out;
  for (size_t i = 0; i < f.size(); ++i) {
    const double c = std::cos(k * f[i]);
    out[i] = InverseOrOne(c * c);
  }
  return out;
}

void SpFreqList(double centre, double span, int n, bool reverse, double* out) {
  if (n <= 0) return;
  const double low = centre - span / 2;
  const double high = centre + span / 2;
  const double step = n > 1 ? span / (n - 1) : 0.0;
  for (int i = 0; i < n; ++i) {
    // The last point is set to high directly, so rounding in i * step cannot move the end. A
    // single point also lands on high, not on the centre.
    const double v = i == n - 1 ? high : low + i * step;
    out[reverse ? n - 1 - i : i] = v;
  }
}

unsigned SpRbwPoints(double span, unsigned rbwCode, double adcClock, unsigned points) {
  if (points < 2) points = 1024;
  // Width of one of 1024 bins after the clock is divided by 2^rbwCode: 104.8576 MHz with code 10
  // gives 100 Hz.
  const double bin = adcClock / std::ldexp(1.0, static_cast<int>(rbwCode)) / 1024.0;
  const double bins = std::trunc(span / bin);
  const double limit = 4294967295.0;
  // The clamp stops one short of the 32-bit maximum so that adding 1 cannot wrap to 0.
  unsigned k = static_cast<unsigned>(std::clamp(bins, 0.0, limit - 1)) + 1;
  // The count is at least 2 and otherwise made odd by rounding down. At 100 Hz per bin, a 1000 Hz
  // span gives 10 + 1 = 11 points; 1100 Hz gives 12, which becomes 11. The caller's points still
  // caps the result, even when it is even.
  if (k <= 2)
    k = 2;
  else if (k % 2 == 0)
    k -= 1;
  return std::min(points, k);
}

int RecommendedAttenuation(double level, double attDb, double corrDb, bool pathZero, bool band8) {
  const double margin = pathZero ? level - attDb : 12.0 + level - corrDb;
  if (margin >= -1.0 && margin <= 6.0) return -1;
  const double total = attDb + margin;
  // Takes the step strictly below the total: with pathZero false, level 0, corrDb 2 and attDb 5
  // the margin is 10 and the total 15, which gives 10 dB. A total of 5 or less gives 0.
  int dB = total > 20 ? 20 : total > 15 ? 15 : total > 10 ? 10 : total > 5 ? 5 : 0;
  if (band8 && dB < 10) dB = 10;
  return dB;
}

namespace {

// The index of the table entry nearest x, searched forward from start.
size_t Anchor(const std::vector<double>& table, size_t start, double x) {
  // The walk stops at the first entry that is no closer, so the table must be ascending and not
  // empty.
  size_t k = std::min(start, table.size() - 1);
  while (k + 1 < table.size() && std::abs(table[k + 1] - x) < std::abs(table[k] - x)) ++k;
  return k;
}

// h with D[h] <= x < D[h+1], clamped to the first and last interval.
size_t Interval(const std::vector<double>& d, double x) {
  if (d.size() < 2 || x <= d.front()) return 0;
  if (x >= d.back()) return d.size() - 2;
  return static_cast<size_t>(std::upper_bound(d.begin(), d.end(), x) - d.begin()) - 1;
}

std::vector<double> Logs(std::vector<double> v) {
  for (double& x : v) x = std::log(x);
  return v;
}

}  // namespace

void RegridToTable(const std::vector<double>& dsp, const std::vector<double>& table, std::span<double> values) {
  if (dsp.empty() || table.empty()) return;
  std::vector<double> d = dsp;
  // Adjacent repeats would each claim a table entry of their own and form intervals of zero width.
  d.erase(std::unique(d.begin(), d.end()), d.end());
  // Distances and slopes are taken on a log axis, so frequencies must be positive.
  d = Logs(std::move(d));
  const std::vector<double> t = Logs(table);
  std::vector<size_t> anchors;
  // Each search starts after the previous anchor, so two DSP frequencies share an entry only once
  // the table's end is reached.
  for (size_t j = 0; j < d.size(); ++j) anchors.push_back(Anchor(t, j == 0 ? 0 : anchors.back() + 1, d[j]));
  // When the first DSP frequency lies below the table, entry 0 is its anchor but is not kept: it
  // is recomputed at its own frequency.
  size_t next = anchors.front() == 0 && d.front() < t.front() ? 1 : 0;
  const size_t n = std::min(values.size(), t.size());
  // Results go to a copy, so interpolation reads the measured values and not ones already moved.
  std::vector<double> out(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
  for (size_t k = 0; k < n; ++k) {
    if (next < anchors.size() && k == anchors[next]) {
      ++next;
      continue;
    }
    const size_t h = Interval(d, t[k]);
    const size_t h1 = std::min(h + 1, d.size() - 1);
    // values may be shorter than the table, so the anchors are limited to what it holds.
    const size_t am = std::min(anchors[h], n - 1), ao = std::min(anchors[h1], n - 1);
    const double m = values[am], o = values[ao];
    if (t[k] == d[h] || d[h] == d[h1]) {
      out[k] = m;
    } else if (t[k] == d[h1]) {
      out[k] = o;
    } else if (m > 0 && o > 0) {
      const double lm = std::log(m), lo = std::log(o);
      // A straight line in log-log: values 1 at 10 Hz and 0.01 at 1000 Hz give 0.1 at 100 Hz.
      // Outside the DSP range, Interval's clamping makes this extend the end interval's line.
      out[k] = std::exp(lm + (lo - lm) * (t[k] - d[h]) / (d[h1] - d[h]));
    }
  }
  std::copy(out.begin(), out.end(), values.begin());
}

std::string PllStatusLines(int bits, const char* channel) {
  static constexpr struct {
    int bit;
    const char* text;
  } kLines[] = {{0x4, "PLL Filter Input Overflow"}, {0x10, "PLL Filter Overflow"},
                {0x40, "PLL VCXO Loop Unlock"},     {0x100, "PLL Sampler Loop Unlock"},
                {0x400, "PLL Data Path Unlock"},    {0x1000, "PLL Frequency Range Overflow"}};
  const std::string head = std::string("[") + channel + "] ";
  // An open loop hides the channel's other bits.
  if (bits & 0x1) return head + "PLL Loop Open\n";
  std::string out;
  for (const auto& line : kLines)
    if (bits & line.bit) out += head + line.text + "\n";
  return out;
}

std::string PllStatusReport(int word) {
  // Channel 1 uses the even bits 0 to 12 and channel 2 the odd bits above them; the shift lets one
  // line table serve both. Word 0x8 gives ch2 = 0x4, reported as "[Ch2] PLL Filter Input
  // Overflow".
  const int ch1 = word & 0x1555, ch2 = (word >> 1) & 0x1555;
  std::string out = PllStatusLines(ch1, "Ch1") + PllStatusLines(ch2, "Ch2");
  if (ch1 == 0 && ch2 == 0) out += "*** PLL Status OK\n";
  return out;
}

}  // namespace AnaHw::MeasMath
