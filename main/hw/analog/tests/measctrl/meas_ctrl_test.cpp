// The measurement controller over the simulated boards, with its own DSP
// commands recorded: board check, life cycle, settings and direct
// commands, downconverter settings and the calibration load.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <future>
#include <ostream>
#include <thread>
#include <vector>

#include "anapci/sim/anapci_sim.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a21dsp/DspHostExecution.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/meas/CMeasDspCmd.h"
#include "meas_ctrl_rig.h"
#include "recording_dsp.h"

namespace {

using torva::test::BoardSim;
using torva::test::DspCall;
using torva::test::MeasCtrlRig;

int32_t FloatWord(float f) { return std::bit_cast<int32_t>(f); }

// The invalid-calibration reports of the controller's own files (the
// boards report their configuration files the same way).
std::vector<std::string> CalibrationReports(MeasCtrlRig& rig) {
  std::vector<std::string> out;
  for (const std::string& r : rig.events.syscal)
    if (r.find("\\sys\\") != std::string::npos) out.push_back(r);
  return out;
}

std::vector<DspCall> CallsOf(MeasCtrlRig& rig, uint32_t id) {
  std::vector<DspCall> out;
  for (const DspCall& c : rig.dsp.Calls())
    if (c.id == id) out.push_back(c);
  return out;
}

// ---- board check ------------------------------------------------------------

struct BoardCase {
  const char* name;
  bool swap;
  std::vector<std::pair<int, uint16_t>> boards;  // slot, id replaced
  std::vector<int> slots;                        // A1..A6 looked for in
  std::vector<bool> found;
  std::string question;                          // empty: none asked
};

class BoardCheckTest : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardCheckTest, BoardsAreLookedForInTheirSlotsByTheirIds) {
  const BoardCase& c = GetParam();
  MeasCtrlRig rig;
  if (c.swap) SetAnaConfigValue("SWAP_A2A5", 1);
  for (auto [slot, id] : c.boards) rig.Sim().Board().SetBoard(slot, id);
  rig.answer = IDOK;
  rig.Start();
  std::vector<int> slots;
  std::vector<bool> found;
  for (const AnaHw::BoardSlot& b : rig.ctrl->Boards()) {
    slots.push_back(b.slot);
    found.push_back(b.found);
  }
  EXPECT_EQ(slots, c.slots);
  EXPECT_EQ(found, c.found);
  EXPECT_EQ(rig.questions, c.question.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.question});
  EXPECT_TRUE(rig.exits.empty()) << "OK goes on";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BoardCheckTest,
    ::testing::Values(
        BoardCase{"DefaultLayout", false, {}, {4, 6, 1, 2, 3, 5}, {true, true, true, true, true, true}, ""},
        BoardCase{"Swapped", true, {{3, AnapciSim::kIdA2}, {6, AnapciSim::kIdA4}}, {4, 3, 1, 2, 6, 5},
                  {true, true, true, true, true, true}, ""},
        BoardCase{"OtherIds", false, {{1, 9}, {2, 10}, {3, 4}, {5, 11}}, {4, 6, 1, 2, 3, 5},
                  {true, true, true, true, true, true}, ""},
        BoardCase{"MissingA6", false, {{5, 0}}, {4, 6, 1, 2, 3, 5}, {true, true, true, true, true, false},
                  "BOARD REV ID: A6 is not found in slot 5\n\nContinue this program?\n"},
        BoardCase{"SwapWithoutMovedBoards", true, {}, {4, 3, 1, 2, 6, 5}, {true, false, true, true, false, true},
                  "BOARD REV ID: A2 is not found in slot 3\nA5 is not found in slot 6\n\nContinue this program?\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BoardCheckCancelTest, CancellingTheQuestionEndsTheProcessWithOne) {
  MeasCtrlRig rig;
  rig.Sim().Board().SetBoard(5, 0);
  rig.answer = 2;  // Cancel
  rig.Start();
  EXPECT_EQ(rig.exits, std::vector<int>{1});
}

// ---- life cycle ---------------------------------------------------------------

TEST(MeasLifeCycleTest, OpenSendsInitDspFirstAndTheDefaultsLast) {
  MeasCtrlRig rig;
  rig.Start();
  const std::vector<uint32_t> ids = rig.dsp.Ids();
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), 0x1400000u);
  EXPECT_FALSE(rig.dsp.Calls().front().extended);
  // InitFp, then the defaults: attenuation 1, gain 20, attenuation pair
  // (-1, 0), the PLL loop record.
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x1400000, 0x1420000, 0x1400004, 0x1400023, 0x1400027, 0x1400067}));
  EXPECT_EQ(CallsOf(rig, 0x1400004).front().words, std::vector<int32_t>{1});
  EXPECT_EQ(CallsOf(rig, 0x1400027).front().words, (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(CallsOf(rig, 0x1400067).front().words.size(), 17u);
}

TEST(MeasLifeCycleTest, WithoutCalibrationFilesAResetReportsTheFirstFileAndCompletes) {
  MeasCtrlRig rig;
  rig.Start();
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->Reset(), ANA_S_OK);
  const std::vector<std::string> reports = CalibrationReports(rig);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("ifcal_ch1.xml|Points"), std::string::npos) << reports[0];
  const std::vector<uint32_t> ids = rig.dsp.Ids();
  EXPECT_EQ(CallsOf(rig, 0x140001b).size(), 0u) << "no RF levels without the files";
  EXPECT_EQ(CallsOf(rig, 0x1400003).size(), 1u) << "the loop parameters go first";
  EXPECT_EQ(CallsOf(rig, 0x1400003).front().words.size(), 1u + 2 * 18);
  EXPECT_EQ(ids.back(), 0x1400067u) << "the reset still ends with the defaults";
}

