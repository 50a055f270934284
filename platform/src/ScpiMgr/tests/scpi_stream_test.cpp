// ScpiStream as every front end uses it: the order of the item operations,
// ancestors applied or not, surplus and missing parameters, the failure log
// lines, and the streams made on an item.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiTables.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;

// A leaf whose Apply fails with a declared error once armed.
class FailingApply : public IntLeaf {
 public:
  explicit FailingApply(CallLog* log) : IntLeaf(log) {}
  // Apply can only show a declared failure, so the execution error is declared here; RunCommand
  // hands it back as 30200.
  void Init() override { AddErrorNumber(scpi_errors::kExecutionError); }
  void Apply() override {
    // Recording comes before the throw, so the log and the counter show that Apply was reached
    // even when it fails.
    IntLeaf::Apply();
    if (fail) ThrowScpiError(0, this);
  }
  bool fail = false;
};

// A leaf whose Update fails with something other than a SCPI error.
class BrokenUpdate : public IntLeaf {
 public:
  // Replaces the counting Update of Probe. The exception is no ScpiException, so neither
  // RunCommand nor RunQuery would catch it.
  void Update() override { throw std::runtime_error("board gone"); }
};

// SCPI:SENSe:PN:{COUNt (INT), TITLe (STR), FAIL, BROKen}, SYSTem:PRESet
class ScpiStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Node>(&log_);
    ScpiMgr::SetRoot(root_.get());
    auto* pn = &root_->Add<Node>("SENSe", &log_).Add<Node>("PN", &log_);
    count_ = &pn->Add<IntLeaf>("COUNt", &log_);
    title_ = &pn->Add<StrLeaf>("TITLe", &log_);
    fail_ = &pn->Add<FailingApply>("FAIL", &log_);
    // BrokenUpdate inherits no constructor that takes a log, so this leaf never writes to log_.
    pn->Add<BrokenUpdate>("BROKen");
    preset_ = &root_->Add<Node>("SYSTem", &log_).Add<Method>("PRESet", &log_);
    // The walk reaches only the children that exist by now, so the whole tree must be built first.
    InitTree(*root_);
    log_.clear();
  }

  // Declared before root_ and so destroyed after it: the items keep a pointer to this log.
  CallLog log_;
  std::unique_ptr<Node> root_;
  IntLeaf* count_ = nullptr;
  StrLeaf* title_ = nullptr;
  FailingApply* fail_ = nullptr;
  Method* preset_ = nullptr;
};

// Shows the order by the log: the leaf first, then PN, SENSe and the root, which Node writes as
// "<root>".
TEST_F(ScpiStreamTest, ACommandAppliesTheItemThenEveryAncestorUpToTheRoot) {
  (Scpi("SENS:PN:COUN") << 4L).Command();
  EXPECT_EQ(count_->value_, 4);
  EXPECT_EQ(log_, (CallLog{"Apply SENSe:PN:COUNt", "Apply SENSe:PN", "Apply SENSe", "Apply <root>"}));

  log_.clear();
  (ScpiLeafOnly("SENS:PN:COUN") << 5L).Command();
  EXPECT_EQ(count_->value_, 5);
  EXPECT_EQ(log_, (CallLog{"Apply SENSe:PN:COUNt"}));

  // Relative to a start item, and several commands on one stream.
  log_.clear();
  // One stream can run several commands because each Command takes its value out, leaving the list
  // empty for the next one.
  ScpiStream s = ScpiLeafOnly("COUN", root_->GetChild("SENS")->GetChild("PN"));
  (s << 6L).Command();
  (s << 7L).Command();
  EXPECT_EQ(count_->value_, 7);
  // One apply from Scpi, one from the first ScpiLeafOnly and two from the reused stream.
  EXPECT_EQ(count_->applies, 4);

  // A query applies nothing.
  log_.clear();
  long v = 0;
  Scpi("SENS:PN:COUN").Query() >> v;
  EXPECT_EQ(v, 7);
  // Probe::Update counts its calls without logging them, so the empty log says that no Apply ran,
  // not that nothing was called.
  EXPECT_TRUE(log_.empty());
}

