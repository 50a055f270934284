/*
 * Converts measured values into the unit a user selects, with one table of rule and unit per mode
 * and the format number as index. Rules that need a single point are computed by ApplyFormatRule,
 * shared by the FFormatUnits callback and the format nodes. Phase and sensitivity need
 * neighbouring points, so the nodes store their input, hold output back until enough points are
 * there, and let HasPending report the stored points still to be put out. Setters store the new
 * value, bring derived values up to date and then refresh.
 */
#include "instr/chain/Formats.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "stx/assert.h"

namespace BrellInstr {
namespace {

using R = FormatRule;

// A format number is the position of its row, so moving a row or inserting one before others
// changes what existing numbers select.
constexpr FormatRow kSpFormats[] = {
    {R::kSame, "dBm"},          {R::kDbV, "dBV"},           {R::kDbuV, "dBuV"},
    {R::kWatt, "W"},            {R::kVolt, "V"},            {R::kDbmPerHz, "dBm/Hz"},
    {R::kDbVPerHz, "dBV/Hz"},   {R::kWattPerHz, "W/Hz"},    {R::kVoltPerHz, "V/Hz"},
};
constexpr FormatRow kBbFormats[] = {{R::kSame, "dBV/Hz"}, {R::kDbVToDbm, "dBm/Hz"}};
constexpr FormatRow kWtrFormats[] = {{R::kSame, "Hz"}, {R::kMinusReference, "Hz"}, {R::kPercent, "%"}, {R::kPpm, "ppm"}};
// kSame occurs with Hz and with dBm, so the rule alone does not tell the unit; the row does.
constexpr FormatRow kNtrFormats[] = {
    {R::kSame, "Hz"},  {R::kMinusReference, "Hz"}, {R::kSame, "dBm"},         {R::kDbV, "dBV"},
    {R::kDbuV, "dBuV"}, {R::kWatt, "W"},            {R::kVolt, "V"},           {R::kPhaseDegree, "deg"},
    {R::kPhaseRadian, "rad"}, {R::kPhaseGrad, "grad"}, {R::kPercent, "%"},   {R::kPpm, "ppm"},
};
constexpr FormatRow kFpFormats[] = {
    {R::kSame, "Hz"},   {R::kSensitivity, "Hz/V"}, {R::kSame, "dBm"}, {R::kDbV, "dBV"},
    {R::kDbuV, "dBuV"}, {R::kWatt, "W"},           {R::kVolt, "V"},   {R::kSame, "A"},
    {R::kMinusReference, "Hz"}, {R::kPercent, "%"}, {R::kPpm, "ppm"},
};

// A reference of 0 gives 0 rather than a division by zero. With x = 101, f = 100 and scale 100 the
// result is 1 percent.
double Relative(double x, double f, double scale) { return f == 0 ? 0 : (x - f) / f * scale; }

}  // namespace

FormatTable SpFormats() { return kSpFormats; }
FormatTable BbFormats() { return kBbFormats; }
FormatTable WtrFormats() { return kWtrFormats; }
FormatTable NtrFormats() { return kNtrFormats; }
FormatTable FpFormats() { return kFpFormats; }

// The phase rules, kSensitivity and kSame end in the default branch and return x unchanged; the
// first two kinds get their real treatment in the nodes' ComputeTraceRule.
double ApplyFormatRule(FormatRule rule, double x, const FormatSettings& s) {
  switch (rule) {
    case R::kMinusReference:
      return x - s.reference;
    case R::kPercent:
      return Relative(x, s.reference, 100);
    case R::kPpm:
      return Relative(x, s.reference, 1e6);
    case R::kDbV:
      // Input is dBm: the 30 goes from milliwatts to watts and the impedance term from power to
      // voltage squared. With 50 ohm (16.99 dB), 0 dBm gives -13.01 dBV, the same level as the
      // 0.2236 V of kVolt.
      return s.tenLogImpedance + x - 30;
    case R::kDbuV:
      return s.tenLogImpedance + x + 90;
    case R::kWatt:
      return std::pow(10.0, x * 0.1) * 0.001;
    case R::kVolt:
      return std::sqrt(std::pow(10.0, x * 0.1) * s.impedance * 0.001);
    case R::kDbmPerHz:
      return x - s.tenLogBandwidth;
    case R::kDbVPerHz:
      return s.tenLogImpedance + x - 30 - s.tenLogBandwidth;
    case R::kWattPerHz:
      return std::pow(10.0, x * 0.1) * (0.001 / s.bandwidth);
    case R::kVoltPerHz:
      // Bandwidth divides the power, so it stands under the root: 100 Hz lowers the voltage by a
      // factor of 10, not 100.
      return std::sqrt(std::pow(10.0, x * 0.1) * (s.impedance / s.bandwidth) * 0.001);
    case R::kDbVToDbm:
      return x - s.tenLogImpedance + 30;
    default:
      return x;
  }
}

// Inverse of the three reference rules in ApplyFormatRule; values of other rules come back as they
// are. With f = 1e9, 2 ppm gives 1e9 + 2000.
double ToAbsoluteFrequency(FormatRule rule, double v, double f) {
  switch (rule) {
    case R::kMinusReference:
      return v + f;
    case R::kPercent:
      return f * (v * 0.01 + 1);
    case R::kPpm:
      return (v * 1e-6 + 1) * f;
    default:
      return v;
  }
}

bool IsPhaseRule(FormatRule rule) {
  return rule == R::kPhaseDegree || rule == R::kPhaseRadian || rule == R::kPhaseGrad;
}

}  // namespace BrellInstr

