// The CALCulate root of the real program (torva -s, both LAN ports enabled
// in a fresh home) over its raw socket and through pyvisa: the trace and
// measurement data arrays of every mode in text and as binary blocks,
// their counts against the point counts, the USER X axis, the all-trace
// settings.
//
// The suite runs one PN sweep, then makes SP the measuring mode (no
// instrument measures continuously after the start's reset), so every
// instrument keeps what the tests write into it. A case that needs a
// measured trace sweeps again itself: the cases run in any order.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "testing/client_programs.h"
#include "testing/program_fixtures.h"

namespace {

using torva::test::Text;

// n values: first, first + step, ...
std::vector<double> Ramp(size_t n, double first, double step) {
  std::vector<double> values(n);
  for (size_t i = 0; i < n; ++i) values[i] = first + step * static_cast<double>(i);
  return values;
}

// The text answer and the ASCII print of a real agree to its 12 digits.
void ExpectSameValues(const std::vector<double>& exact, const std::vector<double>& printed) {
  ASSERT_EQ(exact.size(), printed.size());
  for (size_t i = 0; i < exact.size(); ++i)
    EXPECT_NEAR(exact[i], printed[i], 1e-11 * std::max(1.0, std::fabs(exact[i]))) << "value " << i;
}

class TorvaCalcTest : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(torva::test::kSocketOn, torva::test::kOnePnSweepThenHold); }

  size_t Count(const std::string& query) { return Values(query).size(); }
  // A definite-length block of 8-byte reals, most significant byte first.
  std::vector<double> Block64(const std::string& query) {
    const std::optional<std::string> bytes = c_.AskBlock(query);
    EXPECT_TRUE(bytes.has_value()) << query;
    std::vector<double> values;
    for (size_t at = 0; bytes && at + 8 <= bytes->size(); at += 8) {
      uint64_t bits = 0;
      for (size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>((*bytes)[at + i]);
      values.push_back(std::bit_cast<double>(bits));
    }
    return values;
  }
};

TEST_F(TorvaCalcTest, ThePhaseNoiseTraceFallsWithTheOffsetAndFollowsThePointCount) {
  // A measured trace of the preset: other cases write the PN arrays and
  // change settings, so the case resets and sweeps once itself.
  EXPECT_EQ(c_.Query("*RST;*OPC?\n"), "+1\n");
  for (const std::string& query : torva::test::kOnePnSweepThenHold) EXPECT_EQ(Ask(query), "+1") << query;
  const std::vector<double> noise = Values("CALC:PN:TRAC1:DATA:FDAT?");
  const std::vector<double> offsets = Values("CALC:PN:DATA:XDAT?");
  ASSERT_EQ(noise.size(), offsets.size());
  EXPECT_EQ(c_.Query("SENS:PN:SWE:POIN?\n"), "+" + std::to_string(noise.size()) + "\n");
  EXPECT_EQ(noise.size(), 517u);  // the preset point count
  EXPECT_GE(offsets.front(), 1);  // Hz
  for (size_t i = 1; i < offsets.size(); ++i) ASSERT_GT(offsets[i], offsets[i - 1]) << i;
  EXPECT_GT(noise.front(), noise.back() + 20);  // dBc/Hz, far below the carrier at large offsets
  for (double v : noise) ASSERT_TRUE(std::isfinite(v) && v < 0);
  // The bare mnemonics address the same leaf.
  EXPECT_EQ(Values("CALCulate:PN1:TRACe:DATA:FDATa?"), noise);
}

