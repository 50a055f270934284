// The file commands in the program's own registry (simulation, its real
// instruments), the test thread being the UI thread: imported limit lines
// and threshold tables land in the trace's records, TR's long record as
// CSV, and the number forms of the trace files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "instr/InstrOffset.h"
#include "instr/InstrTR.h"
#include "instr/Meas.h"
#include "instr/TraceLimit.h"
#include "instr/chain/ProcChain.h"
#include "support/registry_fixture.h"
#include "support/state_files.h"
#include "ui/scpi/mmem/TraceCsv.h"

namespace {

namespace fs = std::filesystem;

// The error a command ends with, 0 for none.
int ErrorOf(const std::string& command) {
  try {
    ExecuteScpiLine(command);
    return 0;
  } catch (const ScpiException& e) {
    return ScpiErrorNumber(e.code);
  }
}

std::string Numbers(int count, double first) {
  std::ostringstream text;
  for (int i = 0; i < count; ++i) text << (i ? (i % 4 ? "," : "\n") : "") << first + i;
  return text.str();
}

std::vector<double> Ramp(int count, double first) {
  std::vector<double> v;
  for (int i = 0; i < count; ++i) v.push_back(first + i);
  return v;
}

class MmemRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    meas_ = dynamic_cast<CMeas*>(f_.Registry().get_meas_instance());
    ASSERT_NE(meas_, nullptr);
  }
  void Write(const std::string& name, const std::string& text) {
    mmemtest::WriteBytes(f_.home.Path() / "F" / name, text);
  }
  CTraceLimit& Limit(const char* instr, int trace) { return meas_->FindInstr(instr)->GetLimitMgr()->GetTrace(trace); }

  apptest::RegistryFixture f_{true, 0, true, true};
  CMeas* meas_ = nullptr;
};

