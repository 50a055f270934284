// The restart guard and the measurement roots in a process whose thread is
// the UI thread: a real measurement object with the simulated controller,
// the roots grown into the test tree, and the trigger systems kept from
// sweeping (external trigger source, no self-trigger) so that every
// pause and resume shows as the external trigger input being armed and
// disarmed.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/BrellAppEvents.h"
#include "base/BrellConst.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "instr/Afc.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrGlobalParam.h"
#include "instr/InstrSP.h"
#include "instr/InstrTR.h"
#include "instr/Meas.h"
#include "support/instr_fixture.h"
#include "testing/row_names.h"
#include "testing/temp_home.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/MeasRoots.h"
#include "ui/scpi/NumEntries.h"

namespace {

using instrtest::LogStartingWith;

// The parts of the registry the roots reach: the measurement object and
// the trigger output (without hardware).
class MeasHost final : public BrellScpiHost::NullCommonHost {
 public:
  BrellInstr::IMeasurement* GetMeas() override { return meas; }
  void CloseEntry() override { ++entryClosings; }
  void SetTriggerSlope(bool positive) override { slopes.push_back(positive); }
  CTrigOutput* GetTrigOutput() override { return trigOutput; }

  CMeas* meas = nullptr;
  CTrigOutput* trigOutput = nullptr;
  int entryClosings = 0;
  std::vector<bool> slopes;
};

void EnsureMeasTree() {
  static const bool grown = [] {
    RegisterScpiRootFactory("SENSe", 0, &CreateScpiRoot_SENSe);
    RegisterScpiRootFactory("SOURce", 0, &CreateScpiRoot_SOURce);
    RegisterScpiRootFactory("ABORt", 0, &CreateScpiRoot_ABORt);
    RegisterScpiRootFactory("INITiate", 0, &CreateScpiRoot_INITiate);
    RegisterScpiRootFactory("TRIGger", 0, &CreateScpiRoot_TRIGger);
    instrtest::EnsureTestTree();
    return true;
  }();
  (void)grown;
}

// The error number a command fails with; 0 when it succeeds.
template <class T>
int CommandError(const char* path, const T& value) {
  try {
    (Scpi(path) << value).Command();
    return 0;
  } catch (const ScpiException& e) {
    return ScpiErrorNumber(e.code);
  }
}

int CommandError(const char* path) {
  try {
    Scpi(path).Command();
    return 0;
  } catch (const ScpiException& e) {
    return ScpiErrorNumber(e.code);
  }
}

template <class T>
T Query(const char* path) {
  T value{};
  Scpi(path).Query() >> value;
  return value;
}

class MeasRootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.meas = &meas_;
    host_.trigOutput = registry_.GetTrigOutput();
    BrellContext::Current().host = &host_;
    meas_.SetActiveInstr("PN1");
    // The downconverter out of use, its input and mixer at their defaults.
    EXPECT_EQ(BrellScpiMeas::MeasCtrl().SetDconvState(false), S_OK);
    EXPECT_EQ(BrellScpiMeas::MeasCtrl().SetDconvInput(1), S_OK);
    EXPECT_EQ(BrellScpiMeas::MeasCtrl().SetDconvMExternal(0), S_OK);
    for (CInstrBase* instr : meas_.GetInstrList()) {
      instr->SetTriggerSource(BrellInstr::kTrigSourceExternal);
      instr->GetTrigSys().SetContinuous(false);
      instr->ClearSweepFlag();
    }
    instrtest::Log().clear();
    // The status line is the process's: no error an earlier case showed.
    instrtest::ClearStatusLine();
  }
  void TearDown() override { BrellContext::Current().host = nullptr; }

  CInstrBase& Instr(const char* name) { return *meas_.FindInstr(name); }
  int Arms() { return static_cast<int>(LogStartingWith("exttrig Arm").size()); }

  torva::test::TempHome home_;
  // The roots are registered before the registry grows the test tree.
  bool treeGrown_ = (EnsureMeasTree(), true);
  instrtest::TestRegistry registry_;
  CMeas meas_{registry_};
  MeasHost host_;
};

// ---- the restart guard -----------------------------------------------------------------------

enum class Running { Idle, Continuous, Single };

struct GuardCase {
  const char* name;
  Running before;
  bool idleAfter;
  bool continuousAfter;
  bool pendingAfter;
  int armsAfterPause;  // the restart arms the external trigger once
};

class RestartGuardTest : public MeasRootsTest, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(RestartGuardTest, ResumesTheMeasurementAsItRan) {
  const GuardCase& c = GetParam();
  CTrigSys& sys = Instr("PN1").GetTrigSys();
  if (c.before == Running::Continuous) {
    ASSERT_TRUE(sys.SetChannelContinuous(true, 0));
  }
  if (c.before == Running::Single) {
    ASSERT_TRUE(sys.Initiate(0));
  }
  instrtest::Log().clear();
  {
    MeasRestartGuard guard(&meas_, &Instr("PN1"));
    EXPECT_TRUE(sys.IsIdle()) << "paused while the change is made";
    EXPECT_FALSE(sys.GetChannel(0).m_bContinuous);
  }
  EXPECT_EQ(sys.IsIdle(), c.idleAfter);
  EXPECT_EQ(sys.GetChannel(0).m_bContinuous, c.continuousAfter);
  EXPECT_EQ(sys.GetChannel(0).m_bPending, c.pendingAfter);
  EXPECT_EQ(Arms(), c.armsAfterPause);
  EXPECT_TRUE(Instr("PN1").GetSweepFlag());
}

INSTANTIATE_TEST_SUITE_P(
    States, RestartGuardTest,
    ::testing::Values(GuardCase{"IdleStaysIdle", Running::Idle, true, false, false, 0},
                      GuardCase{"ContinuousResumesContinuous", Running::Continuous, false, true, false, 1},
                      GuardCase{"SingleIsInitiatedOnceMore", Running::Single, false, false, true, 1}),
    instrtest::NameOfCase());

TEST_F(MeasRootsTest, NestedGuardsRestartOnceWhenTheOuterEnds) {
  CTrigSys& sys = Instr("PN1").GetTrigSys();
  ASSERT_TRUE(sys.Initiate(0));
  instrtest::Log().clear();
  {
    MeasRestartGuard outer(&meas_, &Instr("PN1"));
    { MeasRestartGuard inner(&meas_, &Instr("PN1")); }
    EXPECT_TRUE(sys.IsIdle()) << "the inner guard found it idle and left it so";
    EXPECT_EQ(Arms(), 0);
  }
  EXPECT_EQ(Arms(), 1);
  EXPECT_TRUE(sys.GetChannel(0).m_bPending);
}

