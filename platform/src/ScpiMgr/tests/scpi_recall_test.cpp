// SCPI text run line by line, as state recall and start-up scripts run it:
// how a line is cut into header and values, which lines are queries or
// comments, the errors of malformed lines, and how a recall reports its
// lines and stops.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"
#include "scpi_test_support.h"
#include "testing/asserts.h"

namespace {

using namespace scpitest;

// Header, then the values, as ExecuteScpiLine cuts them.
std::vector<std::string> CutLine(const std::string& line) {
  ScpiMgr::ScpiLineTokenizer tokens(line);
  std::vector<std::string> out;
  out.push_back(tokens.NextArgToken(" \t").value_or("<none>"));
  while (std::optional<std::string> value = tokens.NextValue()) out.push_back(*value);
  return out;
}

struct CutCase {
  const char* line;
  std::vector<std::string> tokens;
};

TEST(ScpiLineTokenizer, CutsHeaderAndValuesKeepingQuotedSeparators) {
  const CutCase cases[] = {
      {"SENS:FREQ 10M", {"SENS:FREQ", "10M"}},
      {"SENS:FREQ?", {"SENS:FREQ?"}},
      {"\t A\t1 , 2 ", {"A", "1", "2"}},
      {"A \"x, \"\"y\"\"\", {1,2}, [ab,c]", {"A", "\"x, \"\"y\"\"\"", "{1,2}", "[ab,c]"}},
      {"A \" padded \"", {"A", "\" padded \""}},
      {"A 'q,''r', z", {"A", "'q,''r'", "z"}},
      {"A x\"q,r\"y, z", {"A", "x\"q,r\"y", "z"}},
      {"A \"open, to the end", {"A", "\"open, to the end"}},
      {"A {1,2", {"A", "{1,2"}},
      {"A 1,,2", {"A", "1", "", "2"}},
      {"A   ", {"A", ""}},
      {"A 1,", {"A", "1", ""}},
      {"A 1\r", {"A", "1"}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(CutLine(c.line), c.tokens);
  }
}

TEST(ScpiLineTokenizer, AskingPastTheEndIsAProgrammingError) {
  ScpiMgr::ScpiLineTokenizer tokens("A");
  EXPECT_EQ(tokens.NextArgToken(" "), "A");
  EXPECT_TRUE(tokens.IsLast());
  torva::test::ExpectAsserts asserts;
  EXPECT_EQ(tokens.NextArgToken(" "), std::nullopt);
  EXPECT_TRUE(asserts.Saw("!IsLast()"));
}

// A method with one parameter and one result.
class DoubleIt : public Method {
 public:
  void Init() override {
    in_ = &Add<IntLeaf>("IN");
    MarkParametersSetOnly();
    out_ = &Add<IntLeaf>("OUT");
  }
  void Update() override { out_->value_ = 2 * in_->GetValue(); }

 private:
  IntLeaf* in_ = nullptr;
  IntLeaf* out_ = nullptr;
};

// SENSe:{COUNt, TITLe, LIST (array of 2)}, CALCulate:DOUBle, SYSTem:PRESet
class ScpiLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<Node>();
    ScpiMgr::SetRoot(root_.get());
    auto* sense = &root_->Add<Node>("SENSe");
    count_ = &sense->Add<IntLeaf>("COUNt");
    title_ = &sense->Add<StrLeaf>("TITLe");
    list_ = &sense->Add<ArrayLeaf>("LIST");
    list_->SetSize(2);
    root_->Add<Node>("CALCulate").Add<DoubleIt>("DOUBle");
    preset_ = &root_->Add<Node>("SYSTem").Add<Method>("PRESet");
    InitTree(*root_);
  }

  // The response, or "error <code>".
  std::string Run(const std::string& line) {
    try {
      return ExecuteScpiLine(line);
    } catch (const ScpiException& e) {
      return "error " + std::to_string(e.code);
    }
  }

  std::unique_ptr<Node> root_;
  IntLeaf* count_ = nullptr;
  StrLeaf* title_ = nullptr;
  ArrayLeaf* list_ = nullptr;
  Method* preset_ = nullptr;
};

