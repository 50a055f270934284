#pragma once
// The unit formats of the traces. Each mode that formats its values has a
// table: row i is format number i, with the rule that converts the value
// and the unit text. The rules are shared: the power units (dBV, dBuV, W,
// V, per hertz of the noise bandwidth), the frequencies relative to a
// reference (Hz, %, ppm), the phase angles and the tuning sensitivity.
//
//  - FFormatUnits (FFormatSP, FFormatBB, FFormatWTR): a callback shared by
//    the data and the memory format node of a trace, so both always show
//    the same unit;
//  - FFormatNTR, FFormatFP: format nodes with a buffer, one for the data
//    and one for the memory of a trace: the phase formats reference every
//    point to the phase at an X reference, the tuning sensitivity differs
//    the frequencies across a window of points.
//
// A format number outside the table is a broken invariant ("0") and
// changes nothing.
//
// Thread: the UI thread.
#include <cstdint>
#include <span>
#include <string>

#include "instr/chain/Functor.h"

namespace BrellInstr {

enum class FormatRule : std::uint8_t {
  kSame,            // x
  kMinusReference,  // x - f
  kPercent,         // (x - f) / f x 100, 0 when f is 0
  kPpm,             // (x - f) / f x 1e6, 0 when f is 0
  kDbV,             // 10 log10(R) + x - 30
  kDbuV,            // 10 log10(R) + x + 90
  kWatt,            // 10^(x / 10) x 0.001
  kVolt,            // sqrt(10^(x / 10) x R x 0.001)
  kDbmPerHz,        // x - 10 log10(B)
  kDbVPerHz,        // 10 log10(R) + x - 30 - 10 log10(B)
  kWattPerHz,       // 10^(x / 10) x 0.001 / B
  kVoltPerHz,       // sqrt(10^(x / 10) x R / B x 0.001)
  kDbVToDbm,        // x - 10 log10(R) + 30
  kPhaseDegree,     // referenced phase in degrees
  kPhaseRadian,     // referenced phase in rad
  kPhaseGrad,       // referenced phase in grad
  kSensitivity,     // frequency slope over the stimulus, Hz/V
};

struct FormatRow {
  FormatRule rule;
  const char* unit;
};
using FormatTable = std::span<const FormatRow>;

// The tables of the modes, indexed by format number.
FormatTable SpFormats();
FormatTable BbFormats();
FormatTable WtrFormats();
FormatTable NtrFormats();
FormatTable FpFormats();

// What the rules read: impedance R (ohm), noise bandwidth B (Hz) and the
// reference frequency f (Hz), with the logarithms kept.
struct FormatSettings {
  double impedance = 50;
  double tenLogImpedance = 16.989700043360187;
  double bandwidth = 1;
  double tenLogBandwidth = 0;
  double reference = 0;
};

// The rule applied to x; the phase and sensitivity rules, which need a
// whole trace, give x.
double ApplyFormatRule(FormatRule rule, double x, const FormatSettings& settings);
// A relative frequency back to an absolute one (other rules: v).
double ToAbsoluteFrequency(FormatRule rule, double v, double reference);
bool IsPhaseRule(FormatRule rule);

}  // namespace BrellInstr

// The format of SP, BB and wide transient traces: a callback whose users
// are the memory and the data format node of one trace (in that order).
class FFormatUnits : public fcb_base<double, double> {
 public:
  FFormatUnits(BrellInstr::FormatTable table, double reference);
  double operator()(const double& x) const override;

  // A new format refreshes the users.
  void Select(int format);
  const char* GetUnit() const;
  double GetReference() const { return m_settings.reference; }
  // A new reference refreshes the users.
  void SetReference(double f);
  // The noise bandwidth; 0 or the stored one change nothing, another
  // refreshes the users.
  void SetBandwidth(double hz);
  double GetBandwidth() const { return m_settings.bandwidth; }
  double ToAbsolute(double v) const;

 private:
  BrellInstr::FormatTable m_table;
  BrellInstr::FormatSettings m_settings;
};

class FFormatSP final : public FFormatUnits {
 public:
  FFormatSP() : FFormatUnits(BrellInstr::SpFormats(), 0) {}
};

class FFormatBB final : public FFormatUnits {
 public:
  FFormatBB() : FFormatUnits(BrellInstr::BbFormats(), 0) {}
};

class FFormatWTR final : public FFormatUnits {
 public:
  FFormatWTR() : FFormatUnits(BrellInstr::WtrFormats(), 0) {}
};

// A format node with a buffer: every arriving value is stored (at its
// index) and converted by the rule of the format.
class FFormatBuf : public Fbuf<double> {
 public:
  FFormatBuf(std::string name, int points, BrellInstr::FormatTable table, double reference);