TEST_F(MeasRootsTest, AChangeThatThrowsStillResumes) {
  CTrigSys& sys = Instr("PN1").GetTrigSys();
  ASSERT_TRUE(sys.SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  EXPECT_THROW(
      {
        MeasRestartGuard guard(&meas_, &Instr("PN1"));
        throw std::runtime_error("setter failed");
      },
      std::runtime_error);
  EXPECT_TRUE(sys.GetChannel(0).m_bContinuous);
  EXPECT_FALSE(sys.IsIdle());
  EXPECT_EQ(Arms(), 1);
}

// Without an instrument only the active one is paused, but every
// instrument's data are marked stale.
TEST_F(MeasRootsTest, AGuardWithoutInstrumentPausesTheActiveAndRefreshesAll) {
  CTrigSys& pn = Instr("PN1").GetTrigSys();
  CTrigSys& sp = Instr("SP1").GetTrigSys();
  ASSERT_TRUE(pn.SetChannelContinuous(true, 0));
  ASSERT_TRUE(sp.SetChannelContinuous(true, 0));  // recorded while held
  {
    MeasRestartGuard guard(&meas_, nullptr);
    EXPECT_TRUE(pn.IsIdle());
    EXPECT_TRUE(sp.GetChannel(0).m_bContinuous) << "not the active instrument";
  }
  for (CInstrBase* instr : meas_.GetInstrList()) EXPECT_TRUE(instr->GetSweepFlag()) << instr->GetInstrName();
  EXPECT_TRUE(pn.GetChannel(0).m_bContinuous);
}

TEST_F(MeasRootsTest, AGuardOnOneInstrumentRefreshesOnlyThatOne) {
  { MeasRestartGuard guard(&meas_, &Instr("SP1")); }
  for (CInstrBase* instr : meas_.GetInstrList())
    EXPECT_EQ(instr->GetSweepFlag(), instr->GetInstrName() == "SP1") << instr->GetInstrName();
}

// ---- ABORt, INITiate, TRIGger -----------------------------------------------------------

TEST_F(MeasRootsTest, ASecondImmediateOfAPendingSweepIsIgnoredAndChangesNothing) {
  EXPECT_EQ(CommandError("INIT:PN:IMM"), 0);
  instrtest::Log().clear();
  EXPECT_EQ(CommandError("INIT:PN:IMM"), -213);
  EXPECT_TRUE(Instr("PN1").GetTrigSys().GetChannel(0).m_bPending);
  EXPECT_TRUE(instrtest::Log().empty()) << "no abort, no second arming";
  EXPECT_EQ(CommandError("ABOR"), 0);
  EXPECT_TRUE(Instr("PN1").GetTrigSys().IsIdle());
  EXPECT_EQ(CommandError("INIT:PN:IMM"), 0) << "taken again once aborted";
}

// A running sweep ends through the UI thread's messages, so two initiates
// in a row, with no message between them, meet the first one's sweep
// still running: the second is refused and the sweep runs on.
TEST_F(MeasRootsTest, ASecondImmediateDuringARunningSweepIsIgnored) {
  CInstrBase& pn = Instr("PN1");
  pn.SetTriggerSource(BrellInstr::kTrigSourceInternal);
  pn.GetTrigSys().SetContinuous(true);
  ASSERT_EQ(CommandError("INIT:PN:IMM"), 0);
  ASSERT_EQ(pn.GetTrigSys().GetCurrentState(), pn.GetTrigSys().GetRunState());
  ASSERT_TRUE(pn.IsSweepRunning());
  EXPECT_EQ(CommandError("INIT:PN:IMM"), -213);
  EXPECT_EQ(pn.GetTrigSys().GetCurrentState(), pn.GetTrigSys().GetRunState());
  EXPECT_TRUE(pn.IsSweepRunning()) << "not restarted";
  EXPECT_FALSE(pn.GetTrigSys().GetChannel(0).m_bContinuous);
  EXPECT_EQ(CommandError("ABOR"), 0);
  EXPECT_FALSE(pn.IsSweepRunning());
}

TEST_F(MeasRootsTest, RestartPausesAndResumesWithoutMarkingTheDataStale) {
  ASSERT_TRUE(Instr("PN1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  EXPECT_EQ(CommandError("INIT:PN1:restart"), 0);
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}));
  EXPECT_FALSE(Instr("PN1").GetSweepFlag());
  EXPECT_TRUE(Query<bool>("INIT:PN:CONT"));
  EXPECT_EQ(CommandError("INIT:contoff"), 0);
  for (const char* path : {"INIT:PN:CONT", "INIT:SP:CONT", "INIT:FP:CONT", "INIT:TR:CONT", "INIT:AM:CONT"})
    EXPECT_FALSE(Query<bool>(path)) << path;
}

TEST_F(MeasRootsTest, OnlyTheActiveInstrumentTakesASoftwareTriggerWhileItWaits) {
  Instr("PN1").SetTriggerSource(BrellInstr::kTrigSourceBus);
  EXPECT_EQ(CommandError("TRIG:PN:immediate"), -211) << "not waiting";
  ASSERT_EQ(CommandError("INIT:PN:IMM"), 0);
  EXPECT_EQ(CommandError("TRIG:SP:immediate"), -211) << "SP is not active";
  EXPECT_EQ(CommandError("TRIG:PN:immediate"), 0);
  EXPECT_EQ(Instr("PN1").GetTrigSys().GetCurrentState(), Instr("PN1").GetTrigSys().GetRunState());
  EXPECT_EQ(CommandError("ABOR"), 0);
}

TEST_F(MeasRootsTest, TheTriggerSourceIsTheInstrumentsAndInternalTriggersItself) {
  EXPECT_EQ(CommandError("TRIG:SP:SOUR", ScpiEnum("MAN")), 0);
  EXPECT_EQ(Instr("SP1").GetTriggerSource(), BrellInstr::kTrigSourceManual);
  EXPECT_FALSE(Instr("SP1").GetTrigSys().GetContinuous());
  EXPECT_EQ(Query<ScpiEnum>("TRIG:SP:SOUR").str(), "MANual");
  Instr("SP1").SetTriggerSource(BrellInstr::kTrigSourceBus);
  EXPECT_EQ(Query<ScpiEnum>("TRIG:SP:SOUR").str(), "BUS") << "read back from the instrument";
  EXPECT_EQ(CommandError("TRIG:SP:SOUR", ScpiEnum("INT")), 0);
  EXPECT_TRUE(Instr("SP1").GetTrigSys().GetContinuous());
}

TEST_F(MeasRootsTest, ChoosingTheMeasurementHoldsTheOldInstrument) {
  EXPECT_EQ(CommandError("TRIG:MODE", ScpiEnum("AM1")), 0);
  EXPECT_EQ(meas_.GetActiveInstr(), &Instr("AM1"));
  EXPECT_GT(Instr("PN1").GetTrigSys().GetHoldCount(), 0);
  EXPECT_EQ(Instr("AM1").GetTrigSys().GetHoldCount(), 0);
  EXPECT_EQ(Query<ScpiEnum>("TRIG:MODE").str(), "AM1");
  EXPECT_EQ(CommandError("TRIG:MODE", ScpiEnum("USER1")), -224) << "USER is never measured";
}

TEST_F(MeasRootsTest, AnOutputPolarityTheOutputRefusesIsAnErrorNotASilentOldValue) {
  EXPECT_EQ(CommandError("TRIG:OUTP:POL", ScpiEnum("NEG")), -200);
  EXPECT_EQ(Query<ScpiEnum>("TRIG:OUTP:POL").str(), "POSitive");
  EXPECT_EQ(CommandError("TRIG:OUTP:SEL", ScpiEnum("IND")), 0);
  EXPECT_EQ(registry_.GetTrigOutput()->GetSelect(), 1);
  EXPECT_EQ(CommandError("TRIG:OUTP:STAT", true), 0);
  EXPECT_TRUE(registry_.GetTrigOutput()->GetState());
}

TEST_F(MeasRootsTest, TheExternalSlopeGoesToTheTriggerInputAndIsAnsweredAsSet) {
  ASSERT_EQ(CommandError("TRIG:EXT:SLOP", ScpiEnum("POS")), 0);
  ASSERT_EQ(CommandError("TRIG:EXT:SLOP", ScpiEnum("NEG")), 0);
  EXPECT_EQ(host_.slopes, (std::vector<bool>{true, false}));
  EXPECT_EQ(Query<ScpiEnum>("TRIG:EXT:SLOP").str(), "NEGative");
}

// ---- the instr links and the shared settings -------------------------------------------------