TEST(MeasLifeCycleTest, UnityFilesSendThreeZeroLevelsAndTwoResetsLoadTheLimitsOnce) {
  MeasCtrlRig rig;
  rig.WriteUnityCalibration();
  rig.Start();
  EXPECT_EQ(rig.ctrl->Reset(), S_OK);
  EXPECT_EQ(rig.ctrl->Reset(), S_OK);
  EXPECT_TRUE(CalibrationReports(rig).empty());
  const std::vector<DspCall> levels = CallsOf(rig, 0x140001b);
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0].words, (std::vector<int32_t>{FloatWord(0.0f), FloatWord(0.0f), FloatWord(0.0f)}));
  // No "selftest.xml": the limit load reports it, once for both resets.
  EXPECT_EQ(rig.events.powerOn.size(), 1u);
}

TEST(MeasLifeCycleTest, WaitTimesComeFromTheConfigurationFolderAndAMissingOneIsZero) {
  MeasCtrlRig rig;
  torva::test::WriteXmlDb(rig.Sim().Home() / "waittime.xml", {{"A_WAIT", {12.5}}});
  rig.Start();
  double value = -1;
  EXPECT_EQ(rig.ctrl->GetWaitTime("A_WAIT", &value), ANA_S_OK);
  EXPECT_EQ(value, 12.5);
  EXPECT_EQ(rig.ctrl->GetWaitTime("NO_SUCH_WAIT", &value), ANA_S_OK);
  EXPECT_EQ(value, 0.0);
}

// ---- settings and direct commands ---------------------------------------------

TEST(MeasSettingsTest, StoredSettingsSendTheirCommandAndKeepTheValue) {
  MeasCtrlRig rig;
  rig.Start();
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->SetInputAttenuation(3), S_OK);
  EXPECT_EQ(rig.ctrl->SetPnNoiseGain(1.0), S_OK);
  EXPECT_EQ(rig.ctrl->SetTriggerSource(2), S_OK);
  int attenuation = 0;
  EXPECT_EQ(rig.ctrl->GetInputAttenuation(&attenuation), S_OK);
  EXPECT_EQ(attenuation, 3);
  const std::vector<DspCall> calls = rig.dsp.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].id, 0x1400004u);
  EXPECT_EQ(calls[0].words, std::vector<int32_t>{3});
  EXPECT_EQ(calls[1].words, (std::vector<int32_t>{0, 0x3FF00000})) << "memory order on the host's words";
  EXPECT_EQ(calls[2].id, 0x1400007u);
}

TEST(MeasSettingsTest, TheReadBackOfTheIfRangeIsTheDspsValue) {
  MeasCtrlRig rig;
  rig.Start();
  EXPECT_EQ(rig.ctrl->SetPnIfRange(2), S_OK);
  rig.dsp.Script(0x1400026, {{5}, 0});
  int range = 0;
  EXPECT_EQ(rig.ctrl->GetPnIfRange(&range), S_OK);
  EXPECT_EQ(range, 5);
}