namespace {

using BrellInstr::FormatRule;

// The lookups by format number index the table without a check, so a number has to pass here
// before it is stored.
bool FormatInTable(BrellInstr::FormatTable table, int format) {
  return STX_VERIFY_MSG(format >= 0 && format < static_cast<int>(table.size()), "format outside the format table");
}

}  // namespace

// ---- the shared callback -----------------------------------------------------------------

FFormatUnits::FFormatUnits(BrellInstr::FormatTable table, double reference) : m_table(table) {
  m_settings.reference = reference;
}

double FFormatUnits::operator()(const double& x) const {
  return BrellInstr::ApplyFormatRule(m_table[static_cast<size_t>(m_format)].rule, x, m_settings);
}

void FFormatUnits::Select(int format) {
  if (FormatInTable(m_table, format)) SetFormat(format);
}

const char* FFormatUnits::GetUnit() const { return m_table[static_cast<size_t>(m_format)].unit; }

void FFormatUnits::SetReference(double f) {
  if (f == m_settings.reference) return;
  m_settings.reference = f;
  RefreshUsers();
}

void FFormatUnits::SetBandwidth(double hz) {
  // Zero is ignored because the per-hertz rules divide by the bandwidth and its logarithm would be
  // infinite.
  if (hz == 0 || hz == m_settings.bandwidth) return;
  m_settings.bandwidth = hz;
  // Logarithmic rules read this field and linear ones the bandwidth itself, so both must change
  // together; 1000 Hz gives 30.
  m_settings.tenLogBandwidth = 10 * std::log10(hz);
  RefreshUsers();
}

double FFormatUnits::ToAbsolute(double v) const {
  return BrellInstr::ToAbsoluteFrequency(m_table[static_cast<size_t>(m_format)].rule, v, m_settings.reference);
}

// ---- format nodes -----------------------------------------------------------------------------

FFormatBuf::FFormatBuf(std::string name, int points, BrellInstr::FormatTable table, double reference)
    : Fbuf<double>(std::move(name), points), m_table(table) {
  m_settings.reference = reference;
}

void FFormatBuf::Compute() {
  const FormatRule rule = Rule();
  if (rule == FormatRule::kSensitivity || BrellInstr::IsPhaseRule(rule)) {
    ComputeTraceRule(rule, m_in);
    return;
  }
  // The buffer keeps the unconverted input, not the result, so another format or reference can be
  // applied to the same data. The input count already includes this point, hence the - 1.
  if (m_bHasInput) Store(m_in, m_nInputCount - 1);
  m_out = BrellInstr::ApplyFormatRule(rule, m_in, m_settings);
  m_bOutputEnabled = true;
}

void FFormatBuf::ComputeTraceRule(FormatRule /*rule*/, double x) {
  m_out = x;
  m_bOutputEnabled = true;
}

void FFormatBuf::SetFormat(int format) {
  if (format == m_nFormat || !FormatInTable(m_table, format)) return;
  m_nFormat = format;
  // Runs after the new format is stored, because the hook asks for the current rule, and before
  // Refresh, which needs the values it derives.
  OnFormatChanged();
  Refresh();
}

const char* FFormatBuf::GetUnit() const { return m_table[static_cast<size_t>(m_nFormat)].unit; }

void FFormatBuf::SetReference(double f) {
  if (f == m_settings.reference) return;
  m_settings.reference = f;
  Refresh();
}

double FFormatBuf::ToAbsolute(double v) const {
  return BrellInstr::ToAbsoluteFrequency(Rule(), v, m_settings.reference);
}

// Copies the format number unchecked, so both nodes must use the same table; nothing is refreshed
// here.
void FFormatBuf::CopySettings(const FFormatBuf& data) {
  m_settings = data.m_settings;
  m_nFormat = data.m_nFormat;
}

// ---- narrow transient -----------------------------------------------------------------------

