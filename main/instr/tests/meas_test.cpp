// The measurement object: one instrument per mode, the active one the only
// one free to sweep, switching, suspending and finding instruments.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/BrellAppEvents.h"
#include "base/ProgramContext.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrGlobalParam.h"
#include "instr/InstrOffset.h"
#include "instr/InstrSP.h"
#include "instr/InstrTR.h"
#include "instr/InstrZZ.h"
#include "instr/Meas.h"
#include "support/instr_fixture.h"
#include "support/meas_only_factory.h"
#include "testing/asserts.h"

namespace {

using instrtest::LogStartingWith;

// Drives a CMeas built on a test registry and checks which instrument may sweep: each one carries
// a trigger hold count, and a count above 0 keeps it from sweeping. CMeas puts one hold on the
// inactive instruments, takes it off the one made active and adds a further one to all while
// suspended. The tests switch or suspend, then read the counts, the running flags or the shared
// call log. Later tests cover lookup by name, settings common to the instruments, the class behind
// each mode and, with a recording controller, the choice of references.
class MeasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    BrellEvent::ResetAppState();
    // The members are built before SetUp runs, so this also drops whatever building CMeas logged;
    // tests that expect an empty log rely on it.
    instrtest::Log().clear();
  }
  // The hold count of every instrument by name.
  std::map<std::string, int> Holds() {
    std::map<std::string, int> holds;
    for (CInstrBase* instr : meas_.GetInstrList()) holds[instr->GetInstrName()] = instr->GetTrigSys().GetHoldCount();
    return holds;
  }

  instrtest::TestRegistry registry_;
  CMeas meas_{registry_};
};

// USER, which never measures, holds its trigger system once itself.
TEST_F(MeasTest, HoldsEveryInstrumentButTheFirst) {
  std::vector<std::string> names;
  for (BrellInstr::IInstrument* instr : meas_.Instruments()) names.push_back(instr->GetInstrName());
  EXPECT_EQ(names, (std::vector<std::string>{"FP1", "PN1", "SP1", "TR1", "AM1", "BB1", "USER1"}));
  EXPECT_EQ(meas_.ActiveInstrument()->GetInstrName(), "FP1");
  // The holds add up: one from CMeas for being inactive and, for USER1, its own on top, 1 + 1 = 2.
  // The active FP1 has none.
  EXPECT_EQ(Holds(), (std::map<std::string, int>{
                         {"FP1", 0}, {"PN1", 1}, {"SP1", 1}, {"TR1", 1}, {"AM1", 1}, {"BB1", 1}, {"USER1", 2}}));
}

// Activation takes off just the hold CMeas placed, so USER1 falls from 2 to 1 and its own hold
// still blocks it.
TEST_F(MeasTest, TheUserInstrumentStaysHeldWhenActive) {
  CInstrBase* user = meas_.FindInstr("USER1");
  // Continuous sweeping is switched on first, so a hold count that reached 0 later would start a
  // sweep and fail the checks below.
  user->SetChannelContinuous(true, 0);
  ASSERT_TRUE(meas_.SetActiveInstr("USER1"));
  EXPECT_EQ(Holds().at("USER1"), 1);
  EXPECT_FALSE(user->IsSweepRunning());
  EXPECT_TRUE(LogStartingWith("dsp").empty()) << "nothing started";
  // Suspending and resuming adds and removes one hold, 1 to 2 and back to 1; a resume that cleared
  // the count instead would let USER1 sweep.
  meas_.SuspendTriggers(true);
  meas_.ResumeTriggers();
  EXPECT_FALSE(user->IsSweepRunning());
  ASSERT_TRUE(meas_.SetActiveInstr("PN1"));
  EXPECT_EQ(Holds().at("USER1"), 2);
}

TEST_F(MeasTest, SwitchingHoldsAndAbortsTheOldAndReleasesTheNew) {
  ASSERT_TRUE(meas_.SetActiveInstr("SP1"));
  EXPECT_EQ(meas_.ActiveInstrument()->GetInstrName(), "SP1");
  EXPECT_EQ(Holds().at("FP1"), 1);
  EXPECT_EQ(Holds().at("SP1"), 0);
  // SP1 waits for a bus trigger when PN1 takes over.
  CInstrBase* sp = meas_.FindInstr("SP1");
  // A bus source with continuous off leaves an initiated SP1 waiting rather than idle, so finding
  // it idle after the switch shows that it was aborted.
  sp->SetTriggerSource(BrellInstr::kTrigSourceBus);
  sp->GetTrigSys().SetContinuous(false);
  ASSERT_TRUE(sp->GetTrigSys().Initiate(0));
  instrtest::Log().clear();
  ASSERT_TRUE(meas_.SetActiveInstr("PN1"));
  EXPECT_TRUE(sp->GetTrigSys().IsIdle());
  EXPECT_EQ(Holds().at("SP1"), 1);
  EXPECT_EQ(Holds().at("PN1"), 0);
  // The old one's trigger system was aborted (its external trigger disarmed).
  EXPECT_EQ(LogStartingWith("exttrig"), (std::vector<std::string>{"exttrig Disarm"}));
}