TEST(MeasSettingsTest, ForcingTheReferenceInternalSendsOnceAndKeepsTheSelections) {
  MeasCtrlRig rig;
  rig.Start();
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->ForceInternalRef(true), S_OK);
  EXPECT_EQ(rig.ctrl->ForceInternalRef(true), S_OK);
  EXPECT_EQ(rig.dsp.Ids(), (std::vector<uint32_t>{0x1400008, 0x140000a, 0x140000f}));
  ASSERT_EQ(rig.clock->sleeps.size(), 1u);
  EXPECT_NEAR(rig.clock->sleeps[0], 0.2, 1e-9) << "the selection settles before it is applied";
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->SetRef1External(1), S_OK);
  EXPECT_TRUE(rig.dsp.Calls().empty()) << "forced: only stored";
  EXPECT_EQ(rig.ctrl->ForceInternalRef(false), S_OK);
  const std::vector<DspCall> calls = rig.dsp.Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].words, std::vector<int32_t>{1});
  EXPECT_EQ(calls[1].words, std::vector<int32_t>{0});
}

// A reference selection the board did not take stays pending: a switch to
// it sends it again, and so does every set-up before it measures, failing
// while the board refuses it; once taken, no set-up sends it.
TEST(MeasSettingsTest, ASelectionTheBoardDidNotTakeIsSentAgainUntilTaken) {
  constexpr uint32_t kRef1 = 0x1400008, kRef2 = 0x140000a, kApply = 0x140000f;
  MeasCtrlRig rig;
  rig.Start();
  auto bb = [&rig] { return rig.ctrl->SetupBbSweep(1, 1e6, 4, 0, 0, 0, 0); };
  rig.dsp.Clear();
  for (int i = 0; i < 3; ++i) rig.dsp.Script(kRef1, {{}, ANA_E_FAIL});
  EXPECT_TRUE(FAILED(rig.ctrl->ForceInternalRef(true)));
  EXPECT_TRUE(FAILED(rig.ctrl->ForceInternalRef(true))) << "still pending: sent again";
  EXPECT_TRUE(FAILED(bb()));
  EXPECT_EQ(rig.dsp.Ids(), (std::vector<uint32_t>{kRef1, kRef2, kRef1, kRef2, kRef1, kRef2}))
      << "nothing applied, nothing measured";
  rig.dsp.Clear();
  EXPECT_EQ(bb(), S_OK);
  const std::vector<DspCall> calls = rig.dsp.Calls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[0].id, kRef1);
  EXPECT_EQ(calls[0].words, std::vector<int32_t>{0}) << "forced internal";
  EXPECT_EQ(calls[1].id, kRef2);
  EXPECT_EQ(calls[1].words, std::vector<int32_t>{1});
  EXPECT_EQ(calls[2].id, kApply);
  rig.dsp.Clear();
  EXPECT_EQ(bb(), S_OK);
  EXPECT_EQ(rig.dsp.Ids().front(), calls[3].id) << "taken: the set-up starts with its own commands";
}

// A selection set while not forced that the board refuses fails its set
// and is pending too: the next set-up sends both selections and applies
// them.
TEST(MeasSettingsTest, ASelectionTheBoardRefusesIsSentAgainByTheNextSetUp) {
  constexpr uint32_t kRef1 = 0x1400008, kRef2 = 0x140000a, kApply = 0x140000f;
  MeasCtrlRig rig;
  rig.Start();
  rig.dsp.Script(kRef2, {{}, ANA_E_FAIL});
  EXPECT_TRUE(FAILED(rig.ctrl->SetRef2External(1)));
  rig.dsp.Clear();
  EXPECT_EQ(rig.ctrl->SetupBbSweep(1, 1e6, 4, 0, 0, 0, 0), S_OK);
  const std::vector<DspCall> calls = rig.dsp.Calls();
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[0].id, kRef1);
  EXPECT_EQ(calls[1].id, kRef2);
  EXPECT_EQ(calls[1].words, std::vector<int32_t>{1}) << "the stored selection";
  EXPECT_EQ(calls[2].id, kApply);
}