// Every mode's trace array has one value per point of its sub-mode, and a
// REAL64 block carries the same values as the text.
TEST_F(TorvaCalcTest, EveryModeAnswersItsTraceInTextAndAsOneBlock) {
  struct Row {
    const char* array;
    const char* points;  // an array with one value per point, or a count
  };
  const Row rows[] = {
      {"CALC:PN:TRAC:DATA:FDAT?", "CALC:PN:DATA:XDAT?"},
      {"CALC:SP:TRAC1:DATA:FDAT?", "CALC:SP:DATA:XDAT?"},
      {"CALC:FP:TRAC4:DATA:FDAT?", "CALC:FP:DATA:XDAT?"},
      {"CALC:TR:TRAC1:DATA:FDAT?", "CALC:TR:WIDE:DATA:XDAT?"},
      {"CALC:TR:TRAC3:DATA:UDAT?", "CALC:TR:NARR:DATA:XDAT?"},
      {"CALC:AM:TRAC:DATA:FMEM?", "CALC:AM:DATA:XDAT?"},
      {"CALC:BB:TRAC:DATA:PDAT?", "CALC:BB:DATA:XDAT?"},
      {"CALC:USER:TRAC8:DATA:FDAT?", "CALC:USER:TRAC8:DATA:POIN?"},
  };
  std::vector<std::vector<double>> texts;
  for (const Row& row : rows) {
    texts.push_back(Values(row.array));
    const std::vector<double> points = Values(row.points);
    EXPECT_EQ(texts.back().size(), points.size() == 1 ? static_cast<size_t>(points[0]) : points.size()) << row.array;
  }
  EXPECT_EQ(c_.Query("FORM:DATA REAL64;*OPC?\n"), "+1\n");
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].array);
    ExpectSameValues(Block64(rows[i].array), texts[i]);
  }
  EXPECT_EQ(c_.Query("FORM:DATA ASC;*OPC?\n"), "+1\n");
  EXPECT_EQ(Count("CALC:FP:DATA:XDAT?"), 201u);
  EXPECT_EQ(Count("CALC:FP:DATA:RDAT?"), 603u);  // frequency, power and current of each point
  EXPECT_EQ(Count("CALC:TR:NARR:DATA:RDAT?"), 3 * Count("CALC:TR:NARR:DATA:XDAT?"));
  EXPECT_EQ(Count("CALC:TR:WIDE:DATA:RDAT?"), Count("CALC:TR:WIDE:DATA:XDAT?"));
  // TRACe1 of TR is the wide-band trace, TRACe2 to TRACe4 the narrow-band ones.
  for (const char* trace : {"TRAC2", "TRAC3", "TRAC4"})
    EXPECT_EQ(Count(std::string("CALC:TR:") + trace + ":DATA:HDAT?"), Count("CALC:TR:NARR:DATA:XDAT?")) << trace;
  EXPECT_EQ(Count("CALC:TR:TRAC1:DATA:HDAT?"), Count("CALC:TR:WIDE:DATA:XDAT?"));
}

// A list one value short or one too long is refused and changes nothing.
TEST_F(TorvaCalcTest, AListOfTheWrongLengthIsRefusedAndChangesNothing) {
  const char* arrays[] = {
      "CALC:PN:TRAC:DATA:FDAT", "CALC:PN:TRAC:DATA:UMEM", "CALC:FP:DATA:RDAT", "CALC:TR:TRAC2:DATA:FDAT",
      "CALC:USER:TRAC1:DATA:RDAT", "CALC:PN:DATA:CARR", "CALC:FP:DATA:TDAT", "CALC:AM:DATA:PDAT",
  };
  for (const char* array : arrays) {
    SCOPED_TRACE(array);
    const std::string query = std::string(array) + "?";
    const std::vector<double> before = Values(query);
    ASSERT_GE(before.size(), 2u);
    EXPECT_EQ(ErrorOf(std::string(array) + " " + Text(Ramp(before.size() - 1, 1, 1))), "-109");
    EXPECT_EQ(ErrorOf(std::string(array) + " " + Text(Ramp(before.size() + 1, 1, 1))), "-108");
    EXPECT_EQ(Values(query), before);
  }
}

