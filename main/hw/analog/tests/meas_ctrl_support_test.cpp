#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "fs/home.h"
#include "hw/analog/CTRCalcParam.h"
#include "hw/analog/CUserCorr.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/common/HwPath.h"
#include "testing/temp_home.h"

namespace {

// Slot numbers other parts of the program rely on (slot 0 is the destructor).
TEST(OperationTablesTest, SlotsSitWhereTheirCallersExpectThem) {
  constexpr size_t kMeasOps = std::size(AnaHw::kMeasCtrlOperationNames);
  EXPECT_EQ(kMeasOps + 1, 303u);
  struct Slot {
    size_t slot;
    const char* name;
  };
  for (Slot s : {Slot{1, "Init"}, Slot{2, "SetAnaAccess"}, Slot{220, "MeasureDcBus"}, Slot{221, "MeasureFbus"},
                 Slot{280, "ExecSelfTest"}, Slot{281, "GetSelfTestState"}, Slot{282, "ShowSelfTest"},
                 Slot{302, "GetDconvSubbandLoOffset"}}) {
    EXPECT_STREQ(AnaHw::kMeasCtrlOperationNames[s.slot - 1], s.name) << s.slot;
  }

  const char* a1[] = {
#include "hw/analog/a1/IA1Ctrl_names.inc"
  };
  const char* a2[] = {
#include "hw/analog/a2/IA2Ctrl_names.inc"
  };
  const char* a3[] = {
#include "hw/analog/a3/IA3Ctrl_names.inc"
  };
  const char* a4[] = {
#include "hw/analog/a4/IA4Ctrl_names.inc"
  };
  const char* a6[] = {
#include "hw/analog/a6/IA6Ctrl_names.inc"
  };
  const char* a6ex[] = {
#include "hw/analog/a6/IA6CtrlEx_names.inc"
  };
  EXPECT_EQ(std::size(a1), 28u);
  EXPECT_EQ(std::size(a2), 22u);
  EXPECT_EQ(std::size(a3), 46u);
  EXPECT_EQ(std::size(a4), 67u);
  EXPECT_EQ(std::size(a6), 49u);
  EXPECT_EQ(std::size(a6ex), 16u);
  EXPECT_STREQ(a2[20], "Reserved21");
  EXPECT_STREQ(a3[5], "SetParam") << "slot 6, which ForwardA3Op06 reaches";
  EXPECT_STREQ(a4[5], "IsInstalled");
  EXPECT_STREQ(a6ex[0], "SetChannelPathMode");
}

TEST(CTRCalcParamTest, GridHas129PointsPerDecade) {
  CTRCalcParam grid;
  ASSERT_EQ(grid.GetGrid().size(), 1305u);
  EXPECT_DOUBLE_EQ(grid.GetGrid().front(), 0.01);
  EXPECT_LT(grid.GetGrid().back(), 1.3e8);
  EXPECT_NEAR(grid.GetGrid()[129 * 3], 10.0, 1e-9);

  std::vector<double> out;
  ASSERT_TRUE(grid.GetRange(1.0, 10.0, out));
  ASSERT_EQ(out.size(), 130u);
  EXPECT_DOUBLE_EQ(out.front(), grid.GetGrid()[258]);
  EXPECT_DOUBLE_EQ(out[128], grid.GetGrid()[386]);
  EXPECT_EQ(out.back(), 10.0);
}

TEST(CTRCalcParamTest, RangesOutsideTheGridAreRefusedAndChangeNothing) {
  CTRCalcParam grid;
  ASSERT_TRUE(grid.GetDefaultRange(100.0, 1e3));
  const std::vector<double> before = grid.GetDefault();
  struct Case {
    double from, to;
  };
  for (Case c : {Case{10.0, 1.0}, Case{1.0, 2e8}, Case{0.0, 10.0}, Case{-5.0, 10.0}, Case{1e-3, 10.0},
                 Case{NAN, 10.0}, Case{1.0, INFINITY}}) {
    SCOPED_TRACE(c.from);
    EXPECT_FALSE(grid.GetDefaultRange(c.from, c.to));
    EXPECT_EQ(grid.GetDefault(), before);
  }
  EXPECT_TRUE(grid.GetDefaultRange(0.01, 1.2e8));
  EXPECT_EQ(grid.GetDefault().size(), 1301u);  // grid points 0 to 1299 and 1.2e8
  grid.Clear();
  EXPECT_TRUE(grid.GetDefault().empty());
}

class UserCorrTest : public ::testing::Test {
 protected:
  void WriteCsv(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((home_ / name).parent_path());
    std::ofstream(home_ / name) << text;
  }
  torva::test::TempHome home_;
};

TEST_F(UserCorrTest, TableFromDataRequiresRisingPairsAndClampsLevels) {
  CUserCorr corr(1001);
  std::vector<double> out;
  corr.GetData(out);
  EXPECT_EQ(out, (std::vector<double>{0, 0}));
  EXPECT_FALSE(corr.IsValid());

  for (const std::vector<double>& bad : {std::vector<double>{1e6}, std::vector<double>{1e6, 1, 2e6},
                                         std::vector<double>{2e6, 1, 2e6, 3}, std::vector<double>{}}) {
    EXPECT_FALSE(corr.SetData(bad));
  }
  EXPECT_FALSE(corr.IsValid());
  ASSERT_TRUE(corr.SetData({1e6, 10, 2e6, -2000}));
  corr.GetData(out);
  EXPECT_EQ(out, (std::vector<double>{1e6, 10, 2e6, -1000}));
  ASSERT_EQ(corr.Factors().size(), 2u);
  EXPECT_DOUBLE_EQ(corr.Factors()[0], 10.0);
}

TEST_F(UserCorrTest, FileReadingStopsAtTheFirstFrequencyThatDoesNotRise) {
  WriteCsv("F/pc.csv",
           "# frequency, level\n"
           "1e6, 1.5  # comment\n"
           "\n"
           "2e6,abc\n"
           "3e6,3\n"
           "2.5e6,9\n"
           "4e6,4\n");
  CUserCorr corr(1001);
  ASSERT_TRUE(corr.LoadFile("F:\\pc.csv"));
  std::vector<double> out;
  corr.GetData(out);
  EXPECT_EQ(out, (std::vector<double>{1e6, 1.5, 2e6, 0, 3e6, 3}));
}

TEST_F(UserCorrTest, FileReadingTakesAtMostTheLimitAndDropsALonelyFrequency) {
  WriteCsv("pc.csv", "1,1\n2,2\n3,3\n");
  CUserCorr two(2);
  ASSERT_TRUE(two.LoadFile("pc.csv"));
  std::vector<double> out;
  two.GetData(out);
  EXPECT_EQ(out, (std::vector<double>{1, 1, 2, 2}));

  WriteCsv("lonely.csv", "5e6,1\n6e6\n");
  CUserCorr corr(0);  // taken as one pair
  ASSERT_TRUE(corr.LoadFile("lonely.csv"));
  corr.GetData(out);
  EXPECT_EQ(out, (std::vector<double>{5e6, 1}));
}

TEST_F(UserCorrTest, UnreadableOrEmptyFilesKeepThePreviousTable) {
  CUserCorr corr(1001);
  ASSERT_TRUE(corr.SetData({1, 2}));
  WriteCsv("empty.csv", "# nothing\n");
  WriteCsv("outside.csv", "1,1\n");
  for (const char* path : {"empty.csv", "missing.csv", "..\\..\\outside.csv", "/etc/passwd"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(corr.LoadFile(path));
  }
  EXPECT_FALSE(corr.LoadFile(nullptr));
  std::vector<double> out;
  corr.GetData(out);
  EXPECT_EQ(out, (std::vector<double>{1, 2}));
}

TEST(HwPathTest, WideNamesStayInsideTheHome) {
  torva::test::TempHome home;
  struct Case {
    std::string name;
    std::string expected;  // empty: refused
  };
  const std::string inside = (home.Path() / "syscal/x.xml").string();
  const Case cases[] = {
      {"\\syscal\\x.xml", inside}, {"syscal\\sub\\..\\x.xml", inside}, {inside, inside},
      {"F:\\pc.csv", (home.Path() / "F/pc.csv").string()},
      {"..\\x.xml", ""}, {"/etc/passwd", ""}, {home.Path().string() + "/../x.xml", ""}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::path out;
    EXPECT_EQ(AnaHw::ResolveHwFile(c.name, out), !c.expected.empty());
    if (!c.expected.empty()) {
      EXPECT_EQ(out.string(), c.expected);
    }
  }
}

}  // namespace