// The output delay: switching on (or off what was on) asks for the delay,
// which the next start sleeps off; an output that stays off asks nothing.
TEST(MeasSettingsTest, ADcOutputDelayMakesTheNextStartWait) {
  struct Case {
    bool wasOn, on;
    double sleep;
  };
  for (const Case& c : {Case{false, true, 2.0}, Case{true, false, 2.0}, Case{false, false, 0.0}}) {
    MeasCtrlRig rig;
    rig.Start();
    if (c.wasOn) { EXPECT_EQ(rig.ctrl->SetDcPowerOutput(true, 1.0), S_OK); }
    EXPECT_EQ(rig.ctrl->StartMeasurement(), S_OK);
    rig.clock->sleeps.clear();
    EXPECT_EQ(rig.ctrl->SetDcPowerDelay(2.0), S_OK);
    rig.dsp.Clear();
    EXPECT_EQ(rig.ctrl->SetDcPowerOutput(c.on, 5.0), S_OK);
    const std::vector<DspCall> calls = rig.dsp.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0].extended);
    EXPECT_EQ(calls[0].words, (std::vector<int32_t>{c.on ? 1 : 0, FloatWord(5.0f)}));
    EXPECT_EQ(rig.ctrl->StartMeasurement(), S_OK);
    EXPECT_EQ(rig.clock->sleeps, c.sleep > 0 ? std::vector<double>{c.sleep} : std::vector<double>{})
        << c.wasOn << c.on;
    EXPECT_EQ(rig.dsp.Ids().back(), 0x1400012u);
  }
}

TEST(MeasSettingsTest, ADcSetterCompletesWhileAnotherThreadHoldsTheTransport) {
  MeasCtrlRig rig;
  rig.Start();
  std::promise<void> held, release;
  std::thread holder([&] {
    rig.dsp.Lock();
    held.set_value();
    release.get_future().wait();
    rig.dsp.Unlock();
  });
  held.get_future().wait();
  EXPECT_EQ(rig.ctrl->SetDcControlOutput(true, 2.0), ANA_S_OK);
  release.set_value();
  holder.join();
  EXPECT_EQ(rig.dsp.Ids().back(), 0x1400001u);
}

TEST(MeasSettingsTest, NoiseFloorSetupsKeepTheirLimits) {
  struct Case {
    int time;
    unsigned resolution;
    int storedTime, storedResolution;
  };
  MeasCtrlRig rig;
  for (const Case& c : {Case{500000, 20, 200000, 20}, Case{5, 20, 20, 20}, Case{100, 3, 100, 10}}) {
    EXPECT_EQ(rig.ctrl->SetNfMeasSetup(0, c.time, c.resolution), S_OK);
    int channel = -1, time = 0, resolution = 0;
    EXPECT_EQ(rig.ctrl->GetNfMeasSetup(&channel, &time, &resolution), S_OK);
    EXPECT_EQ(time, c.storedTime) << c.time;
    EXPECT_EQ(resolution, c.storedResolution) << c.time;
  }
  EXPECT_EQ(rig.ctrl->SetNfLogSetup(true, 1, 3), S_OK);
  bool mode = false;
  int channel = 0, resolution = 0;
  EXPECT_EQ(rig.ctrl->GetNfLogSetup(&mode, &channel, &resolution), S_OK);
  EXPECT_EQ(resolution, 10);
}