// The link reaches the node of the instrument shown in the active window
// at every use; USER's node is empty.
TEST_F(MeasRootsTest, TheInstrLinkFollowsTheShownInstrument) {
  const ScpiItem* pnStart = FindScpiNodeByPath("SENS:PN1:FREQ:STAR");
  ASSERT_NE(pnStart, nullptr);
  EXPECT_EQ(FindScpiNodeByPath("SENS:instr:FREQ:STAR"), pnStart);
  EXPECT_EQ(FindScpiNodeByPath("SENS:PN:FREQ:STAR"), pnStart) << "the bare mode name";
  EXPECT_EQ(FindScpiNodeByPath("SENS:PN2"), nullptr);
  EXPECT_EQ(FindScpiNodeByPath("INIT:instr:CONT"), FindScpiNodeByPath("INIT:PN1:CONT"));
  ASSERT_TRUE(meas_.SetActiveInstr("SP1"));
  EXPECT_EQ(FindScpiNodeByPath("TRIG:instr:SOUR"), FindScpiNodeByPath("TRIG:SP1:SOUR"));
  EXPECT_EQ(FindScpiNodeByPath("SENS:instr:FREQ:STAR"), FindScpiNodeByPath("SENS:SP1:FREQ:STAR"));
  EXPECT_NE(FindScpiNodeByPath("SENS:instr:FREQ:STAR"), pnStart);
  ASSERT_TRUE(meas_.SetActiveInstr("USER1"));
  EXPECT_NE(FindScpiNodeByPath("SENS:instr"), nullptr);
  EXPECT_EQ(FindScpiNodeByPath("SENS:instr:AVER"), nullptr);
  EXPECT_EQ(FindScpiNodeByPath("TRIG:instr:SOUR"), nullptr);
}

TEST_F(MeasRootsTest, TheReferenceStateIsTheStatusLines) {
  struct Row {
    int state;
    const char* answer;
  };
  for (const Row& row : {Row{1, "EXTernal"}, Row{2, "UNLock"}, Row{0, "INTernal"}}) {
    BrellEvent::SetExtRef2State(row.state);
    EXPECT_EQ(Query<ScpiEnum>("SENS:ROSC:SOUR").str(), row.answer) << row.state;
  }
}

// Averaging through the trigger system is set on every instrument; the
// query reads the first one, FP.
TEST_F(MeasRootsTest, AveragingTriggersAreEveryInstrumentsAndTheCountReachesTheTriggerSystem) {
  ASSERT_EQ(CommandError("TRIG:AVER", true), 0);
  for (CInstrBase* instr : meas_.GetInstrList()) EXPECT_TRUE(instr->GetAverageTrigger()) << instr->GetInstrName();
  Instr("FP1").SetAverageTrigger(false);
  EXPECT_FALSE(Query<bool>("TRIG:AVER"));
  ASSERT_EQ(CommandError("SENS:PN:AVER:COUN", 2000L), 0);
  EXPECT_EQ(Query<long>("SENS:PN:AVER:COUN"), 999) << "clipped";
  EXPECT_EQ(Instr("PN1").GetTrigSys().GetAverageCount(), 999);
  ASSERT_EQ(CommandError("TRIG:AVER", false), 0);
}

TEST_F(MeasRootsTest, ContinuousOffStopsTheSweepButContoffLetsItFinish) {
  CTrigSys& pn = Instr("PN1").GetTrigSys();
  ASSERT_EQ(CommandError("INIT:PN:CONT", true), 0);
  EXPECT_FALSE(pn.IsIdle());
  ASSERT_EQ(CommandError("INIT:PN:CONT", false), 0);
  EXPECT_TRUE(pn.IsIdle());
  ASSERT_EQ(CommandError("INIT:PN:CONT", true), 0);
  pn.SetContinuous(true);  // the internal source: the sweep starts at once
  ASSERT_EQ(pn.GetCurrentState(), pn.GetRunState());
  ASSERT_EQ(CommandError("INIT:contoff"), 0);
  EXPECT_EQ(pn.GetCurrentState(), pn.GetRunState()) << "the running sweep is not aborted";
  EXPECT_FALSE(Query<bool>("INIT:PN:CONT"));
  EXPECT_EQ(CommandError("ABOR"), 0);
}

// The keys the program's own focus window receives.
std::vector<std::pair<UINT, WPARAM>> g_keys;
LRESULT KeyRecorderProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_KEYDOWN || msg == WM_KEYUP) g_keys.emplace_back(msg, w);
  return DefWindowProc(hwnd, msg, w, l);
}

TEST_F(MeasRootsTest, TheTesterModeClosesTheEntryAndEscapesInsideTheProgram) {
  WNDCLASS wc{};
  wc.lpfnWndProc = KeyRecorderProc;
  wc.lpszClassName = "MeasKeyRecorder";
  RegisterClass(&wc);
  HWND focus = CreateWindowEx(0, "MeasKeyRecorder", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetFocus(focus);
  g_keys.clear();
  auto pump = [] {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  };
  ASSERT_EQ(CommandError("TRIG:FP:MODE", ScpiEnum("TEST")), 0);
  pump();
  EXPECT_TRUE(Instr("FP1").IsTesterMode());
  EXPECT_EQ(host_.entryClosings, 1);
  EXPECT_EQ(g_keys, (std::vector<std::pair<UINT, WPARAM>>{{WM_KEYDOWN, VK_ESCAPE}, {WM_KEYUP, VK_ESCAPE}}));
  EXPECT_EQ(Query<ScpiEnum>("TRIG:FP:MODE").str(), "TESTer");
  g_keys.clear();
  ASSERT_EQ(CommandError("TRIG:FP:MODE", ScpiEnum("ANAL")), 0);
  pump();
  EXPECT_FALSE(Instr("FP1").IsTesterMode());
  EXPECT_EQ(host_.entryClosings, 1);
  EXPECT_TRUE(g_keys.empty());
  DestroyWindow(focus);
}

// ---- SOURce --------------------------------------------------------------------------------------

TEST_F(MeasRootsTest, ALevelOutsideTheLimitsIsKeptDrivenAtTheLimitAndWarned) {
  IMeasCtrl* ctrl = nullptr;
  EXPECT_EQ(GetMeasCtrl(&ctrl), S_OK);
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:LIM:HIGH", 5.0), 0);
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:LEV:AMPL", 10.0), 0) << "a warning, not an error";
  EXPECT_DOUBLE_EQ(Query<double>("SOUR:VOLT:CONT:LEV:AMPL"), 10.0);
  bool on = true;
  double volts = 0;
  EXPECT_EQ(ctrl->GetDcControlOutput(&on, &volts), S_OK);
  EXPECT_DOUBLE_EQ(volts, 5.0);
  EXPECT_TRUE(instrtest::PumpUntil([] {
    return instrtest::StatusLine().find("DC control out of limit") != std::string::npos;
  })) << instrtest::StatusLine();
}

TEST_F(MeasRootsTest, AHighLimitBelowTheLowLimitPullsItDown) {
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:LIM:HIGH", -20.0), 0);
  EXPECT_DOUBLE_EQ(Query<double>("SOUR:VOLT:CONT:LIM:HIGH"), -15.0) << "clipped";
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:LIM:LOW", 5.0), 0);
  EXPECT_DOUBLE_EQ(Query<double>("SOUR:VOLT:CONT:LIM:HIGH"), 5.0) << "pushed up by the low limit";
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:LIM:HIGH", 2.0), 0);
  EXPECT_DOUBLE_EQ(Query<double>("SOUR:VOLT:CONT:LIM:LOW"), 2.0);
}

// The level pauses the measuring instrument, except FP, whose own sweep
// drives the outputs.
TEST_F(MeasRootsTest, TheOutputStatePausesEveryMeasurementButFp) {
  ASSERT_TRUE(Instr("PN1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SOUR:VOLT:POW:LEV:STAT", true), 0);
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}));
  ASSERT_TRUE(meas_.SetActiveInstr("FP1"));
  ASSERT_TRUE(Instr("FP1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SOUR:VOLT:POW:LEV:STAT", false), 0);
  EXPECT_TRUE(LogStartingWith("exttrig").empty());
  EXPECT_FALSE(meas_.GlobalParam().GetSourceVoltageState(1));
}

