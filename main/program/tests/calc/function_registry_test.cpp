// The trace analysis choices in the program's own registry on the test
// thread: what the instrument is told, the analysis boxes of the graph
// (which no remote query reads) and what a state save writes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "support/registry_fixture.h"

namespace {

class FunctionRegistry : public ::testing::Test {
 protected:
  // Preset as the program's start-up does, so the instruments hold the
  // tree's choices.
  FunctionRegistry() : f_(true, 0, true, true) {
    meas_ = dynamic_cast<CMeas*>(f_.Registry().get_meas_instance());
    ScpiMgr::Preset();
  }
  CInstrBase& Instr(const char* name) { return *meas_->FindInstr(name); }
  static std::vector<std::string> Box(CInstrBase& instr, int t, bool data) {
    return instr.GetGraphMgr()->GetTraceTextLines(t, data);
  }

  apptest::RegistryFixture f_;
  CMeas* meas_ = nullptr;
};

// TYPE names the instrument's function and fills both boxes of the trace
// at once, headed by the function's name and the two ranges.
TEST_F(FunctionRegistry, TheTypeSelectsTheFunctionAndFillsBothBoxes) {
  ASSERT_NE(meas_, nullptr);
  struct Row {
    const char* instr;
    int trace;
    const char* choice;
    const char* function;
    const char* title;
  };
  const Row rows[] = {
      {"PN1", 1, "STAT", "statistics", "=== Statistics ==="},
      {"PN1", 1, "INT", "integ_noise", "=== Noise ==="},
      {"TR1", 3, "LREG", "linear_reg", "=== Linear Regression ==="},
      {"FP1", 2, "LREG", "linear_reg", "=== Linear Regression ==="},
      {"USER1", 8, "STAT", "statistics", "=== Statistics ==="},
  };
  for (const Row& r : rows) {
    const std::string function = "CALC:" + std::string(r.instr) + ":TRAC" + std::to_string(r.trace) + ":FUNC:";
    SCOPED_TRACE(function + r.choice);
    CInstrBase& instr = Instr(r.instr);
    const int t = r.trace - 1;
    ExecuteScpiLine(function + "TYPE " + r.choice);
    EXPECT_EQ(instr.GetAnalysisFunction(t), r.function);
    for (bool data : {true, false}) {
      const std::vector<std::string> box = Box(instr, t, data);
      ASSERT_GE(box.size(), 3u);
      EXPECT_EQ(box[0], r.title);
      EXPECT_EQ(box[1], "Analysis Range X: Band Marker");
      EXPECT_EQ(box[2], "Analysis Range Y: Band Marker");
      EXPECT_GT(box.size(), 3u) << "the results follow";
    }
    ExecuteScpiLine(function + "TYPE OFF");
    EXPECT_EQ(instr.GetAnalysisFunction(t), "OFF");
    EXPECT_TRUE(Box(instr, t, true).empty());
    EXPECT_TRUE(Box(instr, t, false).empty());
  }
}

// A range choice reaches the instrument and both boxes at once.
TEST_F(FunctionRegistry, ARangeChoiceChangesBothBoxesAtOnce) {
  ASSERT_NE(meas_, nullptr);
  CInstrBase& tr = Instr("TR1");
  ExecuteScpiLine("CALC:TR:TRAC2:FUNC:TYPE STAT");
  ExecuteScpiLine("CALC:TR:TRAC2:FUNC:DOM:Y FRAN");
  EXPECT_EQ(tr.GetAnalysisDomainY(1), 0);
  EXPECT_EQ(tr.GetAnalysisDomainX(1), 1);
  for (bool data : {true, false}) {
    const std::vector<std::string> box = Box(tr, 1, data);
    ASSERT_GE(box.size(), 3u);
    EXPECT_EQ(box[1], "Analysis Range X: Band Marker");
    EXPECT_EQ(box[2], "Analysis Range Y: Full Range");
  }
  ExecuteScpiLine("CALC:TR:TRAC2:FUNC:DOM:X FRAN");
  EXPECT_EQ(tr.GetAnalysisDomainX(1), 0);
  EXPECT_EQ(Box(tr, 1, true)[1], "Analysis Range X: Full Range");
  EXPECT_EQ(Box(tr, 1, false)[1], "Analysis Range X: Full Range");
  EXPECT_TRUE(Box(tr, 0, true).empty()) << "another trace's box stays empty";
}

// The state holds the choices of every trace and nothing of the queries.
TEST_F(FunctionRegistry, TheStateHoldsTheChoicesAndNoQuery) {
  ASSERT_NE(meas_, nullptr);
  ExecuteScpiLine("CALC:PN:TRAC:FUNC:TYPE INT");
  ExecuteScpiLine("CALC:PN:TRAC:FUNC:DOM:X FRAN");
  ExecuteScpiLine("CALC:PN:TRAC:FUNC:AVAR:DATA? 1e-3,1e6");
  std::ostringstream state;
  RunSaveItems(state);
  const std::string text = state.str();
  for (const char* line :
       {"CALCulate:PN1:TRACe1:FUNCtion:TYPE INTegral", "CALCulate:PN1:TRACe1:FUNCtion:DOMain:X FRANge",
        "CALCulate:PN1:TRACe1:FUNCtion:DOMain:Y BDMarker", "CALCulate:USER1:TRACe8:FUNCtion:TYPE OFF",
        "CALCulate:TR1:TRACe4:FUNCtion:DOMain:Y BDMarker"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  for (const char* name : {"STATistics", "INTegral:", "AVARiance", "LREGression:", "avg_time", "mean", "allan_var"})
    EXPECT_EQ(text.find(name), std::string::npos) << name;

  // A recall gives the instrument its choices again.
  ExecuteScpiLine("CALC:PN:TRAC:FUNC:TYPE OFF");
  ExecuteScpiLine("CALC:PN:TRAC:FUNC:DOM:X BDM");
  std::istringstream in(text);
  RecallItems(in);
  CInstrBase& pn = Instr("PN1");
  EXPECT_EQ(pn.GetAnalysisFunction(0), "integ_noise");
  EXPECT_EQ(pn.GetAnalysisDomainX(0), 0);
  EXPECT_EQ(Box(pn, 0, true).at(1), "Analysis Range X: Full Range");
}

}  // namespace

namespace {

// Only the Allan variance's inputs take a value, and nothing else: the
// methods and their results are queries.
TEST(FunctionTree, OnlyTheAllanVarianceInputsTakeValues) {
  apptest::RegistryFixture f(true, 0, true, true);
  struct Row {
    const char* path;
    bool command;
    bool query;
  };
  const Row rows[] = {
      {"CALC:PN1:TRAC1:FUNC:AVAR:DATA", false, true},
      {"CALC:PN1:TRAC1:FUNC:AVAR:DATA:avg_time", true, false},
      {"CALC:PN1:TRAC1:FUNC:AVAR:MEM:fcutoff", true, false},
      {"CALC:PN1:TRAC1:FUNC:AVAR:MEM:jitter", false, true},
      {"CALC:TR1:TRAC2:FUNC:LREG:MEM:b", false, true},
      {"CALC:USER1:TRAC8:FUNC:STAT:DATA:mean", false, true},
      {"CALC:SP1:TRAC1:FUNC:DOM:Y", true, true},
      {"CALC:BB1:TRAC1:FUNC:TYPE", true, true},
  };
  for (const Row& r : rows) {
    const ScpiItem* item = FindScpiNodeByPath(r.path);
    ASSERT_NE(item, nullptr) << r.path;
    EXPECT_EQ(item->HasFlag(ScpiItem::F_COMMAND), r.command) << r.path;
    EXPECT_EQ(item->HasFlag(ScpiItem::F_QUERY), r.query) << r.path;
  }
}

}  // namespace