TEST_F(MeasTest, ChoosingTheActiveInstrumentAgainChangesNothing) {
  const auto before = Holds();
  ASSERT_TRUE(meas_.SetActiveInstr("FP1"));
  EXPECT_EQ(Holds(), before);
  EXPECT_TRUE(LogStartingWith("exttrig").empty()) << "no abort";
}

TEST_F(MeasTest, ResumingAfterASuspensionLeavesTheInactiveHeld) {
  meas_.SetActiveInstr("PN1");
  meas_.SuspendTriggers(true);
  // A suspension holds the active and the inactive alike: PN1 goes from 0 to 1, SP1 from 1 to 2.
  // Resuming takes one off each, which frees PN1 alone.
  EXPECT_EQ(Holds().at("PN1"), 1);
  EXPECT_EQ(Holds().at("SP1"), 2);
  meas_.ResumeTriggers();
  EXPECT_EQ(Holds(), (std::map<std::string, int>{
                         {"FP1", 1}, {"PN1", 0}, {"SP1", 1}, {"TR1", 1}, {"AM1", 1}, {"BB1", 1}, {"USER1", 2}}));
}

// The switch happens inside the suspension. PN1 starts at 1, goes to 2 when suspended, to 1 when
// made active and to 0 on resume; FP1 goes 0, 1, 2 and ends at 1. Continuous is on in all of them,
// so the hold count decides who sweeps.
TEST_F(MeasTest, TheActiveInstrumentMeasuresAfterTheHoldsOfAReset) {
  meas_.SuspendTriggers(true);
  meas_.SetActiveInstr("PN1");
  for (BrellInstr::IInstrument* instr : meas_.Instruments()) instr->SetChannelContinuous(true, 0);
  meas_.ResumeTriggers();
  CInstrBase* pn = meas_.FindInstr("PN1");
  EXPECT_TRUE(pn->IsSweepRunning());
  for (CInstrBase* instr : meas_.GetInstrList()) {
    if (instr != pn) {
      EXPECT_FALSE(instr->IsSweepRunning()) << instr->GetInstrName();
    }
  }
  // Suspending also stops a sweep that is under way, so nothing is left running when the fixture
  // is destroyed.
  meas_.SuspendTriggers(true);
  EXPECT_FALSE(pn->IsSweepRunning());
}

TEST_F(MeasTest, FindsInstrumentsByTheirFullName) {
  EXPECT_EQ(meas_.FindInstr("TR1")->GetModeName(), "TR");
  EXPECT_EQ(meas_.FindInstr("USER1")->GetMaxTrace(), 8);
  EXPECT_EQ(meas_.FindInstr(""), meas_.GetActiveInstr());
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(meas_.FindInstr("PN2"), nullptr);
  // The lookup is case-sensitive and returns null on a miss; SetActiveInstr then answers false and
  // leaves FP1 active.
  EXPECT_EQ(meas_.FindInstr("pn1"), nullptr);
  EXPECT_TRUE(asserts.Saw("Unexpected instrument name"));
  EXPECT_FALSE(meas_.SetActiveInstr("XY1"));
  EXPECT_EQ(meas_.ActiveInstrument()->GetInstrName(), "FP1");
}

TEST_F(MeasTest, TheConverterSettingsAreTheSameInEveryInstrument) {
  meas_.SetUdcHarmonic(2);
  meas_.SetUdcMode(0);
  meas_.SetUdcLo(1e6);
  meas_.SetUdcState(true);
  for (CInstrBase* instr : meas_.GetInstrList()) {
    EXPECT_EQ(instr->GetUdcLo(), 2.5e8) << instr->GetInstrName();
    EXPECT_TRUE(instr->GetUdcState());
  }
  EXPECT_EQ(meas_.GetUdcHarmonic(), 2);
  EXPECT_EQ(meas_.GetUdcMode(), 0);
}