TEST_F(MmemRegistry, LimitLinesReplaceTheTraceLineAsAWhole) {
  struct Row {
    const char* name;
    std::string text;
    std::vector<double> segments;
  };
  const Row rows[] = {
      {"nine numbers: two segments", Numbers(9, 1), Ramp(8, 1)},
      {"a commented heading is skipped", "#x1,y1,x2,y2\n" + Numbers(4, 5), Ramp(4, 5)},
      {"500 numbers: the first 100 segments", Numbers(500, 0), Ramp(400, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write("lim.CSV", row.text);
    ASSERT_EQ(ErrorOf("MMEMory:SP1:TRACe1:LOAD:LIMit:UPPer \"F:\\lim.CSV\""), 0);
    EXPECT_EQ(Limit("SP1", 0).GetUpperSegments(), row.segments);
  }
  // The lower line of another trace, through the bare family names.
  Write("low.csv", Numbers(4, -4));
  ASSERT_EQ(ErrorOf("MMEMory:FP:TRACe3:LOAD:LIMit:LOWer \"F:\\low.csv\""), 0);
  ASSERT_EQ(ErrorOf("MMEMory:FP1:#TRACe 3"), 0);
  EXPECT_EQ(Limit("FP1", 2).GetLowerSegments(), Ramp(4, -4));
  EXPECT_TRUE(Limit("FP1", 0).GetLowerSegments().empty());
  // A short file, or one with a heading of texts (no numbers), keeps the
  // old line.
  Write("short.csv", "1,2,3\n");
  EXPECT_EQ(ErrorOf("MMEMory:SP1:TRACe1:LOAD:LIMit:UPPer \"F:\\short.csv\""), 70);
  EXPECT_EQ(Limit("SP1", 0).GetUpperSegments(), Ramp(400, 0));
  Write("heading.csv", "x1,y1,x2,y2\n" + Numbers(4, 5));
  EXPECT_EQ(ErrorOf("MMEMory:SP1:TRACe1:LOAD:LIMit:UPPer \"F:\\heading.csv\""), 70);
  EXPECT_EQ(Limit("SP1", 0).GetUpperSegments(), Ramp(400, 0));
}

TEST_F(MmemRegistry, ThresholdTablesOfTheNoiseModes) {
  auto* pn = dynamic_cast<BrellInstr::COffsetInstr*>(meas_->FindInstr("PN1"));
  ASSERT_NE(pn, nullptr);
  Write("thr.csv", Numbers(61, 1));
  ASSERT_EQ(ErrorOf("MMEMory:PN1:TRACe1:LOAD:SPURious:THReshold \"F:\\thr.csv\""), 0);
  const std::vector<double> table = pn->NoiseChain().GetSpurThresholdTable(0);
  ASSERT_EQ(table.size(), 60u);
  Write("two.csv", "1,2\n");
  EXPECT_EQ(ErrorOf("MMEMory:PN1:TRACe1:LOAD:SPURious:THReshold \"F:\\two.csv\""), 70);
  EXPECT_EQ(pn->NoiseChain().GetSpurThresholdTable(0), table);
  EXPECT_EQ(FindScpiNodeByPath("MMEMory:SP1:TRACe1:LOAD:SPURious"), nullptr);
  EXPECT_NE(FindScpiNodeByPath("MMEMory:BB1:TRACe1:LOAD:SPURious:THReshold"), nullptr);
}

TEST_F(MmemRegistry, LongRecordOfTransientTraces) {
  auto* tr = dynamic_cast<CInstrTR*>(meas_->FindInstr("TR1"));
  ASSERT_NE(tr, nullptr);
  ASSERT_EQ(ErrorOf("MMEMory:TR1:TRACe2:STORe:long_data \"F:\\long.csv\""), 0);
  const std::vector<double> y = tr->GetLongData(1).value_or(std::vector<double>{});
  const std::string text = mmemtest::ReadBytes(f_.home.Path() / "F" / "long.csv");
  std::istringstream lines(text);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.substr(0, 9), "Time (s),");
  const std::vector<double> x = MMEM::LongRecordX(tr->GetStart(1), tr->GetStop(1), y.size());
  size_t n = 0;
  for (; std::getline(lines, line); ++n) {
    ASSERT_LT(n, y.size());
    EXPECT_EQ(line, MMEM::FormatCsvNumber(x[n]) + "," + MMEM::FormatCsvNumber(y[n]) + "\r");
  }
  EXPECT_EQ(n, y.size());
  EXPECT_EQ(FindScpiNodeByPath("MMEMory:PN1:TRACe1:STORe:long_data"), nullptr);
}

// MMEMory:instr is the node of the active window's instrument.
TEST_F(MmemRegistry, TheInstrLinkStoresTheActiveInstrumentsTrace) {
  struct Row {
    const char* instrument;
    const char* heading;
  };
  for (const Row& row : {Row{"SP1", "Frequency (Hz),"}, Row{"FP1", "DC Control Voltage (V),"}}) {
    ASSERT_EQ(ErrorOf(std::string(":DISP:WIND:ACT ") + row.instrument), 0);
    ASSERT_EQ(ErrorOf("MMEMory:instr:TRACe:STORe:DATA \"F:\\active.csv\""), 0) << row.instrument;
    const std::string text = mmemtest::ReadBytes(f_.home.Path() / "F" / "active.csv");
    EXPECT_EQ(text.substr(0, std::string(row.heading).size()), row.heading) << text.substr(0, 80);
  }
}

TEST(TraceCsvNumbers, PrintedWithThreeExponentDigits) {
  const std::pair<double, const char*> rows[] = {
      {1000, "+1.00000000000e+003"}, {-0.5, "-5.00000000000e-001"}, {0, "+0.00000000000e+000"},
      {1e-100, "+1.00000000000e-100"}, {-1.5e300, "-1.50000000000e+300"}, {1e6, "+1.00000000000e+006"},
  };
  for (const auto& [value, text] : rows) EXPECT_EQ(MMEM::FormatCsvNumber(value), text) << value;
}

TEST(TraceCsvNumbers, LongRecordAxisSnapsItsZeroOnly) {
  const std::vector<double> symmetric = MMEM::LongRecordX(-1e-3, 1e-3, 201);
  EXPECT_EQ(symmetric.front(), -1e-3);
  EXPECT_EQ(symmetric.back(), 1e-3);
  EXPECT_EQ(MMEM::FormatCsvNumber(symmetric[100]), "+0.00000000000e+000");
  EXPECT_NE(symmetric[99], 0.0);
  const std::vector<double> positive = MMEM::LongRecordX(0, 1, 11);
  EXPECT_EQ(positive[0], 0.0);
  EXPECT_DOUBLE_EQ(positive[3], 0.3);
  EXPECT_EQ(MMEM::LongRecordX(2, 5, 1), std::vector<double>{2});  // one value: one line at the start
  EXPECT_TRUE(MMEM::LongRecordX(2, 5, 0).empty());
}

}  // namespace