TEST_F(MeasRootsTest, SwitchingTheDriftCorrectionOnMeasuresItOnce) {
  ASSERT_FALSE(meas_.GlobalParam().IsControlVoltageCorrectionMeasured());
  EXPECT_FALSE(Query<bool>("SOUR:VOLT:CONT:CORR:measured"));
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:CORR:STAT", true), 0);
  EXPECT_TRUE(Query<bool>("SOUR:VOLT:CONT:CORR:measured"));
  EXPECT_TRUE(Query<bool>("SOUR:VOLT:CONT:CORR:STAT"));
}

// ---- SENSe ------------------------------------------------------------------------------------------

TEST_F(MeasRootsTest, ClearingAveragesWhileAveragingIsOffPausesNothing) {
  ASSERT_TRUE(Instr("PN1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  EXPECT_EQ(CommandError("SENS:PN:AVER:CLE"), 0);
  EXPECT_TRUE(instrtest::Log().empty());
}

TEST_F(MeasRootsTest, AnUpDownConverterSettingWhileItIsOffPausesNothing) {
  ASSERT_TRUE(Instr("PN1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SENS:UDC:LO", 5e9), 0);
  EXPECT_TRUE(instrtest::Log().empty());
  for (CInstrBase* instr : meas_.GetInstrList()) EXPECT_DOUBLE_EQ(instr->GetUdcLo(), 5e9) << instr->GetInstrName();
  ASSERT_EQ(CommandError("SENS:UDC:STAT", true), 0);
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SENS:UDC:LO", 4e9), 0);
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}));
  ASSERT_EQ(CommandError("SENS:UDC:STAT", false), 0);
}

// ---- after the phase-noise instrument and the AFC -----------------------------------------

// The band leaf speaks the input's bands: the analyzer's own four, or the
// downconverter's two while its input is in use.
TEST_F(MeasRootsTest, ThePhaseNoiseBandFollowsTheInputInUse) {
  IMeasCtrl& ctrl = BrellScpiMeas::MeasCtrl();
  ASSERT_EQ(CommandError("SENS:PN:FBAN", ScpiEnum("BAND6")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SENS:PN:FBAN").str(), "BAND4");
  ASSERT_EQ(CommandError("SENS:PN:FBAN", ScpiEnum("BAND2")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SENS:PN:FBAN").str(), "BAND2");
  EXPECT_EQ(ctrl.SetDconvState(true), S_OK);
  EXPECT_EQ(ctrl.SetDconvInput(1), S_OK);
  EXPECT_EQ(ctrl.SetDconvMExternal(0), S_OK);
  ASSERT_EQ(CommandError("SENS:PN:FBAN", ScpiEnum("BAND2")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SENS:PN:FBAN").str(), "BAND5");
  ASSERT_EQ(CommandError("SENS:PN:FBAN", ScpiEnum("BAND6")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SENS:PN:FBAN").str(), "BAND6");
  // The AFC band of the downconverter's input.
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:AFC:FBAN", ScpiEnum("LOW")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SOUR:VOLT:CONT:AFC:FBAN").str(), "BAND3");
  EXPECT_EQ(ctrl.SetDconvState(false), S_OK);
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:AFC:FBAN", ScpiEnum("BAND4")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SOUR:VOLT:CONT:AFC:FBAN").str(), "HIGH");
}

// A stored AFC setting given again pauses nothing; a new one pauses the
// measuring instrument while the control output and the AFC are on.
TEST_F(MeasRootsTest, AnAfcSettingPausesOnlyWhenItChangesWhatTheAfcUses) {
  ASSERT_TRUE(Instr("PN1").GetTrigSys().SetChannelContinuous(true, 0));
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:AFC:TARG", 2e9), 0);
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:LEV:STAT", true), 0);
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:AFC:STAT", true), 0);
  struct Row {
    const char* path;
    double value;
    bool pauses;
  };
  for (const Row& row : {Row{"SOUR:VOLT:CONT:AFC:TARG", 2e9, false}, Row{"SOUR:VOLT:CONT:AFC:TARG", 3e9, true},
                         Row{"SOUR:VOLT:CONT:AFC:TOL", 500, true}, Row{"SOUR:VOLT:CONT:AFC:TOL", 500, false},
                         Row{"SOUR:VOLT:CONT:AFC:INP:LEV:MAX", 0, true}}) {
    instrtest::Log().clear();
    ASSERT_EQ(CommandError(row.path, row.value), 0) << row.path;
    EXPECT_EQ(LogStartingWith("exttrig").size(), row.pauses ? 2u : 0u) << row.path << " " << row.value;
  }
  // With the control output off nothing the AFC does pauses.
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:LEV:STAT", false), 0);
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:AFC:TOL", 800.0), 0);
  ASSERT_EQ(CommandError("SOUR:VOLT:CONT:AFC:STAT", false), 0);
  EXPECT_TRUE(LogStartingWith("exttrig").empty());
}

TEST_F(MeasRootsTest, ASensitivityInsideTheDeadBandMovesOutOfIt) {
  struct Row {
    double set;
    double stored;
  };
  for (const Row& row : {Row{50, 100}, Row{-0.5, -100}, Row{0, 100}, Row{-250, -250}, Row{6e9, 5e9}}) {
    ASSERT_EQ(CommandError("SOUR:VOLT:CONT:AFC:SENS", row.set), 0);
    EXPECT_DOUBLE_EQ(meas_.GlobalParam().Afc().GetSensitivity(), row.stored) << row.set;
    EXPECT_DOUBLE_EQ(Query<double>("SOUR:VOLT:CONT:AFC:SENS"), row.stored) << row.set;
  }
}

TEST_F(MeasRootsTest, AnAfcRunThatFailsIsError120AndTheMeasurementGoesOn) {
  ASSERT_TRUE(Instr("PN1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  // The control output is off: the run cannot tune.
  EXPECT_EQ(CommandError("SOUR:VOLT:CONT:AFC:IMM"), 120);
  EXPECT_TRUE(Instr("PN1").GetTrigSys().GetChannel(0).m_bContinuous);
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}));
}

// ---- the other modes' set-up --------------------------------------------------------------

// SPAN, REFerence and the narrow target and range put the axis's reference
// point back at the offset last set; the nested sets run inside the outer
// change, so a running measurement restarts once.
TEST_F(MeasRootsTest, TheTimeAxisKeepsItsReferencePointAtTheOffset) {
  ASSERT_TRUE(meas_.SetActiveInstr("TR1"));
  auto& tr = dynamic_cast<CInstrTR&>(Instr("TR1"));
  ASSERT_TRUE(tr.GetTrigSys().SetChannelContinuous(true, 0));
  struct Row {
    const char* reference;
    double (CInstrBase::*point)(int);
  };
  for (const Row& row : {Row{"LEFT", &CInstrBase::GetStart}, Row{"CENTer", &CInstrBase::GetCenter},
                         Row{"RIGHt", &CInstrBase::GetStop}}) {
    SCOPED_TRACE(row.reference);
    ASSERT_EQ(CommandError("SENS:TR:NARR:TIME:REF", ScpiEnum(row.reference)), 0);
    ASSERT_EQ(CommandError("SENS:TR:NARR:TIME:OFFS", 0.2), 0);
    ASSERT_EQ(CommandError("SENS:TR:NARR:TIME:ends", true), 0);
    instrtest::Log().clear();
    ASSERT_EQ(CommandError("SENS:TR:NARR:TIME:SPAN", 1.0), 0);
    EXPECT_DOUBLE_EQ(tr.GetSpan(1), 1.0);
    EXPECT_NEAR((tr.*row.point)(1), 0.2, 1e-9);
    EXPECT_FALSE(Query<bool>("SENS:TR:NARR:TIME:ends"));
    EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}))
        << "one pause for the span and the offset set inside it";
    EXPECT_NEAR(Query<double>("SENS:TR:NARR:TIME:OFFS"), 0.2, 1e-9);
    EXPECT_NEAR(Query<double>("SENS:TR:NARR:TIME:offset_"), 0.2, 1e-9);
    // A new range rescales the axis; the point stays at the offset, as
    // near as the range's time grid allows.
    ASSERT_EQ(CommandError("SENS:TR:NARR:FREQ:RANG", ScpiEnum("R3K")), 0);
    EXPECT_NEAR((tr.*row.point)(1), 0.2, 1e-4);
    ASSERT_EQ(CommandError("SENS:TR:NARR:FREQ:RANG", ScpiEnum("R25_6")), 0);
  }
  // The wide axis is the other sub-mode's.
  ASSERT_EQ(CommandError("SENS:TR:WIDE:TIME:REF", ScpiEnum("LEFT")), 0);
  ASSERT_EQ(CommandError("SENS:TR:WIDE:TIME:OFFS", 0.5), 0);
  EXPECT_NEAR(tr.GetStart(0), 0.5, 1e-8);
  EXPECT_NEAR(tr.GetStop(1), 0.2, 1e-4) << "the narrow axis unchanged";
}