// Every instrument works with the measurement object's one set of global
// parameters, and the limit colours reach every instrument.
TEST_F(MeasTest, TheInstrumentsShareTheGlobalParametersAndTheLimitColours) {
  CInstrBase* pn = meas_.FindInstr("PN1");
  meas_.GlobalParam().Afc().SetState(true);
  EXPECT_EQ(pn->GetAfcActivity(), 1) << "on, without the control voltage";
  // SP1's accessor leads to the same parameter object, so the voltage switched on through it
  // raises PN1's activity from 1 to 2.
  EXPECT_EQ(meas_.FindInstr("SP1")->GlobalParam().SetSourceVoltageState(0, true), S_OK);
  EXPECT_EQ(pn->GetAfcActivity(), 2) << "the output switched on through another instrument";
  meas_.SetLimitFailColor(RGB(1, 2, 3));
  meas_.SetLimitLineColor(RGB(4, 5, 6));
  meas_.SetLimitFailBackColor(RGB(7, 8, 9));
  for (CInstrBase* instr : meas_.GetInstrList()) {
    EXPECT_EQ(&instr->GlobalParam(), &meas_.GlobalParam()) << instr->GetInstrName();
    EXPECT_EQ(instr->GetLimitColours().fail, RGB(1, 2, 3)) << instr->GetInstrName();
    EXPECT_EQ(instr->GetLimitColours().line, RGB(4, 5, 6)) << instr->GetInstrName();
    EXPECT_EQ(instr->GetLimitColours().failBack, RGB(7, 8, 9)) << instr->GetInstrName();
  }
  EXPECT_EQ(meas_.GlobalParam().SourceVoltagesOff(), S_OK);
}

// The instrument each mode gets, and the mode it answers.
struct InstrumentCase {
  const char* name;
  inst_type type;
  bool (*isItsClass)(CInstrBase*);
};

// The cast also succeeds for classes derived from Instr and gives false for a null pointer; the
// test compares the type code as well.
template <class Instr>
bool Is(CInstrBase* instr) {
  return dynamic_cast<Instr*>(instr) != nullptr;
}

class MeasInstrumentTest : public MeasTest, public ::testing::WithParamInterface<InstrumentCase> {};

TEST_P(MeasInstrumentTest, EveryModeHasItsOwnInstrument) {
  const InstrumentCase& c = GetParam();
  CInstrBase* instr = meas_.FindInstr(std::string(c.name) + "1");
  ASSERT_NE(instr, nullptr);
  EXPECT_TRUE(c.isItsClass(instr));
  EXPECT_EQ(instr->GetInstType(), c.type);
}

INSTANTIATE_TEST_SUITE_P(Modes, MeasInstrumentTest,
                         ::testing::Values(InstrumentCase{"FP", inst_FP, &Is<CInstrFP>},
                                           InstrumentCase{"PN", inst_PN, &Is<CInstrPN>},
                                           InstrumentCase{"SP", inst_SP, &Is<CInstrSP>},
                                           InstrumentCase{"TR", inst_TR, &Is<CInstrTR>},
                                           InstrumentCase{"AM", inst_AM, &Is<CInstrAM>},
                                           InstrumentCase{"BB", inst_BB, &Is<CInstrBB>},
                                           InstrumentCase{"USER", inst_ZZ, &Is<CInstrZZ>}),
                         [](const auto& row) { return std::string(row.param.name); });

// A measurement controller that records the reference selections, as the
// hardware set's controller (simulation off).
class ReferenceCtrl final : public CDummyMeasCtrl {
 public:
  AnaHw::Status ForceInternalRef(bool on) override {
    forced.push_back(on);
    return S_OK;
  }
  std::vector<bool> forced;
};

using ReferenceFactory = instrtest::MeasOnlyFactory<ReferenceCtrl>;

// Only PN measures against the external references; making any other
// mode the active one switches to the internal ones.
TEST(MeasReferences, OnlyPnKeepsTheExternalReferences) {
  instrtest::EnsureTestTree();
  ReferenceFactory factory;
  // In place before the registry and CMeas are built, so that the controller comes from the
  // factory; as an earlier local it is also destroyed after them.
  AnaHw::HwControllersScope hw(BrellContext::Current(), false, &factory);
  instrtest::TestRegistry registry;
  CMeas meas(registry);
  ASSERT_NE(factory.made, nullptr);
  const std::map<std::string, bool> expected = {{"PN1", false}, {"SP1", true}, {"TR1", true}, {"AM1", true},
                                                {"BB1", true},  {"USER1", true}, {"FP1", true}};
  // FP1 is active at the start and choosing the active instrument again changes nothing, so PN1
  // goes first and FP1 last: each step is then a real switch.
  for (const char* name : {"PN1", "SP1", "TR1", "AM1", "BB1", "USER1", "FP1"}) {
    factory.made->forced.clear();
    ASSERT_TRUE(meas.SetActiveInstr(name));
    // Exactly one element: a switch selects the references once, with false for PN1 and true for
    // the others.
    EXPECT_EQ(factory.made->forced, std::vector<bool>{expected.at(name)}) << name;
  }
  meas.SuspendTriggers(true);
}

}  // namespace