FFormatNTR::FFormatNTR(std::string name, int points)
    : FFormatBuf(std::move(name), points, BrellInstr::NtrFormats(), 0) {
  m_phase.points = std::max(points, 0);
}

void FFormatNTR::Resize(int n) {
  // The buffer only grows. A smaller n leaves it alone and lowers just the point count that the
  // phase calculation uses.
  if (n > GetSize()) FFormatBuf::Resize(n);
  const int points = std::max(n, 0);
  if (points == m_phase.points) return;
  m_phase.points = points;
  UpdateSlope();
  UpdateXRefIndex();
}

bool FFormatNTR::HasPending() const { return m_bOutputEnabled && m_nOutputCount < m_nInputCount; }

void FFormatNTR::CopySettings(const FFormatBuf& data) {
  FFormatBuf::CopySettings(data);
  // The cast is unchecked: data must be an FFormatNTR.
  m_phase = static_cast<const FFormatNTR&>(data).m_phase;
}

// SetTimeAxis and SetPhaseRefOffset skip these derived values while another format is shown, so
// they are caught up on entering a phase format.
void FFormatNTR::OnFormatChanged() {
  if (!IsPhaseFormat()) return;
  UpdateSlope();
  UpdateXRefIndex();
}

// Derives the phase ramp per unit of time and per point interval. An offset of 10 Hz over a span
// of 0.1 with 101 points gives a slope of 62.83 and a step of 0.06283 rad. The answer tells
// SetPhaseRefOffset whether a refresh is needed.
bool FFormatNTR::UpdateSlope() {
  const double slope = m_phase.offsetCorrection ? 2 * std::numbers::pi * m_phase.refOffset : 0;
  const int n = m_phase.points;
  const double step = n >= 2 ? slope * (m_phase.dataSpan / (n - 1)) : 0;
  const bool changed = slope != m_phase.slope || step != m_phase.step;
  m_phase.slope = slope;
  m_phase.step = step;
  return changed;
}

// u is a fractional point index, limited to the trace's ends: start 0, span 10, 11 points and a
// reference at 2.5 give u = 2.5.
void FFormatNTR::UpdateXRefIndex() {
  const int n = m_phase.points;
  if (n < 1) return;
  Phase& p = m_phase;
  if (p.xRef <= p.dataStart)
    p.u = 0;
  else if (p.xRef >= p.dataStart + p.dataSpan)
    p.u = n - 1;
  else if (p.dataSpan > 0)
    p.u = n < 2 ? 0 : (p.xRef - p.dataStart) / (p.dataSpan / (n - 1));
}

void FFormatNTR::SetPhaseWrap(bool on) {
  if (on == m_phase.wrap) return;
  m_phase.wrap = on;
  if (IsPhaseFormat()) Refresh();
}

void FFormatNTR::SetTimeAxis(double start, double span) {
  if (span != m_phase.dataSpan) {
    m_phase.dataSpan = span;
    if (IsPhaseFormat()) UpdateSlope();
  }
  m_phase.dataStart = start;
  if (IsPhaseFormat()) UpdateXRefIndex();
}

void FFormatNTR::SetRecordAxis(double start, double span) {
  m_phase.recordStart = start;
  m_phase.recordSpan = span;
}

void FFormatNTR::SetPhaseRefOffset(double hz) {
  if (hz == m_phase.refOffset) return;
  m_phase.refOffset = hz;
  if (IsPhaseFormat() && UpdateSlope()) Refresh();
}

void FFormatNTR::SetPhaseXRef(double x) {
  if (x == m_phase.xRef) return;
  m_phase.xRef = x;
  UpdateXRefIndex();
  Refresh();
}

void FFormatNTR::SetPhaseRefValue(double rad) {
  if (rad == m_phase.refValue) return;
  m_phase.refValue = rad;
  Refresh();
}