TEST_F(TorvaCalcTest, WrittenArraysReachTheTraces) {
  // PN: the formatted data are the trace as the graph shows it.
  const size_t pn = Count("CALC:PN:DATA:XDAT?");
  const std::vector<double> shown = Ramp(pn, -50, -0.01);
  EXPECT_EQ(ErrorOf("CALC:PN:TRAC:DATA:FDAT " + Text(shown)), "+0");
  ExpectSameValues(shown, Values("CALC:PN:TRAC:DATA:FDAT?"));
  // PN raw data re-run the trace and leave the power data alone.
  const std::vector<double> power = Values("CALC:PN:DATA:PDAT?");
  const std::vector<double> before = Values("CALC:PN:TRAC:DATA:UDAT?");
  EXPECT_EQ(ErrorOf("CALC:PN:DATA:RDAT " + Text(Ramp(pn, 1e-12, 1e-13))), "+0");
  EXPECT_NE(Values("CALC:PN:TRAC:DATA:UDAT?"), before);
  EXPECT_EQ(Values("CALC:PN:DATA:PDAT?"), power);
  // FP raw data: frequency, power and current per point; every trace is
  // computed again from them (trace 1 shows the frequency, trace 2 the power).
  std::vector<double> raw;
  for (int i = 0; i < 201; ++i) raw.insert(raw.end(), {1e6 + 1000.0 * i, -10 - 0.01 * i, 0.01});
  EXPECT_EQ(ErrorOf("CALC:FP:DATA:RDAT " + Text(raw)), "+0");
  ExpectSameValues(raw, Values("CALC:FP:DATA:RDAT?"));
  ExpectSameValues(Ramp(201, 1e6, 1000), Values("CALC:FP:TRAC1:DATA:FDAT?"));
  ExpectSameValues(Ramp(201, -10, -0.01), Values("CALC:FP:TRAC2:DATA:FDAT?"));
  // Carrier and tester values are stored as given.
  EXPECT_EQ(ErrorOf("CALC:PN:DATA:CARR 1e9,-10"), "+0");
  EXPECT_EQ(Values("CALC:PN:DATA:CARR?"), (std::vector<double>{1e9, -10}));
  EXPECT_EQ(ErrorOf("CALC:FP:DATA:TDAT 1e6,-20,0.1"), "+0");
  EXPECT_EQ(Values("CALC:FP:DATA:TDAT?"), (std::vector<double>{1e6, -20, 0.1}));
  // The spur flags are 0 or 1, one per point, and cannot be written.
  const std::vector<double> spurs = Values("CALC:PN:TRAC:DATA:SDAT?");
  EXPECT_EQ(spurs.size(), pn);
  for (double v : spurs) EXPECT_TRUE(v == 0 || v == 1);
  EXPECT_EQ(ErrorOf("CALC:PN:TRAC:DATA:SDAT " + Text(spurs)), "-113");
}

TEST_F(TorvaCalcTest, AUserTraceTakesItsAxisFromXData) {
  EXPECT_EQ(c_.Query("*RST;*OPC?\n"), "+1\n");
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:XDAT?"), Ramp(11, 0, 10));
  EXPECT_EQ(c_.Query("CALC:USER:TRAC1:DATA:POIN?;STAR?;STOP?\n"),
            "+11;+0.00000000000E+000;+1.00000000000E+002\n");
  struct Refused {
    std::string values;
    const char* error;
  };
  const Refused refused[] = {{"0,1,1", "-224"}, {"5", "-109"}, {Text(Ramp(1602, 0, 1)), "-108"}, {"3,2", "-224"}};
  for (const Refused& r : refused) {
    EXPECT_EQ(ErrorOf("CALC:USER:TRAC1:DATA:XDAT " + r.values), r.error) << r.values.substr(0, 20);
    EXPECT_EQ(Count("CALC:USER:TRAC1:DATA:XDAT?"), 11u);
  }
  EXPECT_EQ(ErrorOf("CALC:USER:TRAC1:DATA:XDAT 1,2,4,8,16"), "+0");
  EXPECT_EQ(c_.Query("CALC:USER:TRAC1:DATA:POIN?;STAR?;STOP?\n"),
            "+5;+1.00000000000E+000;+1.60000000000E+001\n");
  for (const char* array : {"FDAT", "FMEM", "UDAT", "UMEM", "HDAT", "RDAT"})
    EXPECT_EQ(Count(std::string("CALC:USER:TRAC1:DATA:") + array + "?"), 5u) << array;
  EXPECT_EQ(Count("CALC:USER:TRAC2:DATA:FDAT?"), 11u);  // every trace has its own axis
  EXPECT_EQ(ErrorOf("CALC:USER:TRAC1:DATA:RDAT 3,1,4,1,5"), "+0");
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:RDAT?"), (std::vector<double>{3, 1, 4, 1, 5}));
  EXPECT_EQ(c_.Query("*RST;*OPC?\n"), "+1\n");
  EXPECT_EQ(Values("CALC:USER:TRAC1:DATA:XDAT?"), Ramp(11, 0, 10));
}

