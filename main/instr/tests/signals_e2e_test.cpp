// The simulated signals of the real program ("torva -s", simulator noise
// off) on the instrument's default scales: one sweep of each mode after a
// reset, then every trace's data and its default Y axis as a client reads
// them. The dummy controller's fixed shapes, taken through each mode's
// processing chain, give the expected extremes; the default reference
// level, position and scale give the axis. Where the fixed shapes leave the
// default axis (FP's tuning sensitivity), the row says so, and the test
// holds it: a scaling or unit fault on the way to the screen moves a trace
// in or out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "testing/program_fixtures.h"

namespace {

struct TraceCase {
  const char* name;
  const char* mode;
  int trace;
  double dataMin;  // extremes of the trace after one sweep
  double dataMax;
  double axisBottom;  // the default Y axis: reference level, position and scale
  double axisTop;
  bool inside;  // whether the data lie within the axis
};
void PrintTo(const TraceCase& c, std::ostream* out) { *out << c.name; }

class SimulatedSignals : public torva::test::ProgramSuite, public ::testing::WithParamInterface<TraceCase> {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
};

// Equal to about 9 significant digits (the answers carry 12).
void ExpectClose(double actual, double expected, const char* what) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::max(std::fabs(expected), 1.0)) << what;
}

TEST_P(SimulatedSignals, OneSweepPutsTheTraceWhereTheDefaultSetUpShowsIt) {
  const TraceCase& c = GetParam();
  const std::string mode = c.mode;
  ASSERT_EQ(Ask("*RST;:DIAG:DUMM:NOIS:STAT OFF;:TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":IMM;*OPC?"),
            "+1");
  const std::vector<double> data = Values(":CALC:" + mode + ":TRAC" + std::to_string(c.trace) + ":DATA:FDAT?");
  ASSERT_FALSE(data.empty());
  const auto [low, high] = std::minmax_element(data.begin(), data.end());
  ExpectClose(*low, c.dataMin, "lowest value");
  ExpectClose(*high, c.dataMax, "highest value");

  const std::string scale = ":DISP:" + mode + "1:TRAC" + std::to_string(c.trace) + ":Y:SCAL:";
  const double reference = Number(scale + "RLEV?");
  const double position = Number(scale + "RPOS?");
  const double perDivision = Number(scale + "PDIV?");
  const double divisions = Number(":DISP:" + mode + "1:Y:SCAL:DIV?");
  const double bottom = reference - position * perDivision;
  const double top = reference + (divisions - position) * perDivision;
  ExpectClose(bottom, c.axisBottom, "axis bottom");
  ExpectClose(top, c.axisTop, "axis top");
  EXPECT_EQ(bottom <= *low && *high <= top, c.inside);
}

// The spectrum's highest line is the carrier, at the centre frequency.
TEST_F(SimulatedSignals, TheSpectrumsCarrierIsItsHighestLineAtTheCentre) {
  ASSERT_EQ(Ask("*RST;:DIAG:DUMM:NOIS:STAT OFF;:TRIG:SOPC ON;:TRIG:MODE SP1;:INIT:SP:IMM;*OPC?"), "+1");
  const std::vector<double> data = Values(":CALC:SP:TRAC1:DATA:FDAT?");
  const std::vector<double> x = Values(":CALC:SP:DATA:XDAT?");
  ASSERT_EQ(data.size(), x.size());
  ASSERT_FALSE(data.empty());
  const size_t highest = static_cast<size_t>(std::max_element(data.begin(), data.end()) - data.begin());
  EXPECT_EQ(x[highest], Number(":SENS:SP:FREQ:CENT?"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryTrace, SimulatedSignals,
    ::testing::Values(
        // The noise curve falls from -60 to -120 dBc/Hz; AM has PN's shape.
        TraceCase{"PhaseNoise", "PN", 1, -120.000300635, -59.957087138, -180, -20, true},
        TraceCase{"AmNoise", "AM", 1, -120.000300635, -59.957087138, -140, -20, true},
        TraceCase{"Baseband", "BB", 1, -173.010600592, -93.5902572941, -200, -80, true},
        // A floor of -37.9 dBm with four fixed peaks, the highest -5.26 dBm.
        TraceCase{"Spectrum", "SP", 1, -40, -5.26148430152, -90, 10, true},
        // 201 points of a frequency that rises from 1.2 GHz and bends back,
        // its power near 0 dBm and a current of 10 mA.
        TraceCase{"FpFrequency", "FP", 1, 1198999938.96, 1678999938.96, 1e9, 2e9, true},
        TraceCase{"FpPower", "FP", 2, -0.553939587295, 0.00108566676186, -25, 25, true},
        TraceCase{"FpCurrent", "FP", 3, 0.00999974998474, 0.00999974998474, 0, 0.1, true},
        // 4 MHz per point over the 0.5 uV steps of the 0 .. 100 uV control
        // sweep: Hz/V in the 10^12, on the frequency trace's 1.5 GHz scale.
        TraceCase{"FpSensitivity", "FP", 4, 1.632e12, 7.968e12, 1e9, 2e9, false},
        // The step response: the wide frequency from a quarter of the
        // wide band's 0.4 .. 1.2 GHz to its middle, overshooting to 900
        // MHz; the narrow frequency settling on the 1 GHz target from
        // 8.25 MHz below; the narrow power from -10 to 0 dBm (+5 dBm at
        // the overshoot); the phase within +-450 deg.
        TraceCase{"TrWideFrequency", "TR", 1, 596211069.476, 900263211.591, 4e8, 1.2e9, true},
        TraceCase{"TrNarrowFrequency", "TR", 2, 991593706.616, 1004135857.48, 987.2e6, 1012.8e6, true},
        TraceCase{"TrNarrowPower", "TR", 3, -10.1894465262, 5.01316057955, -25, 25, true},
        TraceCase{"TrNarrowPhase", "TR", 4, -28.890158585, 14.7492071754, -450, 450, true}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
