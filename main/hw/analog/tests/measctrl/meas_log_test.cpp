// The service logs of the measurement controller in "lockin_log.txt": the
// lock-in log after a PN lock-in, the PLL status report and the PN test
// command, each written only while OUTPUT_LOCKIN_LOG is on. The log files
// of a process go to the home of their first use, so this program fixes
// them in a home of its own before any test runs.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "meas_ctrl_rig.h"
#include "testing/row_names.h"

namespace {

using torva::test::MeasCtrlRig;
using Words = std::vector<int32_t>;

class LogHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<torva::test::TempHome>();
    GetDbgOut("lockin_log.txt");
    file_ = home_->Path() / "log" / "lockin_log.txt";
  }
  void TearDown() override { home_.reset(); }
  std::filesystem::path Folder() const { return file_.parent_path(); }
  std::string Text() const {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::unique_ptr<torva::test::TempHome> home_;
  std::filesystem::path file_;
};

LogHome* const theLogHome = static_cast<LogHome*>(::testing::AddGlobalTestEnvironment(new LogHome));

void PutD(Words& w, double d) {
  int32_t x[2];
  std::memcpy(x, &d, sizeof x);
  w.insert(w.end(), {x[0], x[1]});
}

class MeasLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Start();
    SetAnaConfigValue("OUTPUT_LOCKIN_LOG", 1);
    mark_ = theLogHome->Text().size();
  }
  // What the log gained since the test started (or since the last call).
  std::string Added() {
    const std::string all = theLogHome->Text();
    const std::string added = all.substr(mark_);
    mark_ = all.size();
    return added;
  }
  MeasCtrlRig rig;

 private:
  size_t mark_ = 0;
};

struct PllCase {
  int word;
  const char* text;
};

class PllReportTest : public MeasLogTest, public ::testing::WithParamInterface<PllCase> {};

TEST_P(PllReportTest, TheStatusReportNamesEachChannelsFaults) {
  rig.dsp.Script(0x140006c, {{GetParam().word}, 0});
  int status = -1;
  EXPECT_EQ(rig.ctrl->GetPllStatus(&status, true), ANA_S_OK);
  EXPECT_EQ(status, GetParam().word);
  EXPECT_EQ(Added(), std::string("\n") + GetParam().text + "\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, PllReportTest,
                         ::testing::Values(PllCase{0x3, "[Ch1] PLL Loop Open\n[Ch2] PLL Loop Open\n"},
                                           PllCase{0x0, "*** PLL Status OK\n"},
                                           PllCase{0x40, "[Ch1] PLL VCXO Loop Unlock\n"}), torva::test::RowName());

TEST_F(MeasLogTest, WithTheLogOffTheReportStillAsksTheDspAndWritesNothing) {
  SetAnaConfigValue("OUTPUT_LOCKIN_LOG", 0);
  int status = 0;
  EXPECT_EQ(rig.ctrl->GetPllStatus(&status, false), S_OK);
  EXPECT_EQ(rig.ctrl->PnTestLog(103), S_OK);
  EXPECT_EQ(rig.dsp.Ids().back(), 0x140006cu);
  EXPECT_EQ(Added(), "");
}

TEST_F(MeasLogTest, TheTestNumberRoundsAndPicksItsAction) {
  EXPECT_EQ(rig.ctrl->SetNfLogSetup(true, 0, 10), S_OK);
  Words answer{0, 0, 0, 0};
  PutD(answer, 1e8);
  PutD(answer, -10);
  answer.insert(answer.end(), {2, 0, 0});
  PutD(answer, 0.5);
  PutD(answer, 0.25);
  rig.dsp.Script(0x1400034, {answer, 0});
  EXPECT_EQ(rig.ctrl->SetupPnSweep(true, true, 1, 1e6, 4, 0, 0, 0, 0, 0, true), S_OK);
  Added();
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->PnTestLog(100.4), S_OK);
  EXPECT_EQ(Added(), "") << "100 does nothing";
  EXPECT_TRUE(rig.dsp.Calls().empty());
  EXPECT_EQ(rig.ctrl->PnTestLog(102.6), S_OK);
  EXPECT_EQ(Added(), "===============\nParen Wide DivN Log\n===============\n"
                     "div[00000] :    0.50000000000000000000\ndiv[00001] :    0.25000000000000000000\n");
  EXPECT_EQ(rig.ctrl->PnTestLog(104), S_OK);
  EXPECT_EQ(Added(), "") << "an empty log writes nothing";
  EXPECT_EQ(rig.ctrl->PnTestLog(4.7), S_OK);
  ASSERT_EQ(rig.dsp.Ids(), std::vector<uint32_t>{0x1400051});
  double sent = 0;
  std::memcpy(&sent, rig.dsp.Calls()[0].words.data(), sizeof sent);
  EXPECT_EQ(sent, 4.7) << "the number picks the action and goes to the DSP unrounded";
  EXPECT_EQ(rig.ctrl->PnTestLog(-3), S_OK);
  EXPECT_EQ(rig.dsp.Calls().size(), 1u);
}

// A test number that rounds (+0.5, truncated) into 0..99 goes to the DSP
// as given, except 98 and 99, which are not sent; the others send nothing
// either way and write nothing for these numbers.
struct PnTestCase {
  const char* name;
  double number;
  bool sent;
};
void PrintTo(const PnTestCase& row, std::ostream* out) { *out << row.number; }

class PnTestNumberTest : public MeasLogTest, public ::testing::WithParamInterface<PnTestCase> {};

