#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphmgr/Activator.h"
#include "testing/asserts.h"

namespace {

using GraphUtil::CActivator;

// Records every call the activator makes; can veto enabling and remap
// activation.
class RecordingHook : public GraphUtil::IActivatorHook {
 public:
  int OnActivate(int index) override {
    calls.push_back("OnActivate " + std::to_string(index));
    return index == redirectFrom ? redirectTo : index;
  }
  bool OnEnable(bool enable, int index) override {
    calls.push_back("OnEnable " + std::to_string(enable) + " " + std::to_string(index));
    return index == refuse ? false : enable;
  }
  void Activated(int index) override { calls.push_back("Activated " + std::to_string(index)); }
  void Enabled(bool enable, int index) override {
    calls.push_back("Enabled " + std::to_string(enable) + " " + std::to_string(index));
  }

  std::vector<std::string> calls;
  int redirectFrom = -100;
  int redirectTo = -100;
  int refuse = -100;
};

class Activator : public testing::Test {
 protected:
  void SetUp() override {
    act_.SetCount(4);
    act_.SetHook(&hook_);
  }
  CActivator act_;
  RecordingHook hook_;
};

TEST_F(Activator, EnablingWhileNoneIsActiveActivates) {
  act_.SetEnable(true, 2);
  EXPECT_EQ(act_.GetActive(), 2);
  EXPECT_TRUE(act_.IsEnable(2));
  // Enabling another leaves the activation alone.
  act_.SetEnable(true, 3);
  EXPECT_EQ(act_.GetActive(), 2);
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"OnEnable 1 2", "OnActivate 2", "Activated 2", "Enabled 1 2",
                                                   "OnEnable 1 3", "Enabled 1 3"}));
}

TEST_F(Activator, DisablingTheActiveItemMovesActivationForward) {
  for (int i : {0, 1, 3}) act_.SetEnable(true, i);
  act_.SetActive(3);
  act_.SetEnable(false, -1);  // the active one
  EXPECT_EQ(act_.GetActive(), 0) << "wraps past the end";
  EXPECT_FALSE(act_.IsEnable(3));
  // Disabling an item that is not active changes nothing but its flag.
  hook_.calls.clear();
  act_.SetEnable(false, 1);
  EXPECT_EQ(act_.GetActive(), 0);
  EXPECT_EQ(hook_.calls, (std::vector<std::string>{"OnEnable 0 1", "Enabled 0 1"}));
}

TEST_F(Activator, DisablingTheOnlyItemLeavesNoneActive) {
  act_.SetEnable(true, 1);
  hook_.calls.clear();
  act_.SetEnable(false, 1);
  EXPECT_EQ(act_.GetActive(), -1);
  EXPECT_EQ(hook_.calls,
            (std::vector<std::string>{"OnEnable 0 1", "OnActivate -1", "Activated -1", "Enabled 0 1"}));
  // With nothing active, disabling "the active item" does nothing at all.
  hook_.calls.clear();
  act_.SetEnable(false, -1);
  EXPECT_TRUE(hook_.calls.empty());
}

TEST_F(Activator, ActivatingADisabledItemEnablesItThroughTheHook) {
  act_.SetActive(2);
  EXPECT_TRUE(act_.IsEnable(2));
  EXPECT_EQ(hook_.calls,
            (std::vector<std::string>{"OnActivate 2", "OnEnable 1 2", "Enabled 1 2", "Activated 2"}));
}

TEST_F(Activator, HookRemapsAndRefuses) {
  hook_.redirectFrom = 1;
  hook_.redirectTo = 3;
  act_.SetActive(1);
  EXPECT_EQ(act_.GetActive(), 3);
  EXPECT_TRUE(act_.IsEnable(3));
  EXPECT_FALSE(act_.IsEnable(1));
  // A refused enable leaves the item off, and like a disable moves the
  // activation on to the next enabled item.
  hook_.refuse = 0;
  act_.SetActive(0);
  EXPECT_FALSE(act_.IsEnable(0));
  EXPECT_EQ(act_.GetActive(), 3);
}

TEST_F(Activator, MapActiveTranslatesEveryRead) {
  struct Shift : GraphUtil::IActivatorHook {
    int MapActive(int stored) override { return stored < 0 ? stored : stored + 1; }
  } shift;
  act_.SetHook(&shift);
  act_.SetActive(1);
  EXPECT_EQ(act_.GetActive(), 2);
}

TEST(ActivatorFindNext, VisitsInOrderAndNeverReturnsTheStart) {
  struct Case {
    std::vector<int> enabled;
    int from;
    bool forward;
    int want;
  };
  const Case cases[] = {
      {{0, 3}, 2, false, 0},  // visits 1, then 0
      {{0, 3}, 2, true, 3},
      {{0, 3}, 3, true, 0},   // wraps
      {{0, 3}, 0, false, 3},  // wraps backwards
      {{2}, 2, true, -1},     // only the start itself
      {{}, 1, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << (c.forward ? " forward" : " backward"));
    CActivator act;
    act.SetCount(4);
    for (int i : c.enabled) act.SetEnable(true, i);
    EXPECT_EQ(act.FindNext(c.from, c.forward), c.want);
  }
  EXPECT_EQ(CActivator().FindNext(0, true), -1);
}

TEST(ActivatorRange, OutOfRangeIndexesAreRefusedOrAnsweredFalse) {
  CActivator act;
  act.SetCount(2);
  torva::test::ExpectAsserts asserts;
  act.SetActive(2);
  act.SetEnable(true, 5);
  EXPECT_EQ(act.GetActive(), -1);
  EXPECT_EQ(asserts.Conditions(), (std::vector<std::string>{"iIndex < GetCount()", "iIndex < GetCount()"}));
  EXPECT_FALSE(act.IsEnable(2));
  EXPECT_FALSE(act.IsEnable(-1));
}

}  // namespace
