// The CALCulate arrays in the program's own registry (simulation, its real
// instruments), the test thread being the UI thread: an element count is
// the point count of the array's sub-mode at the moment of the command,
// with no command in between.
#include <gtest/gtest.h>

#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "instr/InstrBase.h"
#include "instr/InstrTR.h"
#include "instr/Meas.h"
#include "support/registry_fixture.h"

namespace {

// The number of values a query answers; -1 when it fails.
int CountOf(const std::string& query) {
  try {
    const std::string answer = ExecuteScpiLine(query);
    int n = 1;
    for (char c : answer) n += c == ',';
    return n;
  } catch (const ScpiException&) {
    return -1;
  }
}

TEST(CalcRegistry, ArraysFollowThePointCountOfTheirSubMode) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  auto* tr = dynamic_cast<CInstrTR*>(meas->FindInstr("TR1"));
  CInstrBase* pn = meas->FindInstr("PN1");
  ASSERT_NE(tr, nullptr);
  ASSERT_NE(pn, nullptr);

  // A wide-band span of 1 ms takes 1001 points; the narrow band keeps its own.
  const int narrow = tr->GetPoints(1);
  tr->SetSpan(1.4e-3, 0);
  ASSERT_EQ(tr->GetPoints(0), 1001);
  ASSERT_NE(narrow, 1001);
  EXPECT_EQ(CountOf("CALC:TR:TRAC1:DATA:FDAT?"), 1001);
  EXPECT_EQ(CountOf("CALC:TR:WIDE:DATA:RDAT?"), 1001);
  EXPECT_EQ(CountOf("CALC:TR:WIDE:DATA:XDAT?"), 1001);
  for (const char* trace : {"TRAC2", "TRAC3", "TRAC4"})
    EXPECT_EQ(CountOf(std::string("CALC:TR:") + trace + ":DATA:FDAT?"), narrow) << trace;
  EXPECT_EQ(CountOf("CALC:TR:NARR:DATA:XDAT?"), narrow);
  EXPECT_EQ(CountOf("CALC:TR:NARR:DATA:RDAT?"), 3 * narrow);

  // A narrower PN span has fewer points at once.
  const int before = pn->GetPoints(0);
  pn->SetStop(pn->GetStop(0) / 100, 0);
  const int after = pn->GetPoints(0);
  ASSERT_LT(after, before);
  EXPECT_EQ(CountOf("CALC:PN:TRAC:DATA:FDAT?"), after);
  EXPECT_EQ(CountOf("CALC:PN:DATA:PDAT?"), after);
}

// CALCulate:instr is the mode of the active window's instrument; the
// instrument that sweeps (TRIGger:MODE) does not move it.
TEST(CalcRegistry, TheInstrAliasFollowsTheActiveWindow) {
  apptest::RegistryFixture f(true, 0, true, true);
  BrellInstr::IMeasurement* meas = f.Registry().get_meas_instance();
  ASSERT_NE(meas, nullptr);
  struct Row {
    const char* instrument;
    const char* points;  // one value per point of trace 1
  };
  const Row rows[] = {{"FP1", "CALC:FP:DATA:XDAT?"}, {"TR1", "CALC:TR:WIDE:DATA:XDAT?"}, {"PN1", "CALC:PN:DATA:XDAT?"}};
  for (const Row& row : rows) {
    ExecuteScpiLine(std::string(":DISP:WIND:ACT ") + row.instrument);
    ASSERT_TRUE(meas->SetActiveInstr(row.instrument == std::string("FP1") ? "TR1" : "FP1"));
    EXPECT_EQ(CountOf("CALC:instr:TRAC1:DATA:FDAT?"), CountOf(row.points)) << row.instrument;
  }
  EXPECT_EQ(CountOf("CALC:instr:ALLT:ACT?"), -1);  // PN has one trace and no active-trace choice
  ExecuteScpiLine(":DISP:WIND:ACT FP1");
  ExecuteScpiLine("CALC:instr:ALLT:ACT 3");
  EXPECT_EQ(ExecuteScpiLine("CALC:FP:ALLT:ACT?"), ExecuteScpiLine("CALC:instr:ALLT:ACT?"));
  EXPECT_NE(ExecuteScpiLine("CALC:FP:ALLT:ACT?"), ExecuteScpiLine("CALC:TR:ALLT:ACT?"));
}

// Activating a trace that is switched off shows it; the markers couple on
// the set of the active trace.
TEST(CalcRegistry, TheActiveTraceIsShownAndItsMarkersAreTheCoupledSet) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  GraphMgr::CGraphMgr* user = meas->FindInstr("USER1")->GetGraphMgr();
  ASSERT_FALSE(user->IsTraceEnabled(7));
  ExecuteScpiLine("CALC:USER:ALLT:ACT 8");
  EXPECT_TRUE(user->IsTraceEnabled(7));
  EXPECT_EQ(user->GetActiveTrace(), 7);
  user->GetMkrMgr()->SetRefMkr(4, 7);  // only trace 8's set has reference marker 5
  ExecuteScpiLine("CALC:USER:ALLT:MARK:COUP:STAT ON");
  EXPECT_TRUE(user->GetMkrMgr()->IsCoupled());
  EXPECT_EQ(user->GetMkrMgr()->GetRefMkr(0), 4);  // every trace reaches trace 8's set
  ExecuteScpiLine("CALC:USER:ALLT:MARK:COUP:STAT OFF");
  EXPECT_FALSE(user->GetMkrMgr()->IsCoupled());
  EXPECT_EQ(user->GetMkrMgr()->GetRefMkr(2), 4);  // each trace keeps a copy
}

}  // namespace