  void Compute() override;
  int GetFormat() const { return m_nFormat; }
  // A new format is stored and refreshes the node.
  void SetFormat(int format);
  const char* GetUnit() const;
  double GetReference() const { return m_settings.reference; }
  // A new reference is stored and refreshes the node.
  void SetReference(double f);
  double ToAbsolute(double v) const;
  // The memory node takes every setting of the data node.
  virtual void CopySettings(const FFormatBuf& data);

 protected:
  BrellInstr::FormatRule Rule() const { return m_table[static_cast<size_t>(m_nFormat)].rule; }
  // The conversion of the rules that need the trace (phase, sensitivity);
  // the node stores x itself.
  virtual void ComputeTraceRule(BrellInstr::FormatRule rule, double x);
  // After the format changed, before the refresh.
  virtual void OnFormatChanged() {}

  BrellInstr::FormatTable m_table;
  BrellInstr::FormatSettings m_settings;
  int m_nFormat = 0;
};

// Narrow transient traces: frequency, power and phase formats. The phase
// formats remove the phase ramp of a frequency offset and reference every
// point to the phase at the X reference; until that point has arrived the
// node holds the points back (unless the trace shows a window of the
// record that does not contain the X reference).
class FFormatNTR final : public FFormatBuf {
 public:
  FFormatNTR(std::string name, int points);

  // The point count N of the trace (the buffer keeps at least that size).
  void Resize(int n) override;
  bool HasPending() const override;
  void CopySettings(const FFormatBuf& data) override;

  bool IsPhaseFormat() const { return BrellInstr::IsPhaseRule(Rule()); }
  bool GetPhaseWrap() const { return m_phase.wrap; }
  // A change refreshes the node when a phase format is shown.
  void SetPhaseWrap(bool on);
  // Data start and span (s); no refresh.
  void SetTimeAxis(double start, double span);
  // Start and span of the whole record (s); no refresh.
  void SetRecordAxis(double start, double span);
  double GetPhaseRefOffset() const { return m_phase.refOffset; }
  // A frequency offset (Hz) whose phase ramp is removed.
  void SetPhaseRefOffset(double hz);
  double GetPhaseXRef() const { return m_phase.xRef; }
  // The time (s) whose phase every point is referenced to.
  void SetPhaseXRef(double x);
  double GetPhaseRefValue() const { return m_phase.refValue; }
  // The phase of the X reference when it lies outside the shown window.
  void SetPhaseRefValue(double rad);
  // The X reference as a position in points (u).
  double GetXRefIndex() const { return m_phase.u; }

 private:
  struct Phase {
    int points = 0;
    bool wrap = true;
    double refOffset = 0;
    double dataSpan = 0;
    double dataStart = 0;
    bool offsetCorrection = true;
    double slope = 0;
    double step = 0;
    double u = 0;
    double xRef = 0;
    double refPhase = 0;
    double refValue = 0;
    double recordSpan = 0;
    double recordStart = 0;
    double lastY = 0;
  };

  void ComputeTraceRule(BrellInstr::FormatRule rule, double x) override;
  void OnFormatChanged() override;
  // Slope and step from the offset and the span; whether either changed.
  bool UpdateSlope();
  void UpdateXRefIndex();
  double Element(int i) const { return GetBuffer()[static_cast<size_t>(i)]; }

  Phase m_phase;
};

// FP traces: frequency, power and current formats, and the tuning
// sensitivity (format 1): (f[w + d] - f[d]) / (w x step), w the aperture
// in points and step the stimulus change per point; the output runs w
// points behind the input and the last points come out at the end.
class FFormatFP final : public FFormatBuf {
 public:
  static constexpr int DBM = 2;
  static constexpr int AMP = 7;

  FFormatFP(std::string name, int points);

  void Resize(int n) override;
  bool HasPending() const override;

  double GetFreqRef() const { return GetReference(); }
  double GetAperture() const { return m_dAperture; }
  // Percent of the trace; a change refreshes the node.
  void SetAperture(double percent);
  int GetAperturePoints() const { return m_nAperturePoints; }
  // Stop - start of the stimulus; a change refreshes the node.
  void SetStimulusSpan(double span);
  double GetStimulusSpan() const { return m_dSpan; }
  // The value of format number `format` without storing anything (the
  // tester's single point); the sensitivity gives x.
  double Convert(double x) const;

 private:
  void ComputeTraceRule(BrellInstr::FormatRule rule, double x) override;
  void UpdateAperturePoints();

  double m_dAperture = 20;
  int m_nAperturePoints = 1;
  double m_dSpan = 0;
};