TEST_P(PnTestNumberTest, ReachesTheDspUnroundedOrNotAtAll) {
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->PnTestLog(GetParam().number), ANA_S_OK);
  const std::vector<torva::test::DspCall> calls = rig.dsp.Calls();
  EXPECT_EQ(Added(), "");
  if (!GetParam().sent) {
    EXPECT_TRUE(calls.empty()) << calls.front().id;
    return;
  }
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, 0x1400051u);
  ASSERT_EQ(calls[0].words.size(), 2u);
  double sent = 0;
  std::memcpy(&sent, calls[0].words.data(), sizeof sent);
  EXPECT_EQ(sent, GetParam().number);
}

INSTANTIATE_TEST_SUITE_P(Rows, PnTestNumberTest,
                         ::testing::Values(PnTestCase{"Minus0_7", -0.7, true}, PnTestCase{"Zero", 0, true},
                                           PnTestCase{"Four7", 4.7, true}, PnTestCase{"Ninety7_49", 97.49, true},
                                           PnTestCase{"Ninety7_5", 97.5, false}, PnTestCase{"Ninety8", 98, false},
                                           PnTestCase{"Ninety8_4", 98.4, false}, PnTestCase{"Ninety9_49", 99.49, false},
                                           PnTestCase{"Ninety9_5", 99.5, false}, PnTestCase{"Minus1_4", -1.4, true},
                                           PnTestCase{"Minus1_5", -1.5, false}),
                         [](const auto& row) { return std::string(row.param.name); });

// A block whose executed steps are the lock-in only: its 34 words follow
// the three head words directly.
TEST_F(MeasLogTest, TheLockInLogReadsOnlyTheExecutedSections) {
  std::vector<float> block = {4, 4, 0x1000};
  for (int i = 0; i < 34; ++i) block.push_back(static_cast<float>(i + 1));
  block[3 + 32] = 1;  // channel 1's PLL status: loop open
  block[3 + 33] = 0;
  Words words{static_cast<int32_t>(block.size())};
  for (float f : block) words.push_back(std::bit_cast<int32_t>(f));
  rig.dsp.Script(0x1400066, {words, 0});
  Words answer{0, 0, 0, 0};
  PutD(answer, 1e8);
  PutD(answer, -10);
  answer.insert(answer.end(), {0, 0, 0});
  rig.dsp.Script(0x1400034, {answer, static_cast<int32_t>(0x80004005)});
  EXPECT_EQ(rig.ctrl->SetupPnSweep(true, true, 1, 1e6, 4, 0, 0, 0, 0, 0, true), ANA_E_FAIL);
  const std::string log = Added();
  for (const char* piece :
       {"---Time = ", "Lock-In & Setup PN: Return Code = 0x80004005\n", "Lock-in Mode : Lock-in\n",
        "Lock-in Execute : Lock-in\n", "==============================================\nPLL Lockin\nLockIn Fail!!\n",
        "G_IF_c = 1.000000 [dB]\nG_IF_n = 2.000000 [dB]\n", "WB Lock-In\n", "NB First Lock-In\n", "NB Lock-In\n",
        "[Ch1] PLL Loop Open\n"})
    EXPECT_NE(log.find(piece), std::string::npos) << piece << " in\n" << log;
  EXPECT_EQ(log.find("RF Check\n"), std::string::npos);
  EXPECT_EQ(log.find("PLL Status OK"), std::string::npos);
  int state = 0;
  EXPECT_EQ(rig.ctrl->GetPnLockSeqState(&state), S_OK);
  EXPECT_EQ(state, 0x1101) << "a negative code keeps the state of the lock-in's start";
}

// A table the DSP did not hand over is left out of the log and its failure
// is the answer; the other table is still written. Each case names a sink
// of its own: a sink stays open for the process and appends, so a shared
// name would make a case read what an earlier one wrote.
TEST_F(MeasLogTest, AFailedTableReadIsLeftOutAndAnswered) {
  rig.dsp.Script(0x140007e, {Words{1, 7, 7, 7, 7}, ANA_E_FAIL});
  rig.dsp.Script(0x1400080, {Words{1, 4, 5, 6, 7}, 0});
  EXPECT_EQ(rig.ctrl->A3LogDdf("ddf_failed_log.txt"), ANA_E_FAIL);
  std::ifstream in(theLogHome->Folder() / "ddf_failed_log.txt");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text.find("Segments"), std::string::npos) << text;
  EXPECT_NE(text.find("# of DdfPoints: 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("   0:        4        5        6        7\n"), std::string::npos) << text;
}

// The decimation segments go to the named sink, cut at 1601 rows; an empty
// DDF table writes nothing.
TEST_F(MeasLogTest, TheDecimationLogWritesTheSegmentsToTheNamedSink) {
  Words segments{2000};
  for (int i = 0; i < 4 * 2000; ++i) segments.push_back(i);
  rig.dsp.Script(0x140007e, {segments, 0});
  EXPECT_EQ(rig.ctrl->A3LogDdf("ddf_decimation_log.txt"), ANA_S_OK);
  std::ifstream in(theLogHome->Folder() / "ddf_decimation_log.txt");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text.rfind("# of Segments: 1601\n       dec_ord    #corr   offset  #points\n"
                       "==========================================\n   0:        0        1        2        3\n",
                       0),
            0u)
      << text.substr(0, 300);
  EXPECT_NE(text.find("1600:     6400     6401     6402     6403\n\n\n"), std::string::npos);
  EXPECT_EQ(text.find("1601:"), std::string::npos);
  EXPECT_EQ(text.find("DdfPoints"), std::string::npos);
}

TEST_F(MeasLogTest, WithoutLockInNothingIsLogged) {
  EXPECT_EQ(rig.ctrl->SetupPnSweep(true, false, 1, 1e6, 4, 0, 0, 0, 0, 0, true), S_OK);
  EXPECT_EQ(Added(), "");
}

}  // namespace
