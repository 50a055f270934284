// The measurement object: one instrument per mode, the active one the only
// one free to sweep, switching, suspending and finding instruments.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/BrellAppEvents.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "support/instr_fixture.h"
#include "testing/asserts.h"

namespace {

using instrtest::LogStartingWith;

class MeasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    instrtest::EnsureTestTree();
    BrellEvent::ResetAppState();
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
  EXPECT_EQ(Holds(), (std::map<std::string, int>{
                         {"FP1", 0}, {"PN1", 1}, {"SP1", 1}, {"TR1", 1}, {"AM1", 1}, {"BB1", 1}, {"USER1", 2}}));
}

TEST_F(MeasTest, TheUserInstrumentStaysHeldWhenActive) {
  CInstrBase* user = meas_.FindInstr("USER1");
  user->SetChannelContinuous(true, 0);
  ASSERT_TRUE(meas_.SetActiveInstr("USER1"));
  EXPECT_EQ(Holds().at("USER1"), 1);
  EXPECT_FALSE(user->IsSweepRunning());
  EXPECT_TRUE(LogStartingWith("dsp").empty()) << "nothing started";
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
  EXPECT_EQ(Holds().at("PN1"), 1);
  EXPECT_EQ(Holds().at("SP1"), 2);
  meas_.ResumeTriggers();
  EXPECT_EQ(Holds(), (std::map<std::string, int>{
                         {"FP1", 1}, {"PN1", 0}, {"SP1", 1}, {"TR1", 1}, {"AM1", 1}, {"BB1", 1}, {"USER1", 2}}));
}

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
  meas_.SuspendTriggers(true);
  EXPECT_FALSE(pn->IsSweepRunning());
}

TEST_F(MeasTest, FindsInstrumentsByTheirFullName) {
  EXPECT_EQ(meas_.FindInstr("TR1")->GetModeName(), "TR");
  EXPECT_EQ(meas_.FindInstr("USER1")->GetMaxTrace(), 8);
  EXPECT_EQ(meas_.FindInstr(""), meas_.GetActiveInstr());
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(meas_.FindInstr("PN2"), nullptr);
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

}  // namespace
