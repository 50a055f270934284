// The limit and spur items in the program's own registry on the test
// thread: what the state keeps and a recall restores, the memory trace's
// lower-case spur switches, values beyond the parser's range, lists a file
// import can leave behind and their refusal in a state, and the units of the minimum spur level.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "instr/InstrBase.h"
#include "instr/InstrOffset.h"
#include "instr/Meas.h"
#include "instr/TraceLimit.h"
#include "instr/chain/ProcChain.h"
#include "support/registry_fixture.h"

namespace {

using apptest::Ask;

std::vector<double> Reals(const std::string& query) {
  ScpiArray values;
  Scpi(query).Query() >> values;
  return {values.begin(), values.end()};
}

CInstrBase& Instrument(apptest::RegistryFixture& f, const char* name) {
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  CInstrBase* instr = meas ? meas->FindInstr(name) : nullptr;
  if (!instr) throw std::runtime_error(std::string("no instrument ") + name);
  return *instr;
}

// The state holds each count ahead of its list, so a recall sizes the
// list before it sets it; the lines, the report, the verdict and the
// memory trace's switches are not in it.
TEST(LimitRegistry, ARecallRestoresTheTablesCountFirst) {
  apptest::RegistryFixture f(true, 0, true, true);
  ExecuteScpiLine("IEEE4882:RST");  // as the program's start-up does
  const std::string segments = "CALCulate:PN1:TRACe1:LIMit:UPPer:SEGMent:";
  const std::string rows = "CALCulate:AM1:TRACe1:SPURious:THReshold:TABLe:";
  for (const std::string& line :
       {segments + "COUNt 3", segments + "DATA {1,-10,2,-20,3,-30,4,-40,5,-50,6,-60}", rows + "COUNt 2",
        rows + "DATA {5e4,4,20,1e3,3,25}", std::string("CALCulate:SP1:TRACe1:LIMit:STATe ON"),
        std::string("CALCulate:BB1:TRACe1:SPURious:POWer ON"), std::string("CALCulate:BB1:TRACe1:spurmemo:OMISsion ON")})
    ExecuteScpiLine(line);
  const std::vector<double> savedSegments = Reals(segments + "DATA");
  const std::vector<double> savedRows = Reals(rows + "DATA");
  ASSERT_EQ(savedSegments.size(), 12u);
  ASSERT_EQ(savedRows, (std::vector<double>{5e4, 4, 20, 1e3, 3, 25}));

  std::ostringstream state;
  RunSaveItems(state);
  const std::string text = state.str();
  for (const std::string& table : {segments, rows}) {
    const size_t count = text.find("\n" + table + "COUNt ");
    const size_t data = text.find("\n" + table + "DATA ");
    ASSERT_NE(count, std::string::npos) << table;
    ASSERT_NE(data, std::string::npos) << table;
    EXPECT_LT(count, data) << table;
  }
  for (const char* absent : {"LDATa ", "REPort", "LIMit:FAIL ", "spurmemo", "CLEar"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_NE(text.find("\nCALCulate:BB1:TRACe1:SPURious:POWer "), std::string::npos);

  for (const std::string& line : {segments + "CLEar", rows + "COUNt 5", std::string("CALCulate:SP1:TRACe1:LIMit:STATe OFF"),
                                  std::string("CALCulate:BB1:TRACe1:SPURious:OMISsion ON")})
    ExecuteScpiLine(line);
  std::istringstream in(text);
  RecallItems(in);
  EXPECT_EQ(Reals(segments + "DATA"), savedSegments);
  EXPECT_EQ(Reals(rows + "DATA"), savedRows);
  EXPECT_EQ(Ask("CALCulate:SP1:TRACe1:LIMit:STATe?"), "ON");
  EXPECT_EQ(Ask("CALCulate:BB1:TRACe1:SPURious:POWer?"), "ON");
  EXPECT_EQ(Ask("CALCulate:BB1:TRACe1:SPURious:OMISsion?"), "OFF");
}

// The memory trace's switches follow the same table as the data trace's
// and travel only with the data arrays.
TEST(LimitRegistry, TheMemorySpurSwitchesExcludeEachOther) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto& chain = dynamic_cast<BrellInstr::COffsetInstr&>(Instrument(f, "PN1")).NoiseChain();
  const std::string memo = "CALCulate:PN1:TRACe1:spurmemo:";
  struct Step {
    const char* set;
    bool omission;
    bool power;
  };
  for (const Step& s : {Step{"POWer ON", false, true}, Step{"OMISsion OFF", false, true},
                        Step{"OMISsion ON", true, false}, Step{"POWer OFF", true, false},
                        Step{"OMISsion OFF", false, false}}) {
    SCOPED_TRACE(s.set);
    ExecuteScpiLine(memo + s.set);
    EXPECT_EQ(chain.IsMemoSpurOmission(0), s.omission);
    EXPECT_EQ(chain.IsMemoSpurPowerMode(0), s.power);
    EXPECT_EQ(Ask(memo + "POWer?"), s.power ? "ON" : "OFF");
    EXPECT_FALSE(chain.IsSpurOmission(0) || chain.IsSpurPowerMode(0));  // the data trace's own stay off
  }
  for (const char* leaf : {"OMISsion", "POWer"}) {
    ScpiItem* item = FindScpiNodeByPath(memo + leaf);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->IsDataArray());
    EXPECT_FALSE(item->HasFlag(ScpiItem::F_SAVE));
  }
}

// Beyond the parser's number range, in-process: the record clamps.
TEST(LimitRegistry, SegmentValuesBeyondTheLimitRangeAreClamped) {
  apptest::RegistryFixture f(true, 0, true, true);
  // Such values come only as binary blocks (the text of a number is bounded).
  (Scpi("CALCulate:SP1:TRACe1:LIMit:LOWer:SEGMent:DATA") << ScpiArray{-1e40, 1e40, 1e300, -1e40}).Command();
  EXPECT_EQ(Reals("CALCulate:SP1:TRACe1:LIMit:LOWer:SEGMent:DATA"),
            (std::vector<double>{-9.9e37, 9.9e37, 9.9e37, -9.9e37}));
}

// A file import writes the record and the chain directly and may leave
// lists that no count describes: the queries answer them as they are.
TEST(LimitRegistry, QueriesAnswerListsNoCountDescribes) {
  apptest::RegistryFixture f(true, 0, true, true);
  CInstrBase& pn = Instrument(f, "PN1");
  CTraceLimit& record = pn.GetLimitMgr()->GetTrace(0);
  std::vector<double> many;
  for (int i = 0; i < 150; ++i) many.insert(many.end(), {1.0 * i, -1.0, 1.0 * i + 1, -2.0});
  record.SetUpperSegments(many);
  record.SetLowerSegments({});
  const std::string segments = "CALCulate:PN1:TRACe1:LIMit:";
  EXPECT_EQ(Ask(segments + "UPPer:SEGMent:COUNt?"), "100");
  EXPECT_EQ(Reals(segments + "UPPer:SEGMent:DATA"), many);
  EXPECT_EQ(Ask(segments + "LOWer:SEGMent:COUNt?"), "1");
  EXPECT_TRUE(Reals(segments + "LOWer:SEGMent:DATA").empty());
  // A count set afterwards brings the table back in line.
  ExecuteScpiLine(segments + "LOWer:SEGMent:COUNt 1");
  EXPECT_EQ(Reals(segments + "LOWer:SEGMent:DATA"), (std::vector<double>{0, -9.9e37, 0, -9.9e37}));

  auto& chain = dynamic_cast<BrellInstr::COffsetInstr&>(pn).NoiseChain();
  chain.SetSpurThresholdTable(0, {1e3, 5});
  const std::string table = "CALCulate:PN1:TRACe1:SPURious:THReshold:TABLe:";
  EXPECT_EQ(Ask(table + "COUNt?"), "1");
  EXPECT_EQ(Reals(table + "DATA"), (std::vector<double>{1e3, 5}));
}

// Where the points and the record's stimulus disagree, a line is refused
// with -200 and nothing changes; the report answers the record's marks.
TEST(LimitRegistry, ALineForAnotherStimulusIsRefused) {
  apptest::RegistryFixture f(true, 0, true, true);
  ExecuteScpiLine("IEEE4882:RST");
  CInstrBase& pn = Instrument(f, "PN1");
  const size_t points = static_cast<size_t>(pn.GetPoints(0));
  ASSERT_GT(points, 3u);
  CTraceLimit& record = pn.GetLimitMgr()->GetTrace(0);
  record.SetStimulus({1e3, 1e4, 1e5}, true);
  const std::string line = "CALCulate:PN1:TRACe1:LIMit:UPPer:LDATa";
  std::string values;
  for (size_t i = 0; i < points; ++i) values += (i ? "," : "") + std::string("-50");
  try {
    ExecuteScpiLine(line + " {" + values + "}");
    ADD_FAILURE() << "the line was taken";
  } catch (const ScpiException& e) {
    EXPECT_EQ(e.code, ScpiMgr::kScpiExecutionError);
  }
  EXPECT_EQ(record.GetUpperLimit(), std::vector<double>(3, 9.9e37));
  EXPECT_EQ(Reals("CALCulate:PN1:TRACe1:LIMit:REPort:DATA"), std::vector<double>(3, 0.0));
}

// The minimum level reads in dBc where the trace is relative to the
// carrier, and in BB in the level unit of the trace's format, renewed at
// every query and shown by its entry.
TEST(LimitRegistry, TheMinimumSpurLevelTakesItsTracesUnit) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto unitOf = [](const std::string& mode) {
    const std::string path = "CALCulate:" + mode + ":TRACe1:SPURious:THReshold:LEVel:MINimum";
    double level = 0;
    Scpi(path).Query() >> level;
    return static_cast<ScpiVar_REAL*>(FindScpiNodeByPath(path))->GetUnit();
  };
  EXPECT_EQ(unitOf("PN1"), "dBc");
  EXPECT_EQ(unitOf("AM1"), "dBc");
  EXPECT_EQ(unitOf("BB1"), "dBV");
  ScpiMgr::ScpiNumEntry* entry =
      ScpiEntry::GetNumEntry(FindScpiNodeByPath("CALCulate:BB1:TRACe1:SPURious:THReshold:LEVel:MINimum"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetUnit(), "dBV");
  ExecuteScpiLine("CALCulate:BB1:TRACe1:FORMat DBMHz");
  EXPECT_EQ(unitOf("BB1"), "dBm");
  EXPECT_EQ(entry->GetUnit(), "dBm");
}

// Lines that pass the state's recall: every line that failed is kept.
class FailedLines : public ScpiMgr::IRecallErrHandler {
 public:
  void OnLineOk(const std::string&) override {}
  bool OnLineError(const std::string& line) override {
    failed.push_back(line);
    return true;
  }
  std::vector<std::string> failed;
};

// A table emptied behind the tree's back (the record written directly) is
// saved as an empty list, which no count describes: a recall refuses such
// a line as it refuses any list short of its count, and the tables keep the
// rows they had.
TEST(LimitRegistry, AnEmptyTableInAStateIsARefusedLine) {
  apptest::RegistryFixture f(true, 0, true, true);
  ExecuteScpiLine("IEEE4882:RST");
  struct Table {
    const char* instrument;
    int trace;
  };
  const Table limits[] = {{"PN1", 0}, {"AM1", 0}, {"BB1", 0}, {"SP1", 0}, {"FP1", 3}, {"TR1", 2}};
  for (const Table& t : limits) {
    CTraceLimit& record = Instrument(f, t.instrument).GetLimitMgr()->GetTrace(t.trace);
    record.SetUpperSegments({});
    record.SetLowerSegments({});
  }
  for (const char* noise : {"PN1", "AM1", "BB1"})
    dynamic_cast<BrellInstr::COffsetInstr&>(Instrument(f, noise)).NoiseChain().SetSpurThresholdTable(0, {});

  std::ostringstream state;
  RunSaveItems(state);
  ExecuteScpiLine("IEEE4882:RST");
  std::istringstream in(state.str());
  FailedLines lines;
  RecallItems(in, &lines);
  std::vector<std::string> expected;
  for (const Table& t : limits) {
    const std::string limit = std::string("CALCulate:") + t.instrument + ":TRACe" + std::to_string(t.trace + 1) + ":LIMit:";
    expected.push_back(limit + "LOWer:SEGMent:DATA {}");
    expected.push_back(limit + "UPPer:SEGMent:DATA {}");
    EXPECT_EQ(Reals(limit + "UPPer:SEGMent:DATA"), (std::vector<double>{0, 9.9e37, 0, 9.9e37})) << limit;
    EXPECT_EQ(Reals(limit + "LOWer:SEGMent:DATA"), (std::vector<double>{0, -9.9e37, 0, -9.9e37})) << limit;
  }
  for (const char* noise : {"PN1", "AM1", "BB1"}) {
    const std::string table = std::string("CALCulate:") + noise + ":TRACe1:SPURious:THReshold:TABLe:DATA";
    expected.push_back(table + " {}");
    EXPECT_EQ(Reals(table), (std::vector<double>{0, 2, 30})) << noise;
  }
  std::sort(expected.begin(), expected.end());
  std::sort(lines.failed.begin(), lines.failed.end());
  EXPECT_EQ(lines.failed, expected);
}

}  // namespace