// Counts the DSP answers are cut to the room the caller has.
TEST(MeasSettingsTest, AnsweredCountsAreCutToTheRoom) {
  MeasCtrlRig rig;
  rig.Start();
  std::vector<int32_t> answer = {10};
  for (int i = 0; i < 10; ++i) {
    const double v = i + 0.5;
    int32_t w[2];
    std::memcpy(w, &v, sizeof w);
    answer.insert(answer.end(), w, w + 2);
  }
  rig.dsp.Script(0x1400047, {answer, 0});
  std::vector<double> values(4, -1);
  int count = 4;
  EXPECT_EQ(rig.ctrl->GetPnIfCarrierResult(0, &count, values.data()), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(values, (std::vector<double>{0.5, 1.5, 2.5, 3.5}));
  std::vector<int32_t> sp = {100, 100};
  sp.resize(2 + 10000, FloatWord(1.0f));
  rig.dsp.Script(0x1400060, {sp, 0});
  std::vector<double> room(8192 + 1, -1);
  unsigned n = 0, m = 0;
  EXPECT_EQ(rig.ctrl->GetSpMeasResult(0, room.data(), &n, &m), S_OK);
  EXPECT_EQ(room[8191], 1.0);
  EXPECT_EQ(room[8192], -1.0) << "nothing beyond the room";
}

TEST(MeasSettingsTest, OutOfRangeGroupsAndEntriesAreRefusedAndChangeNothing) {
  MeasCtrlRig rig;
  int bits = 77;
  std::string report = "kept";
  EXPECT_EQ(rig.ctrl->GetSelfTestState(0, &bits), ANA_E_INVALIDARG);
  EXPECT_EQ(rig.ctrl->ShowSelfTest(7, &report), ANA_E_INVALIDARG);
  EXPECT_EQ(bits, 77);
  EXPECT_EQ(report, "kept");
  double hz = -1;
  EXPECT_EQ(rig.ctrl->SetDconvSubbandIfFreq(0, 6, 1e9), ANA_E_INVALIDARG);
  EXPECT_EQ(rig.ctrl->GetDconvSubbandRfMax(1, -1, &hz), ANA_E_INVALIDARG);
  EXPECT_EQ(hz, -1.0);
  EXPECT_EQ(rig.ctrl->SetDconvSubbandLoOffset(2, 5, 123.0), ANA_S_OK);
  EXPECT_EQ(rig.ctrl->GetDconvSubbandLoOffset(7, 5, &hz), ANA_S_OK) << "any table above 1 is table 2";
  EXPECT_EQ(hz, 123.0);
  EXPECT_EQ(rig.ctrl->GetDconvSubbandLoOffset(0, 5, &hz), ANA_S_OK);
  EXPECT_EQ(hz, 100e6);
}

// ---- the board and host paths of a double ------------------------------------

AnaHw::Status AnswerZero(AnaHw::DspHostParts&, uint32_t, CDspParamBuf&) { return 0; }

TEST(MeasDspWordsTest, ADoubleTravelsHighWordFirstToTheBoardAndInMemoryOrderOnTheHost) {
  {
    BoardSim sim(BoardSim::Commands::kOnBoard);
    CMeasDspCmd dsp;
    // The simulated board's DSP runs no program, so it answers each
    // command with a failure; the words the command left in its memory
    // are what counts here.
    AnaHw::IgnoreResult(dsp.InitDsp(), AnaHw::Unchecked::kStep);
    AnaHw::IgnoreResult(dsp.SetPnNoiseGain(1.0), AnaHw::Unchecked::kStep);
    EXPECT_EQ(sim.Board().DspMemory(0, 2), (std::vector<int32_t>{0x3FF00000, 0}));
  }
  {
    BoardSim sim;
    const DspGroup groups[] = {{0x1400000, "meas", &AnswerZero, nullptr}};
    AnaHw::CDspHostExecution execution(groups);
    CDmyDspCmdIf host(execution);
    CMeasDspCmd dsp(&host);
    EXPECT_EQ(dsp.InitDsp(), S_OK);
    EXPECT_EQ(dsp.SetPnNoiseGain(1.0), S_OK);
    CDspParamBuf* buffer = &execution.Parts().Buffer();
    int32_t words[2] = {};
    buffer->CopyOut(0, 2, words);
    EXPECT_EQ(std::vector<int32_t>(words, words + 2), (std::vector<int32_t>{0, 0x3FF00000}));
  }
}

// ---- the PN test command -----------------------------------------------------

// RunPnTest sends its number as given, except one that rounds (+0.5,
// truncated toward zero) to 98 or 99: that one answers 0 at once, sending
// nothing and without the transport's lock, which another thread holds
// meanwhile (a builder that waited for it returns only once the holder
// gives up, and then has sent the command).
struct RunPnTestCase {
  const char* name;
  double number;
  bool sent;
};
void PrintTo(const RunPnTestCase& row, std::ostream* out) { *out << row.number; }

class RunPnTestBuilder : public ::testing::TestWithParam<RunPnTestCase> {};

TEST_P(RunPnTestBuilder, SendsTheNumberAsGivenOrNothingForNinetyEightAndNine) {
  torva::test::RecordingDspCmdIf transport;
  transport.Standing(0x1400051, {{}, 7});
  CMeasDspCmd dsp(&transport);
  ASSERT_EQ(dsp.InitDsp(), 0);
  transport.Clear();
  if (GetParam().sent) {
    EXPECT_EQ(dsp.RunPnTest(GetParam().number), 7) << "the DSP's answer";
    ASSERT_EQ(transport.Ids(), std::vector<uint32_t>{0x1400051});
    double sent = 0;
    ASSERT_EQ(transport.Calls()[0].words.size(), 2u);
    std::memcpy(&sent, transport.Calls()[0].words.data(), sizeof sent);
    EXPECT_EQ(sent, GetParam().number);
    return;
  }
  std::promise<void> held, release;
  std::thread holder([&] {
    transport.Lock();
    held.set_value();
    release.get_future().wait_for(std::chrono::seconds(20));
    transport.Unlock();
  });
  held.get_future().wait();
  EXPECT_EQ(dsp.RunPnTest(GetParam().number), 0);
  release.set_value();
  holder.join();
  EXPECT_TRUE(transport.Calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, RunPnTestBuilder,
                         ::testing::Values(RunPnTestCase{"Ninety8_4", 98.4, false},
                                           RunPnTestCase{"Ninety9_49", 99.49, false},
                                           RunPnTestCase{"Ninety7_5", 97.5, false},
                                           RunPnTestCase{"Ninety9_5", 99.5, true},
                                           RunPnTestCase{"Ninety7_49", 97.49, true},
                                           RunPnTestCase{"Minus0_7", -0.7, true}, RunPnTestCase{"Four7", 4.7, true},
                                           RunPnTestCase{"OneTwenty", 120, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- downconverter --------------------------------------------------------------

TEST(MeasDconvTest, ManualLoFrequenciesMoveToTheCentreOfTheirCell) {
  MeasCtrlRig rig;
  struct Case {
    double set, stored;
  };
  for (const Case& c : {Case{3.0e9, 3.025e9}, Case{2.975e9, 2.975e9}, Case{49e6, 25e6}}) {
    EXPECT_EQ(rig.ctrl->SetDconvManualLoFreq(0, c.set), S_OK);
    double hz = 0;
    EXPECT_EQ(rig.ctrl->GetDconvManualLoFreq(0, &hz), S_OK);
    EXPECT_DOUBLE_EQ(hz, c.stored) << c.set;
  }
}

TEST(MeasDconvTest, TheBandCodeFollowsThePathAndGivesTheInputRange) {
  struct Case {
    bool inUse;
    int input, mixer, band;
    double minimum, maximum;
  };
  MeasCtrlRig rig;
  for (const Case& c : {Case{false, 1, 0, 0, 10e6, 7e9}, Case{true, 0, 0, 1, 10e6, 3e9},
                        Case{true, 1, 0, 2, 3e9, 26.5e9}, Case{true, 1, 6, 8, 10e6, 7e9},
                        Case{true, 1, 5, 7, 60e9, 110e9}}) {
    EXPECT_EQ(rig.ctrl->SetDconvState(c.inUse), S_OK);
    EXPECT_EQ(rig.ctrl->SetDconvInput(c.input), S_OK);
    EXPECT_EQ(rig.ctrl->SetDconvMExternal(c.mixer), S_OK);
    int band = -1;
    double minimum = 0, maximum = 0;
    EXPECT_EQ(rig.ctrl->GetDconvBand(&band), S_OK);
    EXPECT_EQ(rig.ctrl->GetInputFreqRange(&minimum, &maximum), S_OK);
    EXPECT_EQ(band, c.band);
    EXPECT_EQ(minimum, c.minimum);
    EXPECT_EQ(maximum, c.maximum);
  }
  EXPECT_EQ(rig.ctrl->SetDconvMExternal(7), S_OK);
  int band = 42;
  EXPECT_EQ(rig.ctrl->GetDconvBand(&band), S_OK);
  EXPECT_EQ(band, 42) << "a mixer value outside 0..6 leaves the band alone";
}

// The plan's row and LO for the frequency; a plan whose LO the accessory
// does not take (none is connected) answers the failure.
TEST(MeasDconvTest, TheFpLoPlanPicksItsRowAndLo) {
  struct Case {
    double rf;
    int selector;
    int row;
    double loTimesHarmonic, harmonic;
  };
  MeasCtrlRig rig;
  rig.StartBehindDownconverter(0);
  for (const Case& c : {Case{1e9, 0, 0, 2.725e9, 1}, Case{4e9, -1, 1, 3.475e9, 1}, Case{30e9, 1, 5, 27.075e9, 3},
                        Case{12e9, 0, 4, 11.475e9, 3}}) {
    double lo = 0;
    int row = -1;
    EXPECT_EQ(rig.ctrl->SelectFpLoPlan(c.rf, &lo, &row, c.selector), S_OK);
    EXPECT_EQ(row, c.row) << c.rf;
    EXPECT_DOUBLE_EQ(lo, c.loTimesHarmonic) << c.rf;
    EXPECT_EQ(rig.ctrl->LoHarmonic(), c.harmonic);
  }
  MeasCtrlRig bare;
  double lo = 0;
  int row = -1;
  EXPECT_TRUE(FAILED(bare.ctrl->SelectFpLoPlan(4e9, &lo, &row, -1)));
}

TEST(MeasDconvTest, TheConverterOffsetMapsFrequenciesInTheDirectBands) {
  MeasCtrlRig rig;
  EXPECT_EQ(rig.ctrl->SetUdcOffsetState(true), S_OK);
  struct Case {
    double offset, value, mapped;
  };
  for (const Case& c : {Case{-2e9, 100e6, 1.9e9}, Case{2e9, 100e6, 2.1e9}, Case{0, 100e6, 100e6}}) {
    EXPECT_EQ(rig.ctrl->SetUdcOffsetFreq(c.offset), S_OK);
    double v = c.value;
    rig.ctrl->ApplyUdcOffset(1, &v);
    EXPECT_DOUBLE_EQ(v, c.mapped) << c.offset;
  }
  EXPECT_EQ(rig.ctrl->SetDconvState(true), S_OK);
  EXPECT_EQ(rig.ctrl->SetDconvInput(1), S_OK);
  EXPECT_EQ(rig.ctrl->SetUdcOffsetFreq(-2e9), S_OK);
  double v = 100e6;
  rig.ctrl->ApplyUdcOffset(1, &v);
  EXPECT_EQ(v, 100e6) << "band 2 is translated by the downconverter instead";
  double loTimesHarmonic = 0;
  EXPECT_EQ(rig.ctrl->GetDconvLoTimesHarmonic(0, loTimesHarmonic), S_OK);
  EXPECT_EQ(rig.ctrl->ConvertIfToRf(0, 1, &v), S_OK);
  EXPECT_EQ(v, std::abs(loTimesHarmonic) + 100e6);
}

}  // namespace

namespace {

// With the downconverter connected: manual settings outside the external
// mixer's band are only kept; switching the external mixer on sends them.
TEST(MeasDconvAccessoryTest, ManualSettingsReachTheAccessoryOnlyInTheExternalMixerBand) {
  MeasCtrlRig rig;
  torva::test::RecordingFirmware& firmware = rig.PlugAccessory();
  rig.Start();
  EXPECT_EQ(rig.ctrl->SetDconvState(true), S_OK);
  EXPECT_EQ(rig.ctrl->SetDconvInput(1), S_OK);
  EXPECT_EQ(rig.ctrl->SetDconvMExternal(0), S_OK);
  firmware.Clear();
  EXPECT_EQ(rig.ctrl->SetDconvManualLoFreq(0, 3e9), S_OK);
  EXPECT_EQ(rig.ctrl->SetDconvManualIfGain(1, 12.7), S_OK);
  EXPECT_EQ(rig.ctrl->SetDconvMExtBiasCurrent(0, 5.0), S_OK);
  EXPECT_TRUE(firmware.Packets().empty()) << "band 2 keeps them";
  double hz = 0;
  EXPECT_EQ(rig.ctrl->GetDconvManualLoFreq(0, &hz), S_OK);
  EXPECT_EQ(hz, 3.025e9);
  EXPECT_EQ(rig.ctrl->SetDconvMExternal(6), S_OK);
  EXPECT_EQ(rig.ctrl->ApplyDconvSettings(), S_OK);
  EXPECT_FALSE(firmware.Packets().empty()) << "band 8 sends the stored settings";
  IKelvoCtrl* kelvo = nullptr;
  EXPECT_EQ(GetKelvoCtrl(&kelvo), S_OK);
  double lo = 0;
  int gain = 0;
  EXPECT_EQ(kelvo->GetChannelLofrequency(0, lo), S_OK);
  EXPECT_EQ(kelvo->GetChannelIfgain(1, gain), S_OK);
  EXPECT_EQ(lo, 3.025e9);
  EXPECT_EQ(gain, 12);
}

}  // namespace
