/*
 * Pins down, through table-driven cases, the fixed facts of the seven mode types: names, trace and
 * point counts, lookup by mnemonic, offset ranges and offset lists. Each case walks an array of
 * rows and puts the row's name in a SCOPED_TRACE, so a failure tells which mode or record broke.
 * The cases keep no state between them and can run in whatever order. Rows repeat the expected
 * numbers as literals, so a changed constant has to be changed here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/BrellConst.h"
#include "base/BrellModes.h"
#include "testing/asserts.h"

namespace {

struct ModeRow {
  inst_type type;
  const char* name;
  int traces;
  int maxPoints;
  int defaultPoints;
};

TEST(BrellConst, PerModeTable) {
  const ModeRow rows[] = {
      {inst_FP, "FP", 4, 1001, 201}, {inst_PN, "PN", 1, 1601, 517}, {inst_SP, "SP", 1, 1024, 154},
      {inst_TR, "TR", 4, 1564, 801}, {inst_AM, "AM", 1, 1601, 517}, {inst_BB, "BB", 1, 1601, 517},
      {inst_ZZ, "USER", 8, 1601, 11},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_STREQ(BrellConst::InstTypeStr(r.type), r.name);
    // The expected channel count is a literal and not a column of the row because it is 1 for
    // every mode.
    EXPECT_EQ(BrellConst::GetMaxNumOfChan(r.type), 1);
    EXPECT_EQ(BrellConst::TraceCount(r.type), r.traces);
    EXPECT_EQ(BrellConst::MaxPoints(r.type), r.maxPoints);
    EXPECT_EQ(BrellConst::DefaultPoints(r.type), r.defaultPoints);
  }
  // The maximum over the traces column above, reached only by USER with 8; a mode with more traces
  // would move it.
  EXPECT_EQ(BrellConst::MaxTraceCount(), 8);
  EXPECT_EQ(BrellConst::MaxSpFrequency(), 125e6);
}

TEST(BrellConst, BadTypesAreRefused) {
  // -1 and 7 are the nearest values on either side of the valid 0..6, so a bound that is off by
  // one shows here.
  for (int bad : {-1, 7, 100}) {
    SCOPED_TRACE(bad);
    // Made anew in each pass, so the count of 5 below belongs to the five calls for this one
    // value.
    torva::test::ExpectAsserts expect;
    EXPECT_EQ(BrellConst::InstTypeStr(bad), nullptr);
    EXPECT_EQ(BrellConst::TraceCount(bad), 0);
    EXPECT_EQ(BrellConst::MaxPoints(bad), 0);
    EXPECT_EQ(BrellConst::DefaultPoints(bad), 0);
    EXPECT_EQ(BrellConst::GetMaxNumOfChan(bad), 0);
    EXPECT_TRUE(expect.Saw("name asked of a mode type outside 0..6"));
    EXPECT_TRUE(expect.Saw("count asked of a mode type outside 0..6"));
    EXPECT_EQ(expect.Count(), 5u);
  }
}

// Names are found exactly as the SCPI tree and the instrument names spell
// them: no case folding, no channel digits, no internal codes.
TEST(BrellModes, AModeIsFoundByItsMnemonicOnly) {
  struct Row {
    const char* name;
    int type;  // -1: no mode
  } rows[] = {
      {"FP", inst_FP}, {"PN", inst_PN}, {"SP", inst_SP},  {"TR", inst_TR},  {"AM", inst_AM}, {"BB", inst_BB},
      {"USER", inst_ZZ}, {"ZZ", -1},    {"tr", -1},       {"TR1", -1},      {"", -1},        {"NTR", -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const BrellModes::ModeTraits* mode = BrellModes::FindMode(r.name);
    // A row with -1 ends here, since there is no record whose type and name could be compared.
    if (r.type < 0) {
      EXPECT_EQ(mode, nullptr);
      continue;
    }
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->type, r.type);
    EXPECT_STREQ(BrellConst::InstTypeStr(mode->type), r.name);
  }
}

void ExpectRecord(const BrellConst::RangeRec& r, double preset, double min, double max) {
  EXPECT_DOUBLE_EQ(r.preset, preset);
  EXPECT_DOUBLE_EQ(r.minimum, min);
  EXPECT_DOUBLE_EQ(r.maximum, max);
  EXPECT_EQ(r.resolution, 0);
}

TEST(BrellConst, OffsetRangeRecords) {
  using Getter = BrellConst::RangeRec& (*)(BrellConst::RangeRec&);
  // The band row follows from the other two: for PN the preset is 10000000 - 1000 = 9999000, the
  // maximum 100000000 - 1 = 99999999 and the minimum 1.1 - 1 = 0.1.
  struct Row {
    const char* what;
    Getter get;
    double preset, min, max;
  } rows[] = {
      {"PN left", BrellConst::GetPnLeftLimits, 1000, 1, 99999999.9},
      {"PN right", BrellConst::GetPnRightLimits, 10000000, 1.1, 100000000},
      {"PN band", BrellConst::GetPnBandLimits, 9999000, 0.1, 99999999},
      {"AM left", BrellConst::GetAmLeftLimits, 1000, 1, 39999999.9},
      {"AM right", BrellConst::GetAmRightLimits, 10000000, 1.1, 40000000},
      {"AM band", BrellConst::GetAmBandLimits, 9999000, 0.1, 39999999},
      {"BB left", BrellConst::GetBbLeftLimits, 1000, 1, 99999999.9},
      {"BB right", BrellConst::GetBbRightLimits, 10000000, 1.1, 100000000},
      {"BB band", BrellConst::GetBbBandLimits, 9999000, 0.1, 99999999},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // No expected field is -1, so a getter that leaves a field unwritten fails in ExpectRecord.
    BrellConst::RangeRec rec{-1, -1, -1, -1};
    BrellConst::RangeRec& returned = r.get(rec);
    // The getter has to hand back the caller's own record, not a reference to some shared one.
    EXPECT_EQ(&returned, &rec);
    ExpectRecord(rec, r.preset, r.min, r.max);
  }
}

TEST(BrellConst, OffsetLists) {
  using V = std::vector<double>;
  EXPECT_EQ(BrellConst::GetStartOffsetList(), (V{1, 10, 100, 1000}));
  EXPECT_EQ(BrellConst::GetStartOffsetList10(), (V{10, 100, 1000}));
  EXPECT_EQ(BrellConst::GetStopOffsetList(), (V{1e5, 1e6, 5e6, 1e7, 2e7, 4e7, 1e8}));
  EXPECT_EQ(BrellConst::GetAmStartOffsetList(), (V{1, 10, 100, 1000}));
  EXPECT_EQ(BrellConst::GetAmStartOffsetList10(), (V{10, 100, 1000}));
  // Ends at 4e7, the maximum of the AM right limit, where the general stop list goes on to 1e8.
  EXPECT_EQ(BrellConst::GetAmStopOffsetList(), (V{1e5, 1e6, 5e6, 1e7, 2e7, 4e7}));
}

}  // namespace