// COUNt takes the 3 and is applied with all its ancestors; only then is the left-over 4 noticed.
// The error therefore does not undo the command.
TEST_F(ScpiStreamTest, ASurplusParameterFailsTheCommandAfterItWasApplied) {
  ScpiArgs args;
  args << 3L << 4L;
  CerrCapture err;
  EXPECT_EQ(RunCommand(":SENSe:PN:COUNt", args), 30108);
  EXPECT_EQ(count_->value_, 3);
  EXPECT_EQ(count_->applies, 1);
  EXPECT_EQ(log_.back(), "Apply <root>");
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(err.Text(), "[Scpi] \"SENSe:PN:COUNt\" - Parameter not allowed\n");

  // A command that takes nothing, given a value.
  args << 1L;
  EXPECT_EQ(RunCommand("SYST:PRES", args), 30108);
  // The method had already run when the value it does not take was refused.
  EXPECT_EQ(preset_->applies, 1);
}

TEST_F(ScpiStreamTest, AQueryGivenAParameterItDoesNotTakeFails) {
  ScpiArgs args;
  args << 1L;
  CerrCapture err;
  // RunQuery moves the stream's values back to the caller before Finish, so the 1 must be refused
  // by Query itself. Otherwise it would come back looking like a response.
  EXPECT_EQ(RunQuery("SENS:PN:COUN", args), 30108);
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(err.Text(), "[Scpi] \"SENSe:PN:COUNt\" - Parameter not allowed\n");
}

TEST_F(ScpiStreamTest, AResponseNobodyTakesFailsTheExecution) {
  CerrCapture err;
  int code = 0;
  try {
    // A named stream, so that Finish can be called on it: Finish throws for a value left behind,
    // whereas the destructor only reports.
    ScpiStream s = Scpi("SENS:PN:COUN");
    s.Query();
    s.Finish();
  } catch (const ScpiException& e) {
    code = e.code;
  }
  EXPECT_EQ(code, 30108);
  // A single line, although the stream is also destroyed after Finish has thrown.
  EXPECT_EQ(err.Text(), "[Scpi] \"SENSe:PN:COUNt\" - Parameter not allowed\n");
}

// The destructor never throws: a caller that leaves values behind is told
// through the log line and a broken invariant.
TEST_F(ScpiStreamTest, AStreamEndingWithValuesLeftReportsWithoutThrowing) {
  CerrCapture err;
  torva::test::ExpectAsserts expect;
  // The temporary stream dies at the end of this statement, so its report is complete before the
  // next line counts it.
  EXPECT_NO_THROW(Scpi("SENS:PN:COUN").Query());
  EXPECT_EQ(expect.Count(), 1u);
  EXPECT_EQ(err.Text(), "[Scpi] \"SENSe:PN:COUNt\" - Parameter not allowed\n");
}

TEST_F(ScpiStreamTest, AnUnknownHeaderIsAnUndefinedHeaderWithThePathAsGiven) {
  ScpiArgs args;
  args << 1L;
  CerrCapture err;
  EXPECT_EQ(RunCommand(":SENSe:PN:NOPE", args), 30113);
  // The failed command has emptied args, so this query starts without values and fails for its
  // header alone.
  EXPECT_EQ(RunQuery("sens:pn:coun", args), 30113);
  EXPECT_EQ(err.Text(),
            "[Scpi] \":SENSe:PN:NOPE\" - Undefined header\n"
            "[Scpi] \"sens:pn:coun\" - Undefined header\n");
  EXPECT_TRUE(args.empty());
  EXPECT_EQ(count_->applies, 0);
}

TEST_F(ScpiStreamTest, EveryFailureIsLoggedWithTheItemPathAndLeavesTheListEmpty) {
  struct Case {
    const char* name;
    const char* header;
    std::vector<ScpiArg> values;
    bool query;
    int code;
  };
  // Puts 11, used in the table below, just above the range.
  count_->max_ = 10;
  const std::vector<Case> cases = {
      {"missing parameter", "SENS:PN:COUN", {}, false, 30109},
      {"wrong kind", "SENS:PN:COUN", {ScpiArg("x")}, false, 30220},
      {"out of range", "SENS:PN:COUN", {ScpiArg(11L)}, false, 30222},
      {"too long", "SENS:PN:TITL", {ScpiArg(std::string(255, 'x'))}, false, 30223},
      {"not printable", "SENS:PN:TITL", {ScpiArg("\x01")}, false, 30224},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScpiArgs args;
    for (const ScpiArg& v : c.values) args << v;
    // Only for rows with values: in the "missing parameter" row COUNt would take the 99 and fail
    // as out of range instead.
    if (!c.values.empty()) args << 99L;  // surplus behind the failing value goes too
    CerrCapture err;
    EXPECT_EQ(c.query ? RunQuery(c.header, args) : RunCommand(c.header, args), c.code);
    EXPECT_TRUE(args.empty());
    // The log names the item, not the header as typed: SENS:PN:TITL is reported as SENSe:PN:TITLe.
    const std::string path = ScpiItem::Path(FindScpiNodeByPath(c.header));
    EXPECT_EQ(err.Text(), "[Scpi] \"" + path + "\" - " + std::string(ScpiErrorMessage(c.code)) + "\n");
  }
  // All these values are refused before Apply, unlike a surplus one.
  EXPECT_EQ(count_->applies, 0);
}

