// The A4 controller over the host execution and the simulated board: the
// PLL FPGA at Initialize, the configuration and calibration files of
// LoadConfig, the preset, the checked operations and the direct reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "anapci/sim/a4_model.h"
#include "board_sim.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"
#include "hw/analog/a4/CA4Ctrl.h"
#include "hw/analog/common/AnaConfig.h"
#include "recording_events.h"
#include "testing/row_names.h"

namespace {

using torva::test::BoardSim;
using torva::test::RecordingEvents;
namespace fs = std::filesystem;

constexpr const char* kPfdCh1 = "\\syscal\\a4\\a4ccPfd_ch1.csv";
constexpr const char* kCalCh1 = "\\syscal\\a4\\a4_cal_ch1.xml";

// A key of an analog configuration file with its values.
std::string Key(const std::string& name, const std::vector<std::string>& values) {
  std::string text = "<" + name + ">";
  for (const std::string& v : values) text += "<d>" + v + "</d>";
  return text + "</" + name + ">";
}

class A4CtrlTest : public ::testing::Test {
 protected:
  A4CtrlTest() {
    sim_.Board().SetVirtualTime(true);
    Write("a4/pllctrl.rbt", "pll\n" + std::string(64, '1') + "\n");
    std::string keys;
    for (const char* key : {"REFADJ_DAC", "REFADJ_DAC_LOW", "REFADJ_DAC_HIGH", "REFADJ_DAC_SHIFT",
                            "REFADJ_DAC_SHIFT_LOW", "REFADJ_DAC_SHIFT_HIGH"})
      keys += Key(key, {"1310"});
    WriteXml("syscal/a4/a4_cal_ch1.xml", keys);
    WriteXml("syscal/a4/a4_cal_ch2.xml", keys);
  }