// A video or timing setting pauses only while its trigger source is the
// one in use; otherwise it is kept for later.
TEST_F(MeasRootsTest, ATransientTriggerSettingPausesOnlyWhileItsSourceIsInUse) {
  ASSERT_TRUE(meas_.SetActiveInstr("TR1"));
  auto& tr = dynamic_cast<CInstrTR&>(Instr("TR1"));
  ASSERT_TRUE(tr.GetTrigSys().SetChannelContinuous(true, 0));
  ASSERT_EQ(tr.GetTriggerSource(), BrellInstr::kTrigSourceExternal);
  // An edge mode keeps the centre as given (a window mode snaps it).
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("TRIG:TR:NARR:VID:MODE", ScpiEnum("POSitive")), 0);
  EXPECT_TRUE(LogStartingWith("exttrig").empty());
  struct Row {
    const char* path;
    double value;
    bool pauses;
  };
  for (const Row& row : {Row{"TRIG:TR:NARR:VID:FREQ:CENT", 1.0005e9, false}, Row{"TRIG:TR:WIDE:VID:FREQ:WIDT", 1e8, false},
                         Row{"TRIG:TR:NARR:VID:THR", -150, false}, Row{"TRIG:TR:ETTA", 2e-6, true}}) {
    instrtest::Log().clear();
    ASSERT_EQ(CommandError(row.path, row.value), 0) << row.path;
    EXPECT_EQ(LogStartingWith("exttrig").size(), row.pauses ? 2u : 0u) << row.path;
  }
  EXPECT_DOUBLE_EQ(tr.GetNarrowVideoCenter(), 1.0005e9) << "kept for later";
  EXPECT_DOUBLE_EQ(tr.GetNarrowVideoThreshold(), -100);
  EXPECT_DOUBLE_EQ(tr.GetExtTriggerTiming(), 1e-6);
  EXPECT_EQ(Query<ScpiEnum>("TRIG:TR:NARR:VID:MODE").str(), "POSitive");
}

// Manual and bus make the transient trigger system wait for a trigger
// command; every other source triggers itself.
TEST_F(MeasRootsTest, TheTransientSourceDecidesWhetherItTriggersItself) {
  ASSERT_TRUE(meas_.SetActiveInstr("TR1"));
  auto& tr = dynamic_cast<CInstrTR&>(Instr("TR1"));
  struct Row {
    const char* source;
    int code;
    bool selfTriggered;
  };
  for (const Row& row : {Row{"MANual", BrellInstr::kTrigSourceManual, false}, Row{"EXTernal", 1, true},
                         Row{"BUS", BrellInstr::kTrigSourceBus, false}, Row{"NVIDeo", 4, true},
                         Row{"WVIDeo", 5, true}, Row{"INTernal", 2, true}}) {
    ASSERT_EQ(CommandError("TRIG:TR:SOUR", ScpiEnum(row.source)), 0) << row.source;
    EXPECT_EQ(tr.GetTriggerSource(), row.code) << row.source;
    EXPECT_EQ(tr.GetTrigSys().GetContinuous(), row.selfTriggered) << row.source;
    EXPECT_EQ(Query<ScpiEnum>("TRIG:TR:SOUR").str(), row.source);
  }
}

// A setting of the voltage that is not swept is kept without pausing FP;
// the swept one's pauses it. The annotation follows the form entered.
TEST_F(MeasRootsTest, OnlyTheSweptVoltagePausesTheFpMeasurement) {
  ASSERT_TRUE(meas_.SetActiveInstr("FP1"));
  auto& fp = dynamic_cast<CInstrFP&>(Instr("FP1"));
  ASSERT_TRUE(fp.GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SOUR:FP:VOLT:POW:STAR", 5.0), 0);
  EXPECT_TRUE(LogStartingWith("exttrig").empty());
  EXPECT_DOUBLE_EQ(fp.GetPowerVoltageStimulus().GetStart(), 5.0);
  ASSERT_EQ(CommandError("SOUR:FP:VOLT:CONT:STAR", 5.0), 0);
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}));
  ASSERT_EQ(CommandError("SOUR:FP:VOLT:CONT:CENT", 1.0), 0);
  EXPECT_FALSE(Query<bool>("SOUR:FP:VOLT:CONT:ends"));
  EXPECT_FALSE(fp.IsStartStopAnnotation());
  ASSERT_EQ(CommandError("SOUR:FP:VOLT:CONT:STOP", 2.0), 0);
  EXPECT_TRUE(Query<bool>("SOUR:FP:VOLT:CONT:ends"));
  // stim stands for the swept voltage.
  EXPECT_DOUBLE_EQ(Query<double>("SOUR:FP:stim:STOP"), 2.0);
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SOUR:FP:SWE:PAR", ScpiEnum("POWer")), 0);
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}));
  EXPECT_DOUBLE_EQ(Query<double>("SOUR:FP:stim:STAR"), 5.0);
  // With the FP measurement idle the sweep parameter pauses nothing.
  ASSERT_EQ(CommandError("INIT:FP:CONT", false), 0);
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SOUR:FP:SWE:PAR", ScpiEnum("CONTrol")), 0);
  EXPECT_TRUE(LogStartingWith("exttrig").empty());
}

// The point counts are the array leaves' size variables; the "_x3" names
// stand for three values per point.
TEST_F(MeasRootsTest, ThePointCountsSizeTheTraceArrays) {
  struct Row {
    const char* name;
    const char* instr;
    int selector;
    int factor;
  };
  for (const Row& row : {Row{"SENS_TR1_NARR_SWE_POIN", "TR1", 1, 1}, Row{"SENS_TR1_NARR_SWE_POIN_x3", "TR1", 1, 3},
                         Row{"SENS_TR1_WIDE_SWE_POIN", "TR1", 0, 1}, Row{"SOUR_FP1_SWE_POIN", "FP1", -1, 1},
                         Row{"SOUR_FP1_SWE_POIN_x3", "FP1", -1, 3}, Row{"SENS_SP1_SWE_POIN", "SP1", -1, 1},
                         Row{"SENS_AM1_SWE_POIN", "AM1", -1, 1}, Row{"SENS_BB1_SWE_POIN", "BB1", -1, 1}}) {
    EXPECT_DOUBLE_EQ(GetScpiVarValue(row.name, "CUR"), row.factor * Instr(row.instr).GetPoints(row.selector))
        << row.name;
  }
  ASSERT_EQ(CommandError("SOUR:FP:SWE:POIN", 51L), 0);
  EXPECT_DOUBLE_EQ(GetScpiVarValue("SOUR_FP1_SWE_POIN_x3", "CUR"), 153);
}