TEST_F(TorvaCalcTest, AllTraceSettingsActOnTheGraphOfTheirMode) {
  Expect({
      {":CALC:TR:ALLT:ACT 7;ACT?", "+4"},  // clipped to the last trace
      {":CALC:TR:ALLT:ACT 0;ACT?", "+1"},
      {":CALC:USER:ALLT:ACT 8;ACT?", "+8"},
      {":CALC:FP:ALLT:ACT 3;ACT?", "+3"},
      {":CALC:PN:ALLT:LIM:FAIL?", "0"},  // no limit test is on
      {":CALC:TR:ALLT:MARK:REF:NUMB 12;NUMB?", "+10"},
      {":CALC:TR:ALLT:MARK:REF:STAT ON;STAT?", "1"},
      {":CALC:FP:ALLT:MARK:COUP:STAT ON;STAT?", "1"},
      {":CALC:FP:ALLT:MARK:DISC:STAT ON;STAT?", "1"},
      {":CALC:FP:ALLT:MARK:COUP:STAT OFF;STAT?", "0"},
      {":CALC:FP:ALLT:MARK:DISC:STAT?", "1"},  // every trace kept the shared setting
      {":CALC:FP:ALLT:BDM:X:COUP:STAT ON;STAT?", "1"},
      {":CALC:SP:ALLT:MARK:DISC:STAT ON;STAT?", "1"},
      {"*RST;:CALC:TR:ALLT:ACT?;MARK:REF:NUMB?;STAT?", "+1;+1;0"},
      {":CALC:FP:ALLT:MARK:DISC:STAT?;:CALC:FP:ALLT:BDM:X:COUP:STAT?", "0;0"},
      // One trace: no active trace and no band-marker couple to choose.
      {":CALC:AM:ALLT:ACT?", nullptr, "-113"},
      {":CALC:PN:ALLT:ACT 1", nullptr, "-113"},
      {":CALC:BB:ALLT:BDM:X:COUP:STAT ON", nullptr, "-113"},
  });
}

constexpr const char* kVisaScript = R"(text = inst.query_ascii_values('CALC:PN:TRAC:DATA:FDAT?')
x = inst.query_ascii_values('CALC:PN:DATA:XDAT?')
inst.write('FORM:DATA REAL64')
block = inst.query_binary_values('CALC:PN:TRAC:DATA:FDAT?', datatype='d', is_big_endian=True)
inst.write('FORM:DATA ASC')
print(len(text) == len(x), len(block) == len(text))
print(all(abs(a - b) <= 1e-11 * max(1.0, abs(a)) for a, b in zip(block, text)))
print(inst.query_ascii_values('CALC:FP:DATA:XDAT?').__len__(), inst.query_ascii_values('CALC:FP:DATA:RDAT?').__len__())
print(inst.query(':CALC:TR:ALLT:ACT 7;ACT?').strip())
)";

TEST_F(TorvaCalcTest, PyvisaReadsTheSameArrays) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto [out, status] = torva::test::RunPyvisa(kVisaScript, torva::test::SocketResource(Port()));
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "True True\nTrue\n201 603\n+4\n");
}

}  // namespace
