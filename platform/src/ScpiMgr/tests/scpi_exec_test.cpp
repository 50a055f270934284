// The automation path (brell_com_entries) and the executor window called on
// its own thread: statuses, what the caller's list holds afterwards, the
// session context, and the floating-point flags around every message.
#include <gtest/gtest.h>

#include <cfenv>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiExecute.h"
#include "ScpiMgr/ScpiWnd.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;

// Records the floating-point flags it finds, then raises one of its own.
class FpLeaf : public IntLeaf {
 public:
  // The flags are read before the base class runs, so its arithmetic cannot disturb them. The
  // divide flag is raised last, so that it is still set when the command returns.
  void Set(ScpiArgs& args) override {
    flagsSeen = std::fetestexcept(FE_ALL_EXCEPT);
    IntLeaf::Set(args);
    std::feraiseexcept(FE_DIVBYZERO);
  }
  // -1 means that Set has not run, which keeps a command that was not reached apart from one that
  // found no flags, 0.
  int flagsSeen = -1;
};

class ThrowingLeaf : public IntLeaf {
 public:
  // Throws a standard exception and not a ScpiException, after the value has passed the leaf's
  // checks. The direct path and the window treat it differently.
  void Apply() override { throw std::logic_error("bug in a command class"); }
};

// Raises an error number it never declared (a fault of its command class).
class UndeclaredErrorLeaf : public IntLeaf {
 public:
  // Declares 120 while Apply raises -222, so the check inside ThrowScpiError finds a number that
  // is missing from the leaf's list.
  void Init() override { AddErrorNumber(120); }
  void Apply() override { ThrowScpiError(-222, this); }
};

// SENSe:{COUNt, TITLe, FP, BUG, UNDeclared}, SYSTem:PRESet
class ScpiExecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Node>();
    ScpiMgr::SetRoot(root_.get());
    auto* sense = &root_->Add<Node>("SENSe");
    count_ = &sense->Add<IntLeaf>("COUNt");
    // The maximum of 100 is what makes the 1000 of the failure table out of range.
    count_->max_ = 100;
    title_ = &sense->Add<StrLeaf>("TITLe");
    fp_ = &sense->Add<FpLeaf>("FP");
    sense->Add<ThrowingLeaf>("BUG");
    sense->Add<UndeclaredErrorLeaf>("UNDeclared");
    preset_ = &root_->Add<Node>("SYSTem").Add<Method>("PRESet");
    InitTree(*root_);
  }

  std::unique_ptr<Node> root_;
  IntLeaf* count_ = nullptr;
  StrLeaf* title_ = nullptr;
  FpLeaf* fp_ = nullptr;
  Method* preset_ = nullptr;
};

// A made-up address that the tests carry and compare but must not dereference. It shows that the
// context of the list survives a call.
ScpiSession* FakeSession() { return reinterpret_cast<ScpiSession*>(0x5e55); }

TEST_F(ScpiExecTest, AutomationCommandsRunAtOnceAndEmptyTheCallersList) {
  ScpiArgs args(FakeSession());
  args << 42L;
  EXPECT_EQ(brell_com_entries::SendScpiCmd("SENS:COUN", &args), 0);
  EXPECT_EQ(count_->GetValue(), 42);
  // The value has been consumed, so the same list can be used for PRESet. A leftover 42 would
  // otherwise be sent along as a parameter.
  EXPECT_TRUE(args.empty());

  EXPECT_EQ(brell_com_entries::SendScpiCmd(":SYSTem:PRESet", &args), 0);
  EXPECT_EQ(preset_->applies, 1);
}

TEST_F(ScpiExecTest, AutomationQueriesHandBackTheResponseAndTheSession) {
  count_->value_ = 17;
  ScpiArgs args(FakeSession());
  EXPECT_EQ(brell_com_entries::SendScpiQry("SENS:COUN", &args), 0);
  EXPECT_EQ(args.context(), FakeSession());
  long value = 0;
  // Extracting a value takes it out of the list, so the empty list afterwards proves that the
  // response held exactly one cell.
  args >> value;
  EXPECT_EQ(value, 17);
  EXPECT_TRUE(args.empty());
}

TEST_F(ScpiExecTest, FailuresComeBackAsCodesWithTheListEmpty) {
  struct Case {
    const char* name;
    bool query;
    const char* header;
    std::vector<ScpiArg> values;
    int code;
  };
  // Too many values give 30108 and too few 30109, for commands and queries alike. An unknown
  // header gives 30113 whether or not values come with it.
  const Case cases[] = {
      {"unknown command", false, "SENS:NOPE", {1L}, 30113},
      {"unknown query", true, "SENS:NOPE", {}, 30113},
      {"two values for one", false, "SENS:COUN", {1L, 2L}, 30108},
      {"a value the query does not take", true, "SENS:COUN", {1L}, 30108},
      {"missing value", false, "SENS:COUN", {}, 30109},
      {"out of range", false, "SENS:COUN", {1000L}, 30222},
      {"wrong kind", false, "SENS:TITL", {1.5}, 30220},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScpiArgs args(FakeSession());
    for (const ScpiArg& v : c.values) args << v;
    CerrCapture err;
    const int code = c.query ? brell_com_entries::SendScpiQry(c.header, &args) : brell_com_entries::SendScpiCmd(c.header, &args);
    EXPECT_EQ(code, c.code);
    // The list is emptied on failure too, so the caller cannot mistake its own input for a
    // response.
    EXPECT_TRUE(args.empty());
    EXPECT_EQ(args.context(), FakeSession());
    EXPECT_TRUE(err.Text().starts_with("[Scpi] ")) << err.Text();
  }
}