  void Write(const std::string& name, const std::string& text) {
    const fs::path path = sim_.Home() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  void WriteXml(const std::string& name, const std::string& keys) { Write(name, "<xml_db>" + keys + "</xml_db>"); }

  // A controller of a channel with the fixture's folders, initialised on
  // its slot.
  std::unique_ptr<CA4Ctrl> Ready(int channel) {
    auto ctrl = std::make_unique<CA4Ctrl>(channel);
    EXPECT_EQ(ctrl->SetFolders(L"", L"\\syscal", L""), S_OK);
    EXPECT_EQ(ctrl->Initialize(&sim_.Access(), channel == 0 ? 2 : 3), ANA_S_OK);
    return ctrl;
  }
  // A fresh model in the slot.
  AnapciSim::A4Model& Model(int slot = 2) { return sim_.Board().InstallModel<AnapciSim::A4Model>(slot); }
  std::vector<std::pair<int, uint16_t>> WriteLog(int slot = 2) {
    std::vector<std::pair<int, uint16_t>> out;
    for (const AnapciSim::Access& a : sim_.Board().AccessLog())
      if (a.write && a.slot == slot) out.emplace_back(a.reg, a.value);
    return out;
  }

  BoardSim sim_;
  RecordingEvents events_;
};

// ---- Initialize and the PLL FPGA ----------------------------------------------------------

TEST_F(A4CtrlTest, InitializeLoadsThePllFpgaAndBindsTheHandler) {
  AnapciSim::A4Model& model = Model();
  CA4Ctrl ctrl(0);
  EXPECT_EQ(ctrl.SetFolders(L"", L"\\syscal", L""), S_OK);
  EXPECT_FALSE(ctrl.IsInstalled());
  ASSERT_EQ(ctrl.Initialize(&sim_.Access(), 2), ANA_S_OK);
  EXPECT_TRUE(ctrl.IsInstalled());
  EXPECT_EQ(model.Fpga().Bytes(), (std::vector<uint8_t>(8, 0xFF)));
  EXPECT_EQ(model.Fpga().Clears(), 1);
  EXPECT_EQ(sim_.Parts().A4(0).Slot(), 2);
  bool initialised = false;
  EXPECT_EQ(sim_.Parts().A4(0).IsInitialized(&initialised), S_OK);
  EXPECT_TRUE(initialised);
}

TEST_F(A4CtrlTest, ABitFileThatIsMissingTooLongOrNeverLoadsLeavesTheBoardNotInstalled) {
  struct Case {
    const char* name;
    std::string file;  // empty: none
    bool neverDone;
  };
  for (const Case& c : {Case{"too long", std::string(0x8000 * 32, '0'), false}, Case{"missing", "", false},
                        Case{"never done", "x\n" + std::string(32, '1'), true}}) {
    SCOPED_TRACE(c.name);
    fs::remove(sim_.Home() / "a4/pllctrl.rbt");
    if (!c.file.empty()) Write("a4/pllctrl.rbt", c.file);
    Model().Fpga().SetNeverDone(c.neverDone);
    CA4Ctrl ctrl(0);
    EXPECT_EQ(ctrl.SetFolders(L"", L"\\syscal", L""), S_OK);
    EXPECT_EQ(ctrl.Initialize(&sim_.Access(), 2), ANA_E_FAIL);
    EXPECT_FALSE(ctrl.IsInstalled());
  }
}

TEST_F(A4CtrlTest, TheBoardIdIsReadDirectly) {
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  int id = 0;
  ASSERT_EQ(ctrl->GetChannelBdid(&id), ANA_S_OK);
  EXPECT_EQ(id, 8);
  sim_.Board().RefuseRegister(2, 0);
  EXPECT_EQ(ctrl->GetChannelBdid(&id), ANA_E_FAIL);
  EXPECT_EQ(CA4Ctrl(1).GetChannelBdid(&id), ANA_E_FAIL) << "before Initialize";
}

// ---- the PFD calibration file ---------------------------------------------------------------

std::string PfdRows(int count, double startMhz = 600) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::to_string(startMhz + 10 * i) + ", 100, 200\n";
  return text;
}

struct PfdFileCase {
  const char* name;
  std::string text;
  size_t rows;  // 0: refused, the defaults stay
};

class A4PfdFileTest : public A4CtrlTest, public ::testing::WithParamInterface<PfdFileCase> {};

TEST_P(A4PfdFileTest, TakesAValidTableWholeAndKeepsTheDefaultsOtherwise) {
  const PfdFileCase& c = GetParam();
  Write("syscal/a4/a4ccPfd_ch1.csv", c.text);
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  ASSERT_EQ(ctrl->LoadConfig(), ANA_S_OK);
  if (c.rows == 0) {
    ASSERT_EQ(ctrl->PfdTable().size(), 5u);
    EXPECT_EQ(ctrl->PfdTable()[0].hz, 625e6);
    EXPECT_EQ(events_.syscal, std::vector<std::string>{std::string(kPfdCh1) + "|Invalid Data"});
  } else {
    EXPECT_EQ(ctrl->PfdTable().size(), c.rows);
    EXPECT_TRUE(events_.syscal.empty()) << events_.syscal.front();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A4PfdFileTest,
    ::testing::Values(PfdFileCase{"OneRow", PfdRows(1), 0}, PfdFileCase{"SixtyFiveRows", PfdRows(65), 0},
                      PfdFileCase{"SixtyFourRows", PfdRows(64), 64},
                      PfdFileCase{"RepeatedFrequency", "700, 1, 1\n700, 2, 2\n800, 3, 3\n", 0},
                      PfdFileCase{"Falling", "800, 1, 1\n700, 2, 2\n", 0},
                      PfdFileCase{"ValueOf4096", "700, 1, 4096\n800, 1, 1\n", 0},
                      PfdFileCase{"NegativeFrequency", "-1, 1, 1\n800, 1, 1\n", 0},
                      PfdFileCase{"CommentsBetweenRows", "MHz, A, B\n700, 1, 1\n# note\n\n800, 0x10, 010\nend\n", 2},
                      PfdFileCase{"ALongLineIsSeveralChunks", std::string(1500, ' ') + "\n700, 1, 1\n800, 1, 1\n", 2}),
    [](const ::testing::TestParamInfo<PfdFileCase>& row) { return std::string(row.param.name); });

TEST_F(A4CtrlTest, TheLoadedPfdTableReachesTheHandlersInterpolation) {
  Write("syscal/a4/a4ccPfd_ch1.csv", "700, 1000, 4000\n800, 0x7D0, 4090\n");
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  ASSERT_EQ(ctrl->LoadConfig(), ANA_S_OK);
  EXPECT_EQ(ctrl->PfdTable()[1].a, 2000) << "hexadecimal";
  ASSERT_EQ(ctrl->SetChannelFrequency(750e6), ANA_S_OK);
  EXPECT_EQ(sim_.Parts().A4(0).Settings().pfdA, 1500);
  EXPECT_EQ(sim_.Parts().A4(0).Settings().pfdB, 4045);
}

TEST_F(A4CtrlTest, AMissingPfdFileIsAnOpenError) {
  std::unique_ptr<CA4Ctrl> ctrl = Ready(1);
  EXPECT_EQ(ctrl->LoadConfig(), S_OK);
  EXPECT_EQ(events_.syscal.front(), "\\syscal\\a4\\a4ccPfd_ch2.csv|open error");
  EXPECT_EQ(ctrl->PfdTable().size(), 5u);
}

// ---- the REFADJ words, settle times and board configuration ------------------------------------

TEST_F(A4CtrlTest, RefAdjWordsTakeOneValueInRangeAndReportOtherCounts) {
  Write("syscal/a4/a4ccPfd_ch1.csv", PfdRows(2));
  WriteXml("syscal/a4/a4_cal_ch1.xml",
           Key("REFADJ_DAC", {"2000.4"}) + Key("REFADJ_DAC_LOW", {"1", "2"}) + Key("REFADJ_DAC_HIGH", {"5000"}) +
               Key("REFADJ_DAC_SHIFT", {"100"}) + Key("REFADJ_DAC_SHIFT_LOW", {"4095"}) +
               Key("REFADJ_DAC_SHIFT_HIGH", {"-0.4"}));
  AnapciSim::A4Model& model = Model();
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  ASSERT_EQ(ctrl->Preset(), ANA_S_OK);
  EXPECT_EQ(ctrl->Config().refAdj, (std::array<int, 6>{2000, 1310, 1310, 100, 4095, 0}));
  EXPECT_EQ(events_.syscal, std::vector<std::string>{std::string(kCalCh1) + "|REFADJ_DAC_LOW"});
  EXPECT_EQ(model.Latched(0x11), 100) << "channel 0 runs with the reference shift: its word";
}

TEST_F(A4CtrlTest, ASettingWithTwoValuesGivesEachChannelItsOwn) {
  WriteXml("waittime.xml", Key("A4_SETTLE_TIME_SMPL_LOCAL", {"3000", "4000"}) + Key("A4_SETTLE_TIME_PRETUNE", {"7"}));
  std::unique_ptr<CA4Ctrl> ch0 = Ready(0);
  std::unique_ptr<CA4Ctrl> ch1 = Ready(1);
  EXPECT_EQ(ch0->LoadConfig(), S_OK);
  EXPECT_EQ(ch1->LoadConfig(), S_OK);
  EXPECT_EQ(ch0->Config().samplerLocalSettle, 3000);
  EXPECT_EQ(ch1->Config().samplerLocalSettle, 4000);
  EXPECT_EQ(ch0->Config().pretuneSettle, 7);
  EXPECT_EQ(ch1->Config().pretuneSettle, 7);
  const uint64_t before = sim_.Board().VirtualMicroseconds();
  ASSERT_EQ(ch1->SetChannelFrequency(100e6), ANA_S_OK);
  EXPECT_EQ(sim_.Board().VirtualMicroseconds() - before, 7u + 4000 + 5000 + 2000) << "the handler waits them";
}

TEST_F(A4CtrlTest, MissingWaitTimesAreAddedToTheFileWithTheirDefaults) {
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  EXPECT_EQ(ctrl->LoadConfig(), S_OK);
  struct Expected {
    const char* key;
    double value;
  };
  for (const Expected& e : {Expected{"A4_SETTLE_TIME_REFMODE", 100000}, Expected{"A4_SETTLE_TIME_SMPL_LOCAL", 5000},
                            Expected{"A4_SETTLE_TIME_SMPL_LOCAL2", 5000}, Expected{"A4_SETTLE_TIME_PRETUNE", 0},
                            Expected{"A4_SETTLE_TIME_SMPL_PLL", 2000}})
    EXPECT_EQ(GetAnaConfigValues(e.key, L"\\waittime.xml"), std::vector<double>{e.value}) << e.key;
  EXPECT_EQ(GetAnaConfigValues("A4_BOARD_REVISION", L"\\syscal\\a4\\a4_cfg.xml"), std::vector<double>{2});
}

struct RevisionCase {
  const char* revision;
  const char* is10M;
  int expectedRevision;
  bool expected10M;
  uint16_t pathCodeAt1GHz;
};

class A4RevisionTest : public A4CtrlTest, public ::testing::WithParamInterface<RevisionCase> {};

TEST_P(A4RevisionTest, TheRevisionChoosesThePathCodesAndTheFractionalNReference) {
  const RevisionCase& c = GetParam();
  WriteXml("syscal/a4/a4_cfg.xml", Key("A4_BOARD_REVISION", {c.revision}) +
                                       Key("A4_FRCN_PAREN_REF_FREQ_IS10M", {c.is10M}));
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  ASSERT_EQ(ctrl->Preset(), ANA_S_OK);
  EXPECT_EQ(ctrl->Config().revision, c.expectedRevision);
  EXPECT_EQ(ctrl->Config().frcn10M, c.expected10M);
  ASSERT_EQ(ctrl->SetChannelFrequency(1e9), ANA_S_OK);
  EXPECT_EQ(sim_.Board().Register(2, 0x83), c.expected10M ? 1 : 0);
  double ratio = 0;
  EXPECT_EQ(ctrl->GetFrcnRatio(&ratio), S_OK);
  const A4SynthSettings& s = sim_.Parts().A4(0).Settings();
  EXPECT_DOUBLE_EQ(ratio, s.frcnOffset / (c.expected10M ? 10e6 : 6.25e6));
  EXPECT_EQ(s.pathCode, c.pathCodeAt1GHz);
}

INSTANTIATE_TEST_SUITE_P(Rows, A4RevisionTest,
                         ::testing::Values(RevisionCase{"5", "0", 2, true, 0}, RevisionCase{"1", "0", 1, false, 8},
                                           RevisionCase{"0", "1", 0, true, 0}, RevisionCase{"1.4", "0.4", 1, false, 8}),
                         torva::test::RowName());

// ---- preset and frequency through the controller ------------------------------------------------

// Whether the pieces appear in the log in this order, each as a run.
bool InOrder(const std::vector<std::pair<int, uint16_t>>& log,
             const std::vector<std::vector<std::pair<int, uint16_t>>>& pieces) {
  auto at = log.begin();
  for (const auto& piece : pieces) {
    at = std::search(at, log.end(), piece.begin(), piece.end());
    if (at == log.end()) return false;
    at += static_cast<long>(piece.size());
  }
  return true;
}

TEST_F(A4CtrlTest, OneHundredMegahertzAfterPresetProgramsTheBoardInItsSteps) {
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  ASSERT_EQ(ctrl->Preset(), ANA_S_OK);
  double hz = 0;
  EXPECT_EQ(ctrl->GetFrequency(&hz), S_OK);
  EXPECT_EQ(hz, 600e6);
  sim_.Board().ClearAccessLog();
  ASSERT_EQ(ctrl->SetChannelFrequency(100e6), ANA_S_OK);
  EXPECT_TRUE(InOrder(WriteLog(), {{{0x51, 0x14}, {0x50, 0x3FDF}, {0x50, 0xFF}},
                                   {{0x40, 1868}, {0x31, 0}, {0x31, 1}},
                                   {{0x30, 0xD7}},
                                   {{0x03, 0xFFBD}}}));
  double ratio = 0;
  double pretune = 0;
  EXPECT_EQ(ctrl->GetFrcnRatio(&ratio), S_OK);
  EXPECT_EQ(ctrl->GetPretuneValue(&pretune), S_OK);
  EXPECT_DOUBLE_EQ(ratio, 92.78810408921929);
  EXPECT_DOUBLE_EQ(pretune, 54728.190104166664);
}

TEST_F(A4CtrlTest, PresetSetsTheSequenceMaskEvenWithoutABoard) {
  CA4Ctrl absent(1);
  EXPECT_EQ(absent.SetFreqSequence(7), ANA_E_FAIL);
  EXPECT_EQ(absent.Preset(), ANA_E_FAIL);
  int mask = 0;
  EXPECT_EQ(absent.GetFreqSequence(&mask), ANA_S_OK);
  EXPECT_EQ(mask, 31);
}

TEST_F(A4CtrlTest, ThePairOperationReachesBothChannels) {
  std::unique_ptr<CA4Ctrl> ch0 = Ready(0);
  std::unique_ptr<CA4Ctrl> ch1 = Ready(1);
  EXPECT_EQ(ch0->Preset(), S_OK);
  EXPECT_EQ(ch1->Preset(), S_OK);
  ASSERT_EQ(ch1->SetFrequency(3e9, 4e9), ANA_S_OK);
  double f0 = 0;
  double f1 = 0;
  EXPECT_EQ(ch0->GetFrequency(&f0), S_OK);
  EXPECT_EQ(ch1->GetFrequency(&f1), S_OK);
  EXPECT_EQ(f0, 3e9);
  EXPECT_EQ(f1, 4e9);
}

// ---- checked and composed operations -----------------------------------------------------------

TEST_F(A4CtrlTest, AlcLevelsOutOfRangeAreRefusedBeforeAnythingIsSent) {
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  const int good[10] = {0, 10, 20, 30, 40, 50, 60, 70, 80, 255};
  ASSERT_EQ(ctrl->SetChannelAlccaldataA(good), ANA_S_OK);
  int back[10] = {};
  EXPECT_EQ(ctrl->GetChannelAlccaldataA(back), S_OK);
  EXPECT_EQ(std::vector<int>(back, back + 10), std::vector<int>(good, good + 10));
  for (int bad : {256, -1}) {
    int levels[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    levels[4] = bad;
    EXPECT_EQ(ctrl->SetChannelAlccaldataA(levels), ANA_E_FAIL) << bad;
  }
  EXPECT_EQ(ctrl->GetChannelAlccaldataA(back), S_OK);
  EXPECT_EQ(std::vector<int>(back, back + 10), std::vector<int>(good, good + 10)) << "nothing was sent";
}

TEST_F(A4CtrlTest, AlcOutputStatesAndLevelsGoThroughTheirRegisters) {
  AnapciSim::A4Model& model = Model();
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  EXPECT_EQ(ctrl->Preset(), S_OK);
  ASSERT_EQ(ctrl->WriteRegByIndex(21, 0xFF), ANA_S_OK);
  const int stored[3] = {2, 0, 1};
  for (int state = 0; state < 3; ++state) {
    ASSERT_EQ(ctrl->SetChannelAlcalcfoutstat(1, state), ANA_S_OK);
    int back = -1;
    EXPECT_EQ(ctrl->GetAlcOutputState(1, &back), S_OK);
    EXPECT_EQ(back, state);
    int word = 0;
    EXPECT_EQ(ctrl->ReadRegByIndex(21, &word), S_OK);
    EXPECT_EQ(word >> 2 & 3, stored[state]);
    EXPECT_EQ(word & ~0x0c, 0xF3) << "the other outputs stay";
    EXPECT_EQ(model.Device(0x0FF7), word) << "the board's device took it";
  }
  sim_.Board().ClearAccessLog();
  EXPECT_EQ(ctrl->SetChannelAlcalcfoutstat(4, 0), ANA_E_FAIL);
  EXPECT_EQ(ctrl->SetChannelAlcalcfoutstat(0, 3), ANA_E_FAIL);
  EXPECT_EQ(ctrl->SetAlcDac(0, 256), ANA_E_FAIL);
  EXPECT_EQ(ctrl->SetAlcDac(4, 0), ANA_E_FAIL);
  EXPECT_EQ(ctrl->SetVcxoTuningDac(4096), ANA_E_FAIL);
  EXPECT_TRUE(WriteLog().empty());

  ASSERT_EQ(ctrl->SetAlcDac(2, 200), ANA_S_OK);
  EXPECT_EQ(model.AlcDac(2), 200);
  int level = 0;
  EXPECT_EQ(ctrl->GetChannelAlcalcfadjust(2, &level), S_OK);
  EXPECT_EQ(level, 200);
  ASSERT_EQ(ctrl->SetVcxoTuningDac(1234), ANA_S_OK);
  EXPECT_EQ(model.Latched(0x11), 1234);
  int dac = 0;
  EXPECT_EQ(ctrl->GetChannelVcxoadjust(&dac), S_OK);
  EXPECT_EQ(dac, 1234);
}

TEST_F(A4CtrlTest, TheExternalReferenceBitIsWrittenDirectly) {
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  sim_.Board().SetRegister(2, 0x10, 0x6C);
  ASSERT_EQ(ctrl->SetExtRefDirect(true), ANA_S_OK);
  EXPECT_EQ(sim_.Board().Register(2, 0x10), 0x6D);
  bool on = false;
  EXPECT_EQ(ctrl->GetChannelVcxoextref(&on), S_OK);
  EXPECT_TRUE(on);
  EXPECT_EQ(ctrl->SetExtRefDirect(false), S_OK);
  EXPECT_EQ(sim_.Board().Register(2, 0x10), 0x6C);
}

struct StatusCase {
  AnapciSim::A4Model::Status status;
  bool refIn;
  bool vcxoLock;
  bool samplerLock;
};

class A4StatusReadTest : public A4CtrlTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(A4StatusReadTest, TheStatusRegisterAnswersTheThreeReadings) {
  const StatusCase& c = GetParam();
  AnapciSim::A4Model& model = Model();
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  model.SetStatus(c.status);
  bool refIn = !c.refIn;
  bool vcxo = !c.vcxoLock;
  bool sampler = !c.samplerLock;
  EXPECT_EQ(ctrl->GetChannelStatusExtrefin(&refIn), S_OK);
  EXPECT_EQ(ctrl->GetChannelStatusVcxolock(&vcxo), S_OK);
  EXPECT_EQ(ctrl->GetChannelStatusSmplplllock(&sampler), S_OK);
  EXPECT_EQ(refIn, c.refIn);
  EXPECT_EQ(vcxo, c.vcxoLock);
  EXPECT_EQ(sampler, c.samplerLock);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, A4StatusReadTest,
    ::testing::Values(StatusCase{{}, true, true, true}, StatusCase{{.refPresent = false}, false, true, true},
                      StatusCase{{.vcxoLocked = false}, true, false, true},
                      StatusCase{{.samplerLocked = false}, true, true, false}), torva::test::RowName());

TEST_F(A4CtrlTest, TheAlcExerciseStoresAndReloadsTheCalibration) {
  AnapciSim::A4Model& model = Model();
  std::unique_ptr<CA4Ctrl> ctrl = Ready(0);
  EXPECT_EQ(ctrl->Preset(), S_OK);
  const int mine[10] = {31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
  EXPECT_EQ(ctrl->SetChannelAlccaldataA(mine), S_OK);
  ASSERT_EQ(ctrl->ExerciseAlc(), ANA_S_OK);
  EXPECT_EQ(model.EepromWord(4), 31);
  EXPECT_EQ(model.EepromWord(13), 40);
  int back[10] = {};
  EXPECT_EQ(ctrl->GetChannelAlccaldataA(back), S_OK);
  EXPECT_EQ(std::vector<int>(back, back + 10), std::vector<int>(mine, mine + 10)) << "reloaded from the EEPROM";
  EXPECT_EQ(model.Device(0x0FF7), 0x12) << "outputs 0..3 in states 0, 1, 2, 1";
}

}  // namespace