TEST_F(ScpiLineTest, CommandsQueriesAndComments) {
  CerrCapture quiet;
  const struct {
    const char* line;
    const char* result;
  } cases[] = {
      {"SENS:COUN 5", ""},
      {"SENSe:COUNt?", "5\n"},
      {"SENS:TITL \"a, \"\"b\"\"\"", ""},
      {"SENS:TITL?", "\"a, \"\"b\"\"\"\n"},
      {"SENS:LIST {1.5,-2k}", ""},
      {"SENS:LIST?", "{1.5,-2k}\n"},
      {"CALC:DOUB? 21", "42\n"},
      {"SYST:PRES", ""},
      {"// SENS:COUN 9", ""},
      {"SENS:COUN?", "5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.result);
  }
  EXPECT_EQ(title_->GetValue(), "a, \"b\"");
  EXPECT_EQ(preset_->applies, 1);
}

TEST_F(ScpiLineTest, MalformedLinesFailWithAClearError) {
  const struct {
    const char* line;
    const char* result;
  } cases[] = {
      {"", "error 30113"},
      {"   ", "error 30113"},
      {"?", "error 30113"},
      {"SENS:NOPE 1", "error 30113"},
      {"SENS:COUN 5,", "error 30109"},         // a trailing comma promises a value
      {"SENS:COUN 1,2", "error 30108"},        // one value too many
      {"SYST:PRES   ", "error 30109"},         // blanks leave room for a value
      {"SENS:COUN 1,,2", "error 30109"},       // and so does an empty one
      {"SENS:COUN? 3", "error 30108"},         // a query that takes no value
      {"SENS:COUN abc", "error 30220"},        // not a number
      {"SENS:COUN 5abc", "error 30220"},       // not only a number
      {"SENS:TITL x", "error 30220"},          // a string is quoted
      {"SENS:TITL \"x", "error 30220"},        // and closed
      {"SENS:LIST {1,x}", "error 30220"},      // every element a number
      {"CALC:DOUB?", "error 30109"},           // its parameter is missing
      {" // not a comment", "error 30113"},    // "//" counts only at the start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CerrCapture err;
    EXPECT_EQ(Run(c.line), c.result);
    EXPECT_TRUE(err.Text().starts_with("[Scpi] ")) << err.Text();
  }
  EXPECT_EQ(preset_->applies, 0);  // the missing value is found before it runs
  EXPECT_EQ(count_->GetValue(), 1);  // "1,2" stored its first value before failing
}

// Records what a recall reports; goes on after errors unless told not to.
class RecordingHandler : public ScpiMgr::IRecallErrHandler {
 public:
  explicit RecordingHandler(bool goOn) : goOn_(goOn) {}
  void OnLineOk(const std::string& line) override { seen.push_back("ok " + line); }
  bool OnLineError(const std::string& line) override {
    seen.push_back("error " + line);
    return goOn_;
  }
  std::vector<std::string> seen;

 private:
  bool goOn_;
};

const char kScript[] =
    "SENS:COUN 3\n"
    "\n"
    "SENS:NOPE 1\n"
    "// comment\n"
    "SENS:TITL \"after\"\n";

TEST_F(ScpiLineTest, ARecallReportsEveryLineAndGoesOnWhileTheHandlerSaysSo) {
  std::istringstream in(kScript);
  RecordingHandler handler(true);
  CerrCapture quiet;
  RecallItems(in, &handler);
  EXPECT_EQ(handler.seen, (std::vector<std::string>{"ok SENS:COUN 3", "error SENS:NOPE 1", "ok // comment",
                                                    "ok SENS:TITL \"after\""}));
  EXPECT_EQ(count_->GetValue(), 3);
  EXPECT_EQ(title_->GetValue(), "after");
}

TEST_F(ScpiLineTest, AHandlerThatSaysStopEndsTheRecallQuietly) {
  std::istringstream in(kScript);
  RecordingHandler handler(false);
  CerrCapture quiet;
  EXPECT_NO_THROW(RecallItems(in, &handler));
  EXPECT_EQ(handler.seen, (std::vector<std::string>{"ok SENS:COUN 3", "error SENS:NOPE 1"}));
  EXPECT_EQ(title_->GetValue(), "");
}

TEST_F(ScpiLineTest, TheDefaultHandlerWritesTheFailingLineAndStops) {
  std::istringstream in(kScript);
  CerrCapture err;
  RecallItems(in);
  EXPECT_EQ(err.Text(), "[Scpi] \"SENS:NOPE\" - Undefined header\nRecall failed> SENS:NOPE 1\n");
  EXPECT_EQ(count_->GetValue(), 3);
  EXPECT_EQ(title_->GetValue(), "");
}

TEST_F(ScpiLineTest, AnEmptyStreamRecallsNothing) {
  std::istringstream in("");
  RecordingHandler handler(true);
  RecallItems(in, &handler);
  EXPECT_TRUE(handler.seen.empty());
}

// Serves its text, then fails the read like a vanished medium.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) { setg(text_.data(), text_.data(), text_.data() + text_.size()); }

 protected:
  int_type underflow() override { throw std::ios_base::failure("read error"); }

 private:
  std::string text_;
};

TEST_F(ScpiLineTest, AReadErrorBeforeTheEndIsAnExecutionError) {
  FailingBuffer buffer("SENS:COUN 4\nSENS:CO");
  std::istream in(&buffer);
  RecordingHandler handler(true);
  try {
    RecallItems(in, &handler);
    ADD_FAILURE() << "the read error went unnoticed";
  } catch (const ScpiException& e) {
    EXPECT_EQ(e.code, 30200);
  }
  EXPECT_EQ(handler.seen, (std::vector<std::string>{"ok SENS:COUN 4"}));
  EXPECT_EQ(count_->GetValue(), 4);
}

}  // namespace