// Switching the downconverter in with the direct input moves the band code
// 0 -> 1 and the instruments re-derive their input path (FP falls back to
// its high band); the same value again re-derives nothing.
TEST_F(MeasRootsTest, ADownconverterChangeThatMovesTheBandReDerivesTheInstruments) {
  IMeasCtrl& ctrl = BrellScpiMeas::MeasCtrl();
  ASSERT_EQ(CommandError("SENS:DCON:INP", ScpiEnum("DIRect")), 0);
  EXPECT_EQ(Query<long>("SENS:DCON:config"), 0) << "not in use: no band change";
  ASSERT_EQ(CommandError("SENS:FP:FBAN", ScpiEnum("LOW")), 0);
  ASSERT_EQ(CommandError("SENS:DCON:STAT", true), 0);
  EXPECT_EQ(Query<long>("SENS:DCON:config"), 1);
  EXPECT_EQ(Query<ScpiEnum>("SENS:FP:FBAN").str(), "HIGH") << "re-derived";
  ASSERT_EQ(CommandError("SENS:FP:FBAN", ScpiEnum("LOW")), 0);
  ASSERT_EQ(CommandError("SENS:DCON:STAT", true), 0);
  EXPECT_EQ(Query<ScpiEnum>("SENS:FP:FBAN").str(), "LOW") << "the same value re-derives nothing";
  ASSERT_EQ(CommandError("SENS:DCON:INP", ScpiEnum("DCONverter")), 0);
  EXPECT_EQ(Query<long>("SENS:DCON:config"), 2);
  // On the downconverter's input the bands are its two.
  ASSERT_EQ(CommandError("SENS:AM:FBAN", ScpiEnum("BAND2")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SENS:AM:FBAN").str(), "BAND5");
  ASSERT_EQ(CommandError("SENS:SP:CARR:FBAN", ScpiEnum("BAND4")), 0);
  EXPECT_EQ(Query<ScpiEnum>("SENS:SP:CARR:FBAN").str(), "BAND4");
  // A mixer code without a mnemonic of its own is the mixer in use.
  EXPECT_EQ(ctrl.SetDconvMExternal(3), S_OK);
  EXPECT_EQ(Query<ScpiEnum>("SENS:DCON:MEXT").str(), "ON");
  ASSERT_EQ(CommandError("SENS:DCON:MEXT", ScpiEnum("OFF")), 0);
  int code = -1;
  EXPECT_EQ(ctrl.GetDconvMExternal(&code), S_OK);
  EXPECT_EQ(code, 0);
}

// In the baseband form the stop runs from 0 to the model's top frequency,
// not the RF axis's range.
TEST_F(MeasRootsTest, TheBasebandStopIsClippedToTheBasebandRange) {
  auto& sp = dynamic_cast<CInstrSP&>(Instr("SP1"));
  auto& stop = dynamic_cast<ScpiVar_REAL&>(*FindScpiNodeByPath("SENS:SP:FREQ:STOP"));
  struct Row {
    bool baseband;
    double set;
    double taken;
  };
  for (const Row& row : {Row{true, 1e12, BrellConst::MaxSpFrequency()}, Row{true, -5, 0}, Row{true, 123.4, 123.4},
                         Row{false, 1e12, 337007500000}, Row{false, 5, 10000050}}) {
    sp.SetBaseband(row.baseband);
    ASSERT_EQ(CommandError("SENS:SP:FREQ:STOP", row.set), 0) << row.set;
    EXPECT_DOUBLE_EQ(stop.GetValue(), row.taken) << row.baseband << " " << row.set;
  }
  sp.SetBaseband(false);
}

// The discharge acts only while a baseband measurement is shown.
TEST_F(MeasRootsTest, TheDischargeActsOnlyWhileBasebandIsShown) {
  ASSERT_TRUE(Instr("PN1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SENS:BB:DISC"), 0);
  EXPECT_TRUE(LogStartingWith("exttrig").empty());
  ASSERT_TRUE(meas_.SetActiveInstr("BB1"));
  ASSERT_TRUE(Instr("BB1").GetTrigSys().SetChannelContinuous(true, 0));
  instrtest::Log().clear();
  ASSERT_EQ(CommandError("SENS:BB:DISC"), 0);
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm", "exttrig Arm"}));
}

// Centring on a carrier harmonic: the span moves to n x the carrier found
// and the annotation to centre and span; a target outside the axis (here
// the baseband form) is error 110 and changes nothing.
TEST_F(MeasRootsTest, CentringOnACarrierHarmonicMovesTheSpanOrFailsWithoutAChange) {
  auto& sp = dynamic_cast<CInstrSP&>(Instr("SP1"));
  ASSERT_EQ(CommandError("SENS:SP:FREQ:STAR", 1.9e9), 0);
  ASSERT_TRUE(Query<bool>("SENS:SP:FREQ:ends"));
  ASSERT_EQ(CommandError("SENS:SP:CARR:SET:CENT", 2.0), 0);
  EXPECT_DOUBLE_EQ(sp.GetCenter(-1), 2 * sp.GetMeasuredCarrierFrequency());
  EXPECT_FALSE(Query<bool>("SENS:SP:FREQ:ends"));
  sp.SetBaseband(true);
  ASSERT_EQ(CommandError("SENS:SP:FREQ:STOP", 3e6), 0);
  const double center = sp.GetCenter(-1);
  EXPECT_EQ(CommandError("SENS:SP:CARR:SET:CENT", 3.0), 110);
  EXPECT_DOUBLE_EQ(sp.GetCenter(-1), center);
  EXPECT_TRUE(Query<bool>("SENS:SP:FREQ:ends"));
  sp.SetBaseband(false);
}

// ---- numeric entries of the set-up leaves --------------------------------------------------

// The application's entry control: keeps the numeric entry it was asked to
// open, as the entry window will.
class OpenedEntry final : public ScpiMgr::IEntryCtrl {
 public:
  explicit OpenedEntry(EntryMgr::INumEntryInfo** opened) : opened_(opened) {}
  void OpenNumEntry(EntryMgr::INumEntryInfo* entry) override { *opened_ = entry; }
  void OpenStrEntry(EntryMgr::IStrEntryInfo*) override {}
  void CloseEntry() override {}

 private:
  EntryMgr::INumEntryInfo** opened_;
};

class MeasEntryTest : public MeasRootsTest {
 protected:
  void TearDown() override {
    ScpiEntry::SetEntryCtrl(nullptr);
    MeasRootsTest::TearDown();
  }
  // Opens the entry of a leaf the way a soft key does.
  ScpiMgr::ScpiNumEntry& Open(const char* path) {
    EntryMgr::INumEntryInfo* opened = nullptr;
    ScpiEntry::SetEntryCtrl(std::make_unique<OpenedEntry>(&opened));
    ScpiStream stream = Scpi(path);
    ScpiEntry::OpenEntry(stream);
    EXPECT_NE(opened, nullptr) << path;
    return *static_cast<ScpiMgr::ScpiNumEntry*>(opened);
  }
};

struct EntryRuleCase {
  const char* path;
  double from;
  bool up;
  int speed;  // 0: step keys, else one knob step at that speed
  double to;
  const char* keyRule;
  const char* knobRule;
};

class MeasEntryRuleTest : public MeasEntryTest, public ::testing::WithParamInterface<EntryRuleCase> {};

TEST_P(MeasEntryRuleTest, TheLeafsEntryProposesTheNextValue) {
  const EntryRuleCase& c = GetParam();
  ScpiMgr::ScpiNumEntry& entry = Open(c.path);
  const double got =
      c.speed == 0 ? entry.StepValue(c.from, c.up) : entry.StepValueEx(c.from, c.up, static_cast<unsigned char>(c.speed));
  EXPECT_DOUBLE_EQ(got, c.to) << c.path << " from " << c.from;
  EXPECT_EQ(entry.GetStepName(), c.keyRule) << c.path;
  EXPECT_EQ(entry.GetStepNameEx(), c.knobRule) << c.path;
}

constexpr const char* kGeo = "geometrical proportion";
constexpr const char* kArith = "arithmetical proportion";
constexpr const char* kAver = "SENS:PN:AVER:COUN";
constexpr const char* kSens = "SOUR:VOLT:CONT:AFC:SENS";
constexpr const char* kMaxIn = "SOUR:VOLT:CONT:AFC:INP:LEV:MAX";

INSTANTIATE_TEST_SUITE_P(
    Leaves, MeasEntryRuleTest,
    ::testing::Values(EntryRuleCase{kAver, 16, true, 0, 32, kGeo, kArith},
                      EntryRuleCase{kAver, 16, false, 0, 8, kGeo, kArith},
                      EntryRuleCase{kAver, 16, true, 5, 17, kGeo, kArith},
                      EntryRuleCase{kAver, 16, false, 1, 15, kGeo, kArith},
                      EntryRuleCase{"SENS:PN:CORR:COUN", 3, true, 0, 6, kGeo, kArith},
                      EntryRuleCase{"SENS:PN:IFG", 20, true, 0, 30, kArith, kArith},
                      EntryRuleCase{"SENS:PN:IFG", 20, false, 2, 10, kArith, kArith},
                      EntryRuleCase{kMaxIn, 0, true, 0, 10, kArith, kArith},
                      EntryRuleCase{kMaxIn, 0, false, 5, -1, kArith, kArith},
                      // The sensitivity jumps the dead band, and steps like any real leaf elsewhere.
                      EntryRuleCase{kSens, 100, false, 0, -100, "1-2-5 step", "proportinal step"},
                      EntryRuleCase{kSens, -100, true, 0, 100, "1-2-5 step", "proportinal step"},
                      EntryRuleCase{kSens, 100, false, 5, -100, "1-2-5 step", "proportinal step"},
                      EntryRuleCase{kSens, -100, true, 1, 100, "1-2-5 step", "proportinal step"},
                      EntryRuleCase{kSens, 100, true, 0, 200, "1-2-5 step", "proportinal step"},
                      EntryRuleCase{kSens, -100, false, 0, -200, "1-2-5 step", "proportinal step"},
                      EntryRuleCase{kSens, 1e6, true, 0, 2e6, "1-2-5 step", "proportinal step"},
                      EntryRuleCase{kSens, 1.23e6, true, 2, 1.24e6, "1-2-5 step", "proportinal step"}),
    torva::test::RowName());

TEST(GeometricalEntryTest, KeysAndKnobMultiplyOrDivide) {
  GeometricalEntry entry(4);
  struct Row {
    double from;
    bool up;
    int speed;
    double to;
  };
  for (const Row& r : {Row{25000, true, 0, 100000}, Row{25000, false, 0, 6250}, Row{25000, true, 5, 100000},
                       Row{25000, false, 1, 6250}}) {
    const double got =
        r.speed == 0 ? entry.StepValue(r.from, r.up) : entry.StepValueEx(r.from, r.up, static_cast<unsigned char>(r.speed));
    EXPECT_DOUBLE_EQ(got, r.to) << r.from << (r.up ? " up" : " down") << " speed " << r.speed;
  }
  EXPECT_EQ(entry.GetStepName(), kGeo);
  EXPECT_EQ(entry.GetStepNameEx(), kGeo);
}

// The step keys walk the averaging count up through the leaf, which clips
// it at its maximum; the instrument follows every step.
TEST_F(MeasEntryTest, StepKeysDoubleTheAveragingCountUntilTheLeafsMaximum) {
  ASSERT_EQ(CommandError(kAver, 16L), 0);
  ScpiMgr::ScpiNumEntry& entry = Open(kAver);
  std::vector<double> shown;
  for (int i = 0; i < 7; ++i) {
    entry.SetValue(entry.StepValue(entry.GetValue(), true));
    shown.push_back(entry.GetValue());
  }
  EXPECT_EQ(shown, (std::vector<double>{32, 64, 128, 256, 512, 999, 999}));
  EXPECT_EQ(Instr("PN1").GetAveragingCount(), 999);
  // Three knob detents: six steps of one.
  entry.SetValue(EntryMgr::SpinValue(entry, entry.GetValue(), false, 3));
  EXPECT_EQ(Query<long>(kAver), 993);
}

TEST_F(MeasEntryTest, TheSensitivityEntryCrossesTheDeadBandInOneStep) {
  ASSERT_EQ(CommandError(kSens, 100.0), 0);
  ScpiMgr::ScpiNumEntry& entry = Open(kSens);
  entry.SetValue(entry.StepValue(entry.GetValue(), false));
  EXPECT_DOUBLE_EQ(meas_.GlobalParam().Afc().GetSensitivity(), -100);
  entry.SetValue(EntryMgr::SpinValue(entry, entry.GetValue(), true, 1));
  EXPECT_DOUBLE_EQ(meas_.GlobalParam().Afc().GetSensitivity(), 100);
  EXPECT_DOUBLE_EQ(entry.GetValue(), 100);
}

// ---- entries of the other modes' set-up ------------------------------------------------------

constexpr const char* k125 = "1-2-5 step";

INSTANTIATE_TEST_SUITE_P(
    ModeLeaves, MeasEntryRuleTest,
    ::testing::Values(
        // The narrow span goes 1-2-5 on the keys and, outside the advanced
        // set-up, on the knob too; the wide one's knob steps as its keys.
        EntryRuleCase{"SENS:TR:NARR:TIME:SPAN", 0.1, true, 0, 0.2, k125, k125},
        EntryRuleCase{"SENS:TR:NARR:TIME:SPAN", 0.2, false, 0, 0.1, k125, k125},
        EntryRuleCase{"SENS:TR:NARR:TIME:SPAN", 0.1, true, 1, 0.2, k125, k125},
        EntryRuleCase{"SENS:TR:WIDE:TIME:SPAN", 0.5, true, 2, 1.0, k125, k125},
        EntryRuleCase{"SENS:TR:NARR:TIME:OFFS", 0.2, true, 1, 0.5, k125, "proportinal step"},
        EntryRuleCase{"TRIG:TR:NARR:VID:THR", -20, true, 0, -10, kArith, kArith},
        EntryRuleCase{"TRIG:TR:NARR:VID:THR", -20, false, 1, -21, kArith, kArith},
        EntryRuleCase{"SENS:TR:POW:INP:LEV:MAX", 0, true, 0, 10, kArith, kArith},
        EntryRuleCase{"SENS:FP:POW:INP:LEV:MAX", 0, false, 1, -1, kArith, kArith},
        EntryRuleCase{"SENS:SP:BAND:RES", 25000, true, 0, 100000, kGeo, kGeo},
        EntryRuleCase{"SENS:SP:POW:RLEV", 5, false, 1, 0, kArith, kArith},
        EntryRuleCase{"SENS:BB:IFG", 20, true, 0, 30, kArith, kArith},
        EntryRuleCase{"SENS:AM:AVER:COUN", 16, true, 0, 32, kGeo, kArith},
        EntryRuleCase{"SENS:DCON:MAN:LO1:FREQ", 3e9, true, 0, 3.5e9, kArith, kArith},
        EntryRuleCase{"SENS:DCON:MAN:LO2:FREQ", 3e9, true, 1, 3.05e9, kArith, kArith},
        EntryRuleCase{"SENS:DCON:MAN:LO1:LEV", 10, true, 0, 12, kArith, kArith},
        EntryRuleCase{"SENS:DCON:MAN:IFG2", 10, false, 0, 5, kArith, kArith},
        EntryRuleCase{"SOUR:FP:VOLT:CONT:CENT", 1, true, 0, 1.1, kArith, kArith},
        EntryRuleCase{"SOUR:FP:VOLT:CONT:SPAN", 1, true, 1, 1.0002, kArith, kArith},
        EntryRuleCase{"SOUR:FP:VOLT:POW:CENT", 1, false, 1, 0.999, kArith, kArith},
        // The points' coarse steps walk a list; the knob counts.
        EntryRuleCase{"SOUR:FP:SWE:POIN", 201, true, 0, 401, "NOP step", "NOP spin"},
        EntryRuleCase{"SOUR:FP:SWE:POIN", 201, false, 0, 101, "NOP step", "NOP spin"},
        EntryRuleCase{"SOUR:FP:SWE:POIN", 150, true, 0, 201, "NOP step", "NOP spin"},
        EntryRuleCase{"SOUR:FP:SWE:POIN", 150, false, 0, 101, "NOP step", "NOP spin"},
        EntryRuleCase{"SOUR:FP:SWE:POIN", 2, false, 0, 1, "NOP step", "NOP spin"},
        EntryRuleCase{"SOUR:FP:SWE:POIN", 201, true, 5, 202, "NOP step", "NOP spin"}), torva::test::RowName());

// In the narrow advanced set-up the span's knob takes the default step of
// a real leaf (its third significant digit); the keys still go 1-2-5.
TEST_F(MeasEntryTest, TheAdvancedSetUpGivesTheSpanKnobTheDefaultStep) {
  ASSERT_EQ(CommandError("SENS:TR:NARR:AMOD", true), 0);
  ScpiMgr::ScpiNumEntry& entry = Open("SENS:TR:NARR:TIME:SPAN");
  EXPECT_DOUBLE_EQ(entry.StepValueEx(0.1, true, 1), 0.101);
  EXPECT_DOUBLE_EQ(entry.StepValue(0.1, true), 0.2);
  ASSERT_EQ(CommandError("SENS:TR:NARR:AMOD", false), 0);
}

// Steps that follow the instrument: the display window's extent, the time
// table's unit and, in a window mode, the video frequency limit.
TEST_F(MeasEntryTest, TransientStepsFollowTheInstrument) {
  auto& tr = dynamic_cast<CInstrTR&>(Instr("TR1"));
  const double extent = tr.GetLastX(1) - tr.GetFirstX(1);
  ASSERT_GT(extent, 0);
  ScpiMgr::ScpiNumEntry& start = Open("SENS:TR:NARR:TIME:DST");
  EXPECT_DOUBLE_EQ(start.StepValue(0, true), extent);
  EXPECT_DOUBLE_EQ(start.StepValueEx(0, true, 1), extent * 0.125);
  EXPECT_DOUBLE_EQ(start.StepValueEx(0, false, 2), -extent * 0.5);
  EXPECT_DOUBLE_EQ(start.StepValueEx(0, true, 5), extent);
  const double u = tr.GetNarrowTimeResolutionLimit();
  ScpiMgr::ScpiNumEntry& resolution = Open("SENS:TR:NARR:TIME:RES");
  EXPECT_NEAR(resolution.StepValue(2 * u, true), 5 * u, 1e-12 * u);
  EXPECT_NEAR(resolution.StepValueEx(123 * u, true, 2), 124 * u, 1e-12 * u);
  ASSERT_EQ(CommandError("TRIG:TR:NARR:VID:MODE", ScpiEnum("IN")), 0);
  ScpiMgr::ScpiNumEntry& center = Open("TRIG:TR:NARR:VID:FREQ:CENT");
  EXPECT_DOUBLE_EQ(center.StepValue(1e9, true), 1e9 + tr.GetVideoFrequencyLimit());
  EXPECT_DOUBLE_EQ(center.StepValueEx(1e9, true, 1), 1e9 + tr.GetVideoFrequencyLimit());
  // Outside a window mode: powers of ten below the narrow range in force.
  ASSERT_EQ(CommandError("TRIG:TR:NARR:VID:MODE", ScpiEnum("POSitive")), 0);
  const double decade = std::pow(10.0, std::floor(std::log10(tr.GetNarrowFrequencyRangeValue())));
  EXPECT_DOUBLE_EQ(center.StepValue(1e9, true), 1e9 + decade / 10) << "the frequency entry's step";
  ScpiMgr::ScpiNumEntry& reference = Open("SENS:TR:NARR:FREQ:PREF");
  EXPECT_DOUBLE_EQ(reference.StepValue(1e9, false), 1e9 - decade / 10);
  EXPECT_DOUBLE_EQ(reference.StepValueEx(1e9, true, 1), 1e9 + decade / 1000);
  EXPECT_DOUBLE_EQ(reference.StepValueEx(1e9, true, 5), 1e9 + decade / 100);
  // The wide window's width R = maximum - minimum.
  const double wideDecade = std::pow(10.0, std::floor(std::log10(tr.GetTableFrequencyLimit())));
  ScpiMgr::ScpiNumEntry& wideCenter = Open("TRIG:TR:WIDE:VID:FREQ:CENT");
  ASSERT_EQ(CommandError("TRIG:TR:WIDE:VID:MODE", ScpiEnum("NEGative")), 0);
  EXPECT_DOUBLE_EQ(wideCenter.StepValueEx(1e9, false, 2), 1e9 - wideDecade / 100);
}

// The wide maximum's entry walks the selectable maxima; past the last it
// takes the default step.
TEST_F(MeasEntryTest, TheWideMaximumWalksTheSelectableMaxima) {
  ScpiMgr::ScpiNumEntry& entry = Open("SENS:TR:WIDE:FREQ:MAX");
  const double current = Query<double>("SENS:TR:WIDE:FREQ:MAX");
  EXPECT_DOUBLE_EQ(entry.StepValue(current, true), Query<double>("SENS:TR:WIDE:FREQ:max_up"));
  EXPECT_DOUBLE_EQ(entry.StepValueEx(current, false, 1), Query<double>("SENS:TR:WIDE:FREQ:max_down"));
  ASSERT_EQ(CommandError("SENS:TR:WIDE:FREQ:MAX", 3.37e11), 0);
  const double top = Query<double>("SENS:TR:WIDE:FREQ:MAX");
  ASSERT_DOUBLE_EQ(Query<double>("SENS:TR:WIDE:FREQ:max_up"), top);
  EXPECT_GT(entry.StepValue(top, true), top) << "the default step of a real leaf";
}

// Entering a target on the panel carries the phase reference and the narrow
// video centre along; the same target set remotely does not.
TEST_F(MeasEntryTest, OnlyThePanelsTargetEntryCarriesTheFollowUpsAlong) {
  ASSERT_EQ(CommandError("TRIG:TR:NARR:VID:MODE", ScpiEnum("POSitive")), 0);
  ASSERT_EQ(CommandError("SENS:TR:NARR:FREQ:TARG", 2e9), 0);
  const double reference = Query<double>("SENS:TR:NARR:FREQ:PREF");
  ASSERT_NE(reference, 2e9);
  ScpiMgr::ScpiNumEntry& entry = Open("SENS:TR:NARR:FREQ:TARG");
  entry.SetValue(3e9);
  const double target = Query<double>("SENS:TR:NARR:FREQ:TARG");
  EXPECT_DOUBLE_EQ(Query<double>("SENS:TR:NARR:FREQ:PREF"), target);
  EXPECT_DOUBLE_EQ(Query<double>("TRIG:TR:NARR:VID:FREQ:CENT"), target);
}

}  // namespace
