// The program's registrations: nothing registered before the start-up asks
// for it, then the tree's root node with the registered subtrees growing
// under it, the self tests; and the status messages working on that tree
// before the program has made its beeper.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/EventLog.h"
#include "base/ProgramContext.h"
#include "base/StatusLine.h"
#include "testing/fresh_process.h"
#include "ui/roots/BrellStaticReg.h"

namespace {

class Probe : public ScpiVar_INT {
  void Init() override {}
};

class TestRoot : public ScpiNode {
  void Init() override { Add<Probe>("VALue"); }
};

// The program's registration and one more subtree, grown once.
ScpiItem* GrownTree() {
  static ScpiItem* root = [] {
    BrellStaticReg::RegisterAll(BrellContext::Current());
    const BrellStaticReg::RootRow rows[] = {{"TESTroot", &ScpiMgr::CreateScpiItem<TestRoot>}};
    BrellStaticReg::RegisterScpiRoots(rows);
    return InitScpiTree();
  }();
  return root;
}

// Registrations are made once per process: the check runs in a fresh
// process, where nothing registered before it.
TEST(StaticRegistration, NothingIsRegisteredUntilTheStartUpRegistersIt) {
  torva::test::ExpectInFreshProcess([] {
    EXPECT_TRUE(ScpiMgr::RegisteredScpiRoots().empty());
    EXPECT_EQ(BrellStaticReg::RootNode(), nullptr);
    EXPECT_EQ(ScpiMgr::GetRoot(), nullptr);
    EXPECT_FALSE(BrellStaticReg::SelfTestsPassed());

    BrellStaticReg::RegisterAll(BrellContext::Current());
    std::vector<std::pair<std::string, int>> expected;
    for (const auto& row : BrellStaticReg::RootTable())
      if (row.name && row.creator) expected.emplace_back(row.name, 0);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ScpiMgr::RegisteredScpiRoots(), expected);
    EXPECT_EQ(expected.size(), 17u);  // CALCulate, CONTrol, DISPlay, FORMat, HCOPy, IEEE4882, instr, MMEMory,
                                      // PROGram, SENSe, SOURce, STATus, SYSTem, ABORt, INITiate, TRIGger, DIAGnostic
    ASSERT_NE(BrellStaticReg::RootNode(), nullptr);
    EXPECT_EQ(ScpiMgr::GetRoot(), BrellStaticReg::RootNode());
    BrellStaticReg::RegisterAll(BrellContext::Current());  // a second call registers nothing twice
    EXPECT_EQ(ScpiMgr::RegisteredScpiRoots(), expected);
  });
}

TEST(StaticRegistration, SubtreesGrowUnderTheRootNodeScpi) {
  ScpiItem* grown = GrownTree();
  ScpiNode* root = BrellStaticReg::RootNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(grown, root);
  EXPECT_EQ(ScpiMgr::GetRoot(), root);
  EXPECT_EQ(root->GetKey(), "SCPI");
  EXPECT_STREQ(root->GetSourceFile(), "ui\\scpi\\root");

  (Scpi("TEST:VAL") << 12L).Command();
  long value = 0;
  Scpi("TESTroot:VALue").Query() >> value;
  EXPECT_EQ(value, 12);
  // The program's own roots grew with their commands.
  for (const char* path : {"SYSTem:ERRor:NEXT", "IEEE4882:IDN", "FORMat:DATA", "STATus:PRESet", "instr:active"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(FindScpiNodeByPath(path), nullptr);
  }
  const ScpiItem* syst = FindScpiNodeByPath("SYSTem");
  ASSERT_NE(syst, nullptr);
  EXPECT_STREQ(static_cast<const ScpiNode*>(syst)->GetSourceFile(), "ui\\scpi\\syst");
}

TEST(StaticRegistration, EveryRootWithoutItsSubtreeIsListedAsMissing) {
  std::vector<std::string> named;
  for (const auto& row : BrellStaticReg::RootTable())
    if (row.name && !row.creator) named.emplace_back(row.name);
  EXPECT_EQ(BrellStaticReg::MissingScpiRoots(), named);
  EXPECT_EQ(BrellStaticReg::RootTable().size(), 18u);  // 17 subtrees and the root node's place
}

TEST(StaticRegistration, ASecondRootOfOneNameStopsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const BrellStaticReg::RootRow rows[] = {{"CALCulate", &ScpiMgr::CreateScpiItem<TestRoot>},
                                          {"CALCulate", &ScpiMgr::CreateScpiItem<TestRoot>}};
  EXPECT_DEATH(BrellStaticReg::RegisterScpiRoots(rows), "Fatal: Register factory failed\\.");
}

// The self tests' result is kept for the process: the check runs in a
// fresh process, where nothing ran them before.
TEST(StaticRegistration, TheSelfTestsRunWhenTheStartUpRunsThem) {
  torva::test::ExpectInFreshProcess([] {
    EXPECT_FALSE(BrellStaticReg::SelfTestsPassed());  // nothing ran them before
    EXPECT_TRUE(BrellStaticReg::RunSelfTests());
    EXPECT_TRUE(BrellStaticReg::SelfTestsPassed());
    // The number utilities and the trace analysis functions test themselves.
    for (const char* name : {"TestMathUtil", "TestAnlyMgr"}) {
      bool ran = false;
      for (const auto& row : BrellStaticReg::SelfTestTable()) ran |= std::string(row.name) == name && row.run;
      EXPECT_TRUE(ran) << name;
    }
  });
}

class StatusOnly : public BrellEvent::IEventHost {
 public:
  BrellEvent::IStatusWnd* GetStatusWnd() override { return &line; }
  BrellEvent::IApplicationEvents* GetApplication() override { return nullptr; }
  BrellEvent::IVbaHost* GetVba() override { return nullptr; }
  BrellEvent::IVbaEventWnd* GetVbaWnd() override { return nullptr; }
  void InvalidateView(const char*) override {}
  void UpdateView(const char*) override {}
  BrellEvent::CStatusLine line;
};

TEST(StaticRegistration, WithoutTheBeeperAnErrorIsStillShownAndLogged) {
  GrownTree();
  StatusOnly host;
  BrellEvent::ResetAppState();
  BrellContext::Current().events = &host;
  testing::internal::CaptureStderr();
  ErrorSystemPllUnlocked();
  const std::string log = testing::internal::GetCapturedStderr();
  BrellContext::Current().events = nullptr;
  EXPECT_EQ(host.line.GetText(), "System PLL unlocked");
  ASSERT_EQ(BrellEvent::GetErrorLog().Size(), 1u);
  // The warning beep's commands run and find no beeper: no command fails.
  EXPECT_EQ(log.find("[Scpi]"), std::string::npos) << log;
}

}  // namespace
