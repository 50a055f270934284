#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "a3_bench.h"
#include "hw/analog/a3/CA3Ctrl.h"
#include "hw/analog/a3/CA3Loader.h"

namespace {

using torva::test::A3Bench;


// Flash words from an address (the A31 layout unless the test says so).
std::vector<uint16_t> Flash(A3Bench& bench, uint32_t address, int count) {
  std::vector<uint16_t> words;
  for (int i = 0; i < count; ++i) words.push_back(bench.Model().FlashWord(address + static_cast<uint32_t>(i)));
  return words;
}

void Touch(A3Bench& bench, const std::string& name) {
  const std::filesystem::path path = bench.Sim().Home() / name;
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
}

TEST(A3LoaderTest, AFlashWithoutARecordGetsOneAndEveryProgram) {
  A3Bench bench;
  bench.WriteA3Files();
  CA3Ctrl ctrl;
  ASSERT_EQ(bench.Start(ctrl), ANA_S_OK);
  A3ModelInfo record;
  for (int k = 0; k < A3ModelInfo::kWords; ++k) record.SetWord(k, bench.Model().FlashWord(0x10000 + k));
  EXPECT_EQ(record.Format(), 0x02040101u);
  for (int p = 0; p < A3ModelInfo::kPrograms; ++p) {
    EXPECT_NE(record.Revision(p), 0u) << p;
    EXPECT_NE(record.Date(p).find("Date: 2024-05-01"), std::string::npos) << record.Date(p);
  }
  EXPECT_EQ(Flash(bench, 0x800000, 3), (std::vector<uint16_t>{0x1234, 0xabcd, 0xFFFF})) << "boot code";
  EXPECT_EQ(Flash(bench, 0x40000, 3), (std::vector<uint16_t>{0x1234, 0x5678, 0xFFFF})) << "main code in pairs";
  for (uint32_t area : {0x200000u, 0x3f0000u, 0x420000u})
    EXPECT_EQ(Flash(bench, area, 4), (std::vector<uint16_t>{0xFFFF, 0xFFFF, 0, 0})) << std::hex << area;
}

struct ChangeRow {
  const char* what;
  bool touch;
  const char* bootText;  // replaces boot.txt when not null
  bool reprogrammed;
};
void PrintTo(const ChangeRow& row, std::ostream* os) { *os << row.what; }

class A3LoaderChangeTest : public ::testing::TestWithParam<ChangeRow> {};

// A second start with the same files erases nothing; a new modification
// time alone reprograms only a file without a "Date:" line.
TEST_P(A3LoaderChangeTest, OnlyChangedProgramsAreReprogrammed) {
  A3Bench bench;
  bench.WriteA3Files();
  if (GetParam().bootText) bench.Write("syscal/a3/boot.txt", GetParam().bootText);
  {
    CA3Ctrl first;
    ASSERT_EQ(bench.Start(first), ANA_S_OK);
    ASSERT_EQ(first.Close(), ANA_S_OK);
  }
  if (GetParam().touch) Touch(bench, "syscal/a3/boot.txt");
  const int erases = bench.Model().FlashErases();
  CA3Ctrl second;
  ASSERT_EQ(bench.Start(second), ANA_S_OK);
  EXPECT_EQ(bench.Model().FlashErases() > erases, GetParam().reprogrammed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A3LoaderChangeTest,
    ::testing::Values(ChangeRow{"unchanged", false, nullptr, false}, ChangeRow{"touched_with_date", true, nullptr, false},
                      ChangeRow{"touched_without_date", true, "1234\nabcd\n", true}),
    [](const ::testing::TestParamInfo<ChangeRow>& row) { return std::string(row.param.what); });

TEST(A3LoaderTest, AnOddCountOfMainCodeValuesLeavesTheLastUnwritten) {
  A3Bench bench;
  bench.WriteA3Files();
  bench.Write("syscal/a3/main.txt", "34\n12\n\n78\n");
  CA3Ctrl ctrl;
  ASSERT_EQ(bench.Start(ctrl), ANA_S_OK);
  EXPECT_EQ(Flash(bench, 0x40000, 2), (std::vector<uint16_t>{0x1234, 0xFFFF}));
}

TEST(A3LoaderTest, AnOldA31NeedsTheLowPowerKeys) {
  A3Bench bench(0x0009);
  bench.Write("syscal/a3/a31cfg.ini",
              "DspProg0 = .\\boot.txt\nDspProg1 = .\\main.txt\nCfgData1 = .\\f1.rbt\nCfgData2 = .\\f2.rbt\n"
              "CfgData3 = .\\f3.rbt\nCfgData0 = .\\host.rbt\n");
  CA3Ctrl ctrl;
  EXPECT_EQ(bench.Start(ctrl), ANA_E_FAIL);
  EXPECT_TRUE(bench.SawBox("CA3Loader::LoadIniFile: CfgData1_LP is not defined in .ini file")) << bench.Boxes().size();
}

TEST(A3LoaderTest, NamesOutsideTheHomeAreRefused) {
  A3Bench bench;
  bench.WriteA3Files();
  bench.Write("syscal/a3/a31cfg.ini",
              "DspProg0 = /etc/passwd\nDspProg1 = .\\main.txt\nCfgData1 = .\\f1.rbt\nCfgData2 = .\\f2.rbt\n"
              "CfgData3 = .\\f3.rbt\nCfgData0 = .\\host.rbt\n");
  CA3Ctrl ctrl;
  EXPECT_EQ(bench.Start(ctrl), ANA_E_FAIL);
  EXPECT_TRUE(bench.SawBox("DspProg0 is not defined in .ini file"));
}

// The A3 board's boot area holds 0x8000 words: one more fails the step
// without touching the record area that follows.
TEST(A3LoaderTest, BootCodeLongerThanItsAreaFailsAtItsEnd) {
  A3Bench bench(0x0003);
  bench.WriteA3Files();
  std::string code;
  for (int i = 0; i <= 0x8000; ++i) code += "1111\n";
  bench.Write("syscal/a3/boot.txt", code);
  CA3Ctrl ctrl;
  EXPECT_EQ(bench.Start(ctrl), ANA_E_FAIL);
  EXPECT_TRUE(bench.SawBox("CA3Loader::UpdatePrograms: Boot Dsp Code failed"));
  EXPECT_EQ(bench.Model().FlashWord(0x7FFF), 0x1111);
  A3ModelInfo record;
  for (int k = 0; k < A3ModelInfo::kWords; ++k) record.SetWord(k, bench.Model().FlashWord(0x8000 + k));
  EXPECT_EQ(record.Format(), 0x02040101u);
  EXPECT_EQ(record.Revision(0), 0u) << "the failed program stays invalid";
}

TEST(A3LoaderTest, FlashLayoutsAnswerAreasOutsideTheirTableUnchanged) {
  CA3FlashInfo a3;
  CA31FlashInfo a31;
  EXPECT_EQ(a3.GetSectorSize(), 0x8000u);
  EXPECT_EQ(a31.GetSectorSize(), 0x10000u);
  EXPECT_EQ(a3.GetAreaEnd(2), 0xe0000u);
  EXPECT_EQ(a31.GetAreaStart(1), 0x800000u);
  EXPECT_EQ(a3.GetAreaStart(7), 7u);
  EXPECT_EQ(a31.GetAreaEnd(6), 6u);
}

}  // namespace