TEST_F(ScpiExecTest, OnTheAutomationPathOtherExceptionsReachTheCaller) {
  ScpiArgs args;
  args << 1L;
  // Called directly, the bridge turns SCPI errors into codes but lets a logic_error pass. Through
  // the executor window the same command returns 30200.
  EXPECT_THROW(brell_com_entries::SendScpiCmd("SENS:BUG", &args), std::logic_error);
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(brell_com_entries::SendScpiCmd(nullptr, &args), 30200);
  EXPECT_EQ(brell_com_entries::SendScpiQry("SENS:COUN", nullptr), 30200);
  // One assertion for the null header and one for the null list; both calls return a code and do
  // not throw.
  EXPECT_EQ(asserts.Count(), 2u);
}

// The executor window made on this thread: the bridges call its procedure
// directly, as the internal string port does on the UI thread.
class ScpiExecWindowTest : public ScpiExecTest {
 protected:
  // The tree comes first, then an empty registry, then the window, and its handle is published
  // last because it does not exist earlier.
  void SetUp() override {
    ScpiExecTest::SetUp();
    BrellScpi::ResetExecutorRegistry();
    ASSERT_NE(wnd_.Create(nullptr), nullptr);
    BrellScpi::PublishExecutor(wnd_.GetHwnd());
  }
  // Undoes SetUp in reverse: the handle is withdrawn before the window goes, so no destroyed
  // window stays published.
  void TearDown() override {
    BrellScpi::WithdrawExecutor();
    wnd_.Destroy();
    BrellScpi::ResetExecutorRegistry();
  }
  BrellScpi::ScpiWnd wnd_;
};

TEST_F(ScpiExecWindowTest, NoFloatingPointFlagCrossesTheWindowEitherWay) {
  std::feclearexcept(FE_ALL_EXCEPT);
  std::feraiseexcept(FE_INEXACT);  // left behind by the caller
  ScpiArgs args;
  args << 3L;
  // The unqualified SendScpiCmd goes through the published window, whereas brell_com_entries in
  // the tests above runs the command directly.
  EXPECT_EQ(SendScpiCmd("SENS:FP", &args), 0);
  EXPECT_EQ(fp_->flagsSeen, 0);
  // The caller's own FE_INEXACT is not brought back either; the flags are simply clear after the
  // call.
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);  // FE_DIVBYZERO of the command is gone
}

TEST_F(ScpiExecWindowTest, AnExceptionOfAnotherKindBecomesAnExecutionError) {
  ScpiArgs args;
  args << 1L;
  CerrCapture err;
  EXPECT_EQ(SendScpiCmd("SENS:BUG", &args), 30200);
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(err.Text(), "[Scpi] \"SENS:BUG\" - Execution error\n");
  // The failed call emptied the list, so it holds just the 5 now, and the executor is shown to
  // work on after the exception.
  args << 5L;
  EXPECT_EQ(SendScpiCmd("SENS:COUN", &args), 0);
  EXPECT_EQ(count_->GetValue(), 5);
}

TEST_F(ScpiExecWindowTest, AnUndeclaredErrorNumberIsReportedAndTheCommandFailsWithAnExecutionError) {
  ScpiArgs args;
  args << 1L;
  CerrCapture err;
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(SendScpiCmd("SENS:UND", &args), 30200);
  EXPECT_EQ(asserts.Conditions(),
            std::vector<std::string>{"ThrowScpiError: \"SENSe:UNDeclared\" did not declare error -222"});
  // This line names the full path of the item that raised the error, while the BUG test above logs
  // the header as it was sent, SENS:BUG.
  EXPECT_EQ(err.Text(), "[Scpi] \"SENSe:UNDeclared\" - Execution error\n");
  // The executor goes on serving commands.
  args << 5L;
  EXPECT_EQ(SendScpiCmd("SENS:COUN", &args), 0);
  EXPECT_EQ(count_->GetValue(), 5);
}

TEST_F(ScpiExecWindowTest, OtherMessagesGoToTheDefaultProcedure) {
  EXPECT_EQ(SendMessage(wnd_.GetHwnd(), WM_USER + 0x300, 0, 0), 0);
  SendMessage(wnd_.GetHwnd(), WM_CLOSE, 0, 0);  // the default closes the window
  EXPECT_FALSE(IsWindow(wnd_.GetHwnd()));
  // The handle is still published although its window is gone. SendMessage returns 0 for such a
  // handle, the same number as success, so the bridge has to tell the two apart.
  ScpiArgs args;
  args << 5L;
  CerrCapture quiet;
  EXPECT_EQ(SendScpiCmd("SENS:COUN", &args), 30200);  // refused, not a silent 0
  EXPECT_EQ(count_->GetValue(), 0);
}

}  // namespace