void FFormatNTR::ComputeTraceRule(FormatRule rule, double x) {
  Phase& p = m_phase;
  const int k = m_nInputCount;
  const int n = p.points;
  const double recordEnd = p.recordStart + p.recordSpan;
  // The trace shows a window of the record that does not contain the X
  // reference: the reference phase comes from the instrument.
  const bool window = p.dataSpan < p.recordSpan && (p.xRef < p.dataStart || p.xRef > p.dataStart + p.dataSpan);
  // With 101 points ending at the end of the record, the first point is raised by 100 steps and
  // the last by none. The stored phase is still unwrapped, so interpolating the reference never
  // crosses a wrap jump made here.
  if (m_bHasInput) {
    // Removes the offset's phase ramp, referenced to the end of the record.
    p.lastY = x + (n - k) * p.step + (recordEnd - (p.dataStart + p.dataSpan)) * p.slope;
    Store(p.lastY, k - 1);
  }
  // Until the reference point has arrived there is no phase to subtract, so points are stored
  // without output. The last point ends the wait in any case.
  if (k - 1 < p.u && k < n && !window) {
    m_bOutputEnabled = false;
    return;
  }
  // With u = 2.5 the first three points are held; the fourth (k = 4) sets the reference halfway
  // between elements 2 and 3, and output starts with element 0.
  if (!window) {
    if (k - 1 == p.u)
      p.refPhase = Element(k - 1);
    else if (k - 2 < p.u && p.u < k - 1)
      p.refPhase = Element(k - 2) + (Element(k - 1) - Element(k - 2)) * (p.u - (k - 2));
    else if (k == n && p.u > n - 1)
      p.refPhase = p.lastY;
  } else if (k == 1) {
    // Gives the reference the same ramp correction a point at that X would get. The inner max
    // keeps the upper bound of the clamp from falling below the lower one.
    const double w = std::clamp(p.xRef, p.recordStart, std::max(p.recordStart, recordEnd));
    p.refPhase = (recordEnd - w) * p.slope + p.refValue;
  }
  // Output lags behind input after a wait, so the element is chosen by the output count, not by
  // the point just received.
  double v = Element(m_nOutputCount) - p.refPhase;
  if (p.wrap) {
    constexpr double kTwoPi = 2 * std::numbers::pi;
    // fmod keeps the sign and leaves less than one turn, so one further step folds the value into
    // -pi up to but not including pi: 3.5 becomes -2.783 and -4 becomes 2.283.
    v = std::fmod(v, kTwoPi);
    if (v >= std::numbers::pi)
      v -= kTwoPi;
    else if (v < -std::numbers::pi)
      v += kTwoPi;
  }
  // Scaled only after wrapping, which works in radians; -pi/2 becomes -90 degrees or -100 grad.
  if (rule == FormatRule::kPhaseDegree)
    v *= 57.29577951308232;
  else if (rule == FormatRule::kPhaseGrad)
    v *= 63.66197723675814;
  m_out = v;
  m_bOutputEnabled = true;
}

// ---- FP -----------------------------------------------------------------------------------------

FFormatFP::FFormatFP(std::string name, int points) : FFormatBuf(std::move(name), points, BrellInstr::FpFormats(), 1e9) {
  UpdateAperturePoints();
}

void FFormatFP::Resize(int n) {
  FFormatBuf::Resize(n);
  // The aperture is a percentage of the trace, so its point count must follow the new size.
  UpdateAperturePoints();
}

// Stored points are drained only after the whole trace has arrived; before that each input yields
// at most its own output.
bool FFormatFP::HasPending() const { return m_nInputCount == GetSize() && m_nOutputCount < m_nInputCount; }

void FFormatFP::SetAperture(double percent) {
  if (percent == m_dAperture) return;
  m_dAperture = percent;
  UpdateAperturePoints();
  Refresh();
}

void FFormatFP::SetStimulusSpan(double span) {
  if (span == m_dSpan) return;
  m_dSpan = span;
  Refresh();
}

double FFormatFP::Convert(double x) const { return BrellInstr::ApplyFormatRule(Rule(), x, m_settings); }

void FFormatFP::UpdateAperturePoints() {
  const int n = GetSize();
  const double points = std::trunc(n * m_dAperture * 0.01);
  // Limited while still a double, since converting an out-of-range double to int is undefined.
  // With 201 points, 10 percent gives 20 intervals; 100 percent gives 201, cut to 200 below.
  int w = static_cast<int>(std::clamp(points, 1.0, static_cast<double>(std::max(n, 1))));
  // The window must fit into the trace: at most n - 1 intervals.
  if (n >= 2) w = std::min(w, n - 1);
  m_nAperturePoints = w;
}

void FFormatFP::ComputeTraceRule(FormatRule /*rule*/, double x) {
  const int n = GetSize();
  const int k = m_nInputCount;
  if (m_bHasInput) Store(x, k - 1);
  const double step = n >= 2 ? m_dSpan / (n - 1) : 0;
  m_bOutputEnabled = true;
  // A single point or a zero span has no X distance to divide by; the output is 0 at once, without
  // waiting for the aperture.
  if (step == 0) {
    m_out = 0;
    return;
  }
  const int w = m_nAperturePoints;
  if (k <= w && k < n) {
    m_bOutputEnabled = false;
    return;
  }
  // Centres the window on the output point and shifts it inward at the ends. With n = 11 and w =
  // 4, point 0 uses elements 0 and 4, point 5 uses 3 and 7, and point 10 uses 6 and 10.
  const int d = std::clamp(m_nOutputCount - w / 2, 0, std::max(n - 1 - w, 0));
  m_out = (ValueAt(w + d) - ValueAt(d)) / (w * step);
}