TEST_F(ScpiStreamTest, AFailingApplyHasAlreadyStoredItsValue) {
  fail_->fail = true;
  ScpiArgs args;
  args << 8L;
  CerrCapture err;
  EXPECT_EQ(RunCommand("SENS:PN:FAIL", args), 30200);
  // The value is set before Apply runs and is not rolled back when Apply throws.
  EXPECT_EQ(fail_->value_, 8);
  EXPECT_EQ(log_, (CallLog{"Apply SENSe:PN:FAIL"}));  // the ancestors were not reached
  EXPECT_EQ(err.Text(), "[Scpi] \"SENSe:PN:FAIL\" - Execution error\n");
}

TEST_F(ScpiStreamTest, OtherExceptionsPassThroughUnchangedAndQuietly) {
  CerrCapture err;
  EXPECT_THROW((Scpi("SENS:PN:BROK") << 1L).Query(), std::runtime_error);
  EXPECT_EQ(err.Text(), "");  // the stream, unwound with a value left, says nothing
}

TEST_F(ScpiStreamTest, ScpiBeforeTheTreeIsInitialisedWarnsAndStillRuns) {
  ScpiMgr::SetInitialized(false);
  CerrCapture err;
  (Scpi("COUN", FindScpiNodeByPath("SENS:PN")) << 2L).Command();
  EXPECT_EQ(count_->value_, 2);
  (Scpi("SENS:PN:COUN") << 3L).Command();
  // The warning quotes the path of the start item, which is empty when the search starts at the
  // root.
  EXPECT_EQ(err.Text(),
            "Scpi(\"SENSe:PN\") called before initialized\n"
            "Scpi(\"\") called before initialized\n");
  // The flag belongs to ScpiMgr and not to this tree, so it is put back by hand.
  ScpiMgr::SetInitialized(true);
}

TEST_F(ScpiStreamTest, StreamsOnAnItem) {
  {
    // The inner block ends this capture before the next one starts, so the two counts stay apart.
    torva::test::ExpectAsserts expect;
    CerrCapture err;
    ScpiStreamOnItem(count_) << 9L;  // never run: reported by the destructor
    EXPECT_EQ(expect.Count(), 1u);
    EXPECT_EQ(count_->applies, 0);
  }
  ScpiStrAccessor text(title_);
  text.SetText("hello");
  EXPECT_EQ(title_->value_, "hello");
  EXPECT_EQ(text.GetText(), "hello");
  EXPECT_EQ(log_.back(), "Apply <root>");  // notify ancestors on

  torva::test::ExpectAsserts expect;
  // A null item is both asserted and thrown, so no stream comes into being.
  EXPECT_THROW(ScpiStreamOnItem(nullptr), ScpiException);
  EXPECT_TRUE(expect.Saw("stream on no item"));
}

TEST_F(ScpiStreamTest, MinimumAndMaximumOfNumericLeaves) {
  count_->min_ = -3;
  count_->max_ = 12;
  long lo = 0, hi = 0;
  Scpi("SENS:PN:COUN").QueryScpiMin() >> lo;
  Scpi("SENS:PN:COUN").QueryScpiMax() >> hi;
  EXPECT_EQ(lo, -3);
  EXPECT_EQ(hi, 12);

  torva::test::ExpectAsserts expect;
  // Named, so that its list can be looked at after the query. It stays empty, which leaves the
  // destructor nothing to report.
  ScpiStream s = Scpi("SENS:PN:TITL");
  s.QueryScpiMax();
  EXPECT_TRUE(expect.Saw("maximum asked of an item that is no number"));
  EXPECT_TRUE(s.Args().empty());
}

// Needs no tree: each of the three calls asserts once and returns without throwing.
TEST(ScpiStreamSequences, NullItemsAreRefused) {
  ScpiArgs args;
  torva::test::ExpectAsserts expect;
  CommandScpiNode(nullptr, args, true);
  QueryScpiNode(nullptr, args);
  RefreshScpiNode(nullptr, false);
  EXPECT_EQ(expect.Count(), 3u);
}

}  // namespace
