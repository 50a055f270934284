/*
 * Computes trace analyses, namely statistics, integrated noise and a regression line, and turns
 * their results into text. GetAnlyFunc maps a name to a shared object, whose Execute cuts the
 * trace to an X and Y range and passes the remaining points to Compute. Compute appends a fixed
 * number of values for each function, even for an empty range, and FormatResults relies on that
 * count when it is given such a list. Values that IAnlySecurity reports as secured appear as
 * stars. The objects hold no data, so nothing carries over between calls.
 */
#include "analysis/AnlyFunc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <numbers>

#include "MathUtil/DblTraits.h"
#include "MathUtil/NumText.h"
#include "analysis/AnlyMath.h"
#include "stx/assert.h"

namespace AnlyMgr {
namespace {

// Class numbers for IAnlySecurity::IsSecured: the first is asked for the residual FM, the second
// for the noise in rad and deg and for the jitter.
constexpr int kFrequencyClass = 1;
constexpr int kValueClass = 2;

// The traits every analysis value is rounded and compared with.
const MathUtil::CDblTraits& Traits() {
  static const MathUtil::CDblTraits traits(MathUtil::CDblTraits::kDefaultRes, MathUtil::CDblTraits::kDefaultSig);
  return traits;
}

// Stars of the text's length, at least four, in place of a hidden value.
std::string MaskAtLeast4(bool masked, const std::string& text) {
  // A text of two characters becomes four stars, one of six becomes six.
  return masked ? std::string(std::max<size_t>(text.size(), 4), '*') : text;
}

// The short form: a fixed field of eight digits, four before the point.
std::string ShortForm(bool masked, double value) {
  return MaskAtLeast4(masked, MathUtil::NumToFixed(value, 8, 4, 0, true, false, false, '\0'));
}

// The long form: engineering text with SI prefix.
std::string LongForm(bool masked, double value, int digits) {
  return MaskAtLeast4(masked, MathUtil::NumToEng(value, digits, 2, true, true, Traits()));
}

// Compares the whole string, so a unit with a prefix such as kHz does not match.
bool IsFrequencyUnit(std::string_view unit) { return unit == "Hz" || unit == "Hz/V"; }

// ---- the functions ------------------------------------------------------------------------

class CAnlyOFF final : public CAnlyFunc {
 public:
  // Adds no values, and FormatResults adds no lines. This is also the function used for unknown
  // names.
  void Compute(const std::vector<double>&, const std::vector<double>&, const std::vector<double>&,
               std::vector<double>*) const override {}
  std::string GetDisplayName() const override { return "OFF"; }
  void FormatResults(const std::vector<double>&, const std::string&, const std::string&, const std::string&,
                     const std::string&, const IAnlySecurity&, std::vector<std::string>*) const override {}
};

class CAnlyStatistics final : public CAnlyFunc {
 public:
  void Compute(const std::vector<double>&, const std::vector<double>& vY, const std::vector<double>&,
               std::vector<double>* pvOut) const override {
    double mean = 0;
    double variance = 0;
    ComputeMeanVariance(vY.data(), vY.data() + vY.size(), mean, variance);
    double peakToPeak = 0;
    // minmax_element returns the end iterator for an empty range, which must not be dereferenced;
    // the spread then stays 0.
    if (!vY.empty()) {
      const auto [lo, hi] = std::minmax_element(vY.begin(), vY.end());
      peakToPeak = *hi - *lo;
    }
    pvOut->insert(pvOut->end(), {mean, std::sqrt(variance), peakToPeak});
  }
  std::string GetDisplayName() const override { return "Statistics"; }
  void FormatResults(const std::vector<double>& result, const std::string&, const std::string&,
                     const std::string& yUnit, const std::string& yDeltaUnit, const IAnlySecurity& security,
                     std::vector<std::string>* out) const override {
    if (!STX_VERIFY_MSG(result.size() == 3, "result.size() == 3") ||
        !STX_VERIFY_MSG(out, "statistics results formatted into no list"))
      return;
    // One decision for all three lines, taken from the unit of the values and not from that of the
    // differences.
    const bool masked = security.IsUnitSecured(yUnit);
    std::vector<double> values = result;
    int digits = -6;
    // Frequencies are shown to the millihertz.
    if (IsFrequencyUnit(yUnit)) {
      for (double& v : values) v = MathUtil::NormRes(v, 0.001, Traits());
      digits = -10;
    }
    // The unit of the differences picks the form for the mean as well: a trace in dBm with
    // differences in dB is written in the short form throughout.
    const bool ratio = IsRatioUnit(yDeltaUnit);
    auto form = [&](double v) { return ratio ? ShortForm(masked, v) : LongForm(masked, v, digits); };
    out->push_back("Mean: " + form(values[0]) + yUnit);
    out->push_back("SDev: " + form(values[1]) + yDeltaUnit);
    out->push_back("PtoP: " + form(values[2]) + yDeltaUnit);
  }
};

class CAnlyIntegNoise final : public CAnlyFunc {
 public:
  void Compute(const std::vector<double>& vX, const std::vector<double>& vY, const std::vector<double>& vParam,
               std::vector<double>* pvOut) const override {
    const size_t start = pvOut->size();
    // The six places are filled with zeros first, so the early returns below still leave the count
    // that FormatResults demands.
    pvOut->resize(start + 6, 0.0);
    if (!STX_VERIFY_MSG(vParam.size() == 3, "vParam.size() == 3")) return;
    const double f0 = vParam[0];
    // A linear power and not a level in dB, since it is added to the integrated noise as it is.
    const double spurs = vParam[1];
    // Already a square, since it is added to fmSquared before the root is taken.
    const double fm = vParam[2];
    const size_t n = std::min(vX.size(), vY.size());
    double linear = 0;    // the integrated noise, relative to the carrier
    // Stays at 1.0 with fewer than two points, so a single point counts as its density over a
    // bandwidth of one.
    double width = 1.0;
    double fmSquared = 0;
    if (n >= 2) {
      // Trapezoids over linear power, not over dB. Two points at 1000 and 11000, both at -100,
      // give 10000 * 1e-10 = 1e-6, which is -60 in the first result with no spurs. fabs keeps the
      // widths positive for falling X too.
      for (size_t i = 1; i < n; ++i) {
        const double dx = std::fabs(vX[i] - vX[i - 1]);
        const double l0 = std::pow(10.0, 0.1 * vY[i - 1]);
        const double l1 = std::pow(10.0, 0.1 * vY[i]);
        linear += 0.5 * dx * (l1 + l0);
        // This is twice the trapezoid of x squared times the power: the factor 2 cancels the 0.5.
        // The single point case below writes the 2 out.
        fmSquared += dx * (vX[i] * vX[i] * l1 + vX[i - 1] * vX[i - 1] * l0);
      }
      linear += spurs;
      fmSquared += fm;
      width = std::fabs(vX[n - 1] - vX[0]);
    } else if (n == 1) {
      const double l0 = std::pow(10.0, 0.1 * vY[0]);
      linear = l0 + spurs;
      fmSquared = 2 * vX[0] * vX[0] * l0 + fm;
    } else {
      // Without points and spurs there is no power to take a logarithm of, and log10(0) would put
      // minus infinity into the results.
      if (spurs == 0) return;  // six zeros
      linear = spurs;
      fmSquared = fm;
    }
    // The RMS phase follows from the integrated noise in every case, the
    // spurs' power included.
    const double phi = linear > 0 ? std::sqrt(2 * linear) : 0;
    double* r = pvOut->data() + start;
    r[0] = 10 * std::log10(linear);
    r[1] = width;
    r[2] = phi;
    r[3] = phi * 180 / std::numbers::pi;
    // Phase divided by angular frequency gives seconds: 0.00141 rad at 1 GHz is about 0.225 ps. A
    // carrier frequency of 0 yields 0 instead of a division by zero.
    r[4] = f0 == 0 ? 0 : phi / (2 * std::numbers::pi * f0);
    r[5] = std::sqrt(fmSquared);
  }
  std::string GetDisplayName() const override { return "Noise"; }
  void FormatResults(const std::vector<double>& result, const std::string& xUnit, const std::string&,
                     const std::string& yUnit, const std::string&, const IAnlySecurity& security,
                     std::vector<std::string>* out) const override {
    if (!STX_VERIFY_MSG(result.size() == 6, "result.size() == 6") ||
        !STX_VERIFY_MSG(out, "integrated noise results formatted into no list"))
      return;
    // The level unit of a density ("dBc" of "dBc/Hz"); a trace in another
    // unit (a level) shows its own unit.
    const std::string perX = "/" + xUnit;
    const size_t at = yUnit.find(perX);
    const std::string unit = at == std::string::npos ? yUnit : yUnit.substr(0, at);
    const bool values = security.IsSecured(kValueClass);
    out->push_back("Intg Noise: " + ShortForm(security.IsUnitSecured(unit), result[0]) + unit + " / " +
                   LongForm(security.IsUnitSecured(xUnit), result[1], -4) + xUnit);
    out->push_back(" RMS Noise: " + LongForm(values, result[2], -6) + "rad");
    // Twelve blanks, the length of the label on the line above, put the degrees under the radians.
    out->push_back(std::string(12, ' ') + LongForm(values, result[3], -6) + "deg");
    out->push_back("RMS Jitter: " + LongForm(values, result[4], -6) + "sec");
    out->push_back("Residual FM: " + LongForm(security.IsSecured(kFrequencyClass), result[5], -6) + "Hz");
  }
};

class CAnlyLinearRegression final : public CAnlyFunc {
 public:
  void Compute(const std::vector<double>& vX, const std::vector<double>& vY, const std::vector<double>&,
               std::vector<double>* pvOut) const override {
    const size_t n = std::min(vX.size(), vY.size());
    // One point fixes no line; two zeros keep the count that FormatResults checks.
    if (n < 2) {
      pvOut->insert(pvOut->end(), {0.0, 0.0});
      return;
    }
    // The least-squares line from sums about the means: the same slope as
    // from the plain sums, without losing the digits of X values far from
    // zero (offsets of a carrier in Hz).
    const double count = static_cast<double>(n);
    double meanX = 0;
    double meanY = 0;
    double largest = 0;
    for (size_t i = 0; i < n; ++i) {
      meanX += vX[i];
      meanY += vY[i];
      largest = std::max(largest, std::fabs(vX[i]));
    }
    meanX /= count;
    meanY /= count;
    double sxx = 0;
    double sxy = 0;
    // For X 1, 2, 3 and Y 3, 5, 7 the means are 2 and 5, sxx is 2 and sxy is 4. The slope is then
    // 2 and the intercept 5 - 2 * 2 = 1.
    for (size_t i = 0; i < n; ++i) {
      sxx += (vX[i] - meanX) * (vX[i] - meanX);
      sxy += (vX[i] - meanX) * (vY[i] - meanY);
    }
    // X values that are all the same spread by their rounding only: no
    // slope, and the mean of Y as the intercept.
    const double rounding = 4 * std::numeric_limits<double>::epsilon() * largest;
    // The limit grows with the largest X, as rounding errors do. The comparison must include
    // equality: when every X is 0 both sides are 0, and the division below would be 0 / 0.
    const bool flat = sxx <= count * rounding * rounding;
    const double slope = flat ? 0 : sxy / sxx;
    pvOut->insert(pvOut->end(), {slope, meanY - meanX * slope});
  }
  std::string GetDisplayName() const override { return "Linear Regression"; }
  void FormatResults(const std::vector<double>& result, const std::string&, const std::string&,
                     const std::string& yUnit, const std::string& yDeltaUnit, const IAnlySecurity& security,
                     std::vector<std::string>* out) const override {
    if (!STX_VERIFY_MSG(result.size() == 2, "result.size() == 2") ||
        !STX_VERIFY_MSG(out, "regression results formatted into no list"))
      return;
    const bool masked = security.IsUnitSecured(yUnit);
    const bool ratio = IsRatioUnit(yDeltaUnit);
    auto form = [&](double v) { return ratio ? ShortForm(masked, v) : LongForm(masked, v, -6); };
    // A is the slope and B the intercept, in the order Compute appended them. Both are written
    // without a unit.
    out->push_back("A: " + form(result[0]));
    out->push_back("B: " + form(result[1]));
  }
};

using FuncMap = std::map<std::string, std::unique_ptr<const CAnlyFunc>, std::less<>>;

// Built on the first call and kept from then on, so references into the map stay valid.
// std::less<> in the map type lets find take a string_view without building a string.
const FuncMap& Functions() {
  static const FuncMap functions = [] {
    FuncMap map;
    map.emplace("OFF", std::make_unique<CAnlyOFF>());
    map.emplace("statistics", std::make_unique<CAnlyStatistics>());
    map.emplace("integ_noise", std::make_unique<CAnlyIntegNoise>());
    map.emplace("linear_reg", std::make_unique<CAnlyLinearRegression>());
    return map;
  }();
  return functions;
}

}  // namespace

// The output must not be one of the input vectors, because it is cleared before they are read.
// Compute only appends, so the clearing is also what keeps results of an earlier call out of the
// list.
void CAnlyFunc::Execute(const std::vector<double>& vInX, const std::vector<double>& vInY, double xLo, double xHi,
                        bool /*xLog*/, double yLo, double yHi, const std::vector<double>& vParam,
                        std::vector<double>* pvOut) const {
  if (!STX_VERIFY_MSG(pvOut, "pvOutX")) return;
  pvOut->clear();
  std::vector<double> x;
  std::vector<double> y;
  ExtractRange(vInX, vInY, xLo, xHi, yLo, yHi, &x, &y);
  Compute(x, y, vParam, pvOut);
}

const CAnlyFunc& GetAnlyFunc(std::string_view name) {
  const FuncMap& functions = Functions();
  auto it = functions.find(name);
  // The entry "OFF" must stay in the map, since the result of this second search is dereferenced
  // without a check.
  if (it == functions.end()) it = functions.find("OFF");
  return *it->second;
}

// Needs X in ascending order, because both ends are found by binary search. The output lists are
// cleared even when the input is refused for unequal lengths, so the caller then goes on with no
// points.
void ExtractRange(const std::vector<double>& vInX, const std::vector<double>& vInY, double xLo, double xHi,
                  double yLo, double yHi, std::vector<double>* pvOutX, std::vector<double>* pvOutY) {
  if (!STX_VERIFY_MSG(pvOutX && pvOutY, "pvOutX && pvOutY")) return;
  pvOutX->clear();
  pvOutY->clear();
  if (!STX_VERIFY_MSG(vInX.size() == vInY.size(), "vInX.size() == vInY.size()")) return;
  const MathUtil::RoundResult lo = Traits().Round(xLo);
  // Half a rounding step below the limit, so a point that equals xLo up to rounding is still
  // taken.
  const double from = lo.value - lo.step / 2;
  const auto first = std::partition_point(vInX.begin(), vInX.end(), [&](double x) { return !(x > from); });
  // The same tolerance at the upper end: a point is out only when its rounded value less half a
  // step reaches xHi. Searching from first on keeps last from falling before it, so limits in the
  // wrong order give an empty range.
  const auto last = std::partition_point(first, vInX.end(), [&](double x) {
    const MathUtil::RoundResult r = Traits().Round(x);
    return !(r.value - r.step / 2 >= xHi);
  });
  for (auto it = first; it != last; ++it) {
    const double y = vInY[static_cast<size_t>(it - vInX.begin())];
    // Both Y limits are included, and a NaN fails the test and is dropped. Dropped points leave no
    // gap, so the noise integration joins the neighbours that remain.
    if (yLo <= y && y <= yHi) {
      pvOutX->push_back(*it);
      pvOutY->push_back(y);
    }
  }
}

// Compares the whole string, so dBm is not a ratio here while dB is.
bool IsRatioUnit(std::string_view unit) { return unit == "dB" || unit == "%" || unit == "ppm"; }

bool TestAnlyMgr() {
  struct Case {
    const char* text;
    double xLo, xHi, yLo, yHi;
    double mean, sdev, ptop;
  };
  // In the fourth case Y 0..50 drops -2.5 and 100 and leaves 3, 15, 0.01 and 0, with the mean
  // 18.01 / 4 = 4.5025. The squared deviations sum to about 152.91, and dividing by 3, one less
  // than the count, gives a root of about 7.139. The fifth range holds no points and expects
  // zeros; the last one holds only the point at X = 1.
  static const Case kCases[] = {
      {"statistics X 2..7, Y -100..100", 2, 7, -100, 100, 19.2516666666666, 40.0412039862273, 102.5},
      {"statistics X 1.1..7, Y -100..100", 1.1, 7, -100, 100, 19.2516666666666, 40.0412039862273, 102.5},
      {"statistics X 2..9.99, Y -100..100", 2, 9.99, -100, 100, 19.2516666666666, 40.0412039862273, 102.5},
      {"statistics X 1.5..7.01, Y 0..50", 1.5, 7.01, 0, 50, 4.5025, 7.13932945030554, 15},
      {"statistics X 1.01..1.99, Y 0..50", 1.01, 1.99, 0, 50, 0, 0, 0},
      {"statistics X 1..1, Y -100..100", 1, 1, -100, 100, -10, 0, 0},
  };
  static const std::vector<double> kX = {1, 2, 2.1, 2.5, 3.5, 3.6, 7, 10, 20, 100, 150};
  static const std::vector<double> kY = {-10, 3, 15, -2.5, 0.01, 0, 100, 42, -120, 9.2, 6};
  const MathUtil::DblEqualTo equal;
  const CAnlyFunc& statistics = GetAnlyFunc("statistics");
  bool passed = true;
  for (const Case& c : kCases) {
    std::vector<double> out;
    statistics.Execute(kX, kY, c.xLo, c.xHi, false, c.yLo, c.yHi, {}, &out);
    // The size is checked first, so the indexing after it cannot run past a short result.
    const bool ok = out.size() == 3 && equal(out[0], c.mean) && equal(out[1], c.sdev) && equal(out[2], c.ptop);
    // A failed case is reported under its own text and the loop goes on, so one run covers every
    // case.
    passed &= STX_VERIFY_MSG(ok, c.text);
  }
  return passed;
}

}  // namespace AnlyMgr
