// The markers' X limits in the program's own registry on the test thread:
// the lower-case leaves are reached only by the program's own command
// texts, and the limits are what bounds MARKer:X.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "support/registry_fixture.h"
#include "ui/MarkerInfo.h"

namespace {

// The in-process answer of a real: a number with an optional multiplier
// letter ("100M").
double Number(const std::string& query) {
  std::string answer = ExecuteScpiLine(query);
  while (!answer.empty() && std::isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
  size_t used = 0;
  const double value = std::stod(answer, &used);
  if (used == answer.size()) return value;
  switch (answer[used]) {
    case 'T': return value * 1e12;
    case 'G': return value * 1e9;
    case 'M': return value * 1e6;
    case 'k': return value * 1e3;
    case 'm': return value * 1e-3;
    case 'u': return value * 1e-6;
    case 'n': return value * 1e-9;
    case 'p': return value * 1e-12;
    case 'f': return value * 1e-15;
  }
  ADD_FAILURE() << "unexpected answer " << answer;
  return value;
}

TEST(MarkerRegistry, TheXLimitsAreTheEndsOfTheTrace) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  CInstrBase* pn = meas->FindInstr("PN1");
  ASSERT_NE(pn, nullptr);
  const std::vector<double> x = pn->GetXData(0);
  ASSERT_GT(x.size(), 20u);
  const std::string m = "CALC:PN:TRAC:MARK3:";
  ExecuteScpiLine(m + "STAT ON");
  EXPECT_EQ(Number(m + "x_start?"), x.front());
  EXPECT_EQ(Number(m + "x_stop?"), x.back());
  // Every marker of every trace has its own pair, also in the other modes.
  CInstrBase* fp = meas->FindInstr("FP1");
  ASSERT_NE(fp, nullptr);
  const std::vector<double> fx = fp->GetXData(2);
  ASSERT_FALSE(fx.empty());
  EXPECT_EQ(Number("CALC:FP:TRAC3:MARK10:x_start?"), fx.front());
  EXPECT_EQ(Number("CALC:FP:TRAC3:MARK10:x_stop?"), fx.back());
}

// A band leaf's unit follows its axis at every query: X the current
// trace's stimulus unit, Y the leaf's trace's response unit, the Y span its
// difference unit.
TEST(MarkerRegistry, BandLeavesTakeTheirUnitAtEveryQuery) {
  apptest::RegistryFixture f(true, 0, true, true);
  struct Row {
    const char* path;
    const char* unit;
  };
  const Row rows[] = {{"CALCulate:PN1:TRACe1:BDMarker:X:STARt", "Hz"},
                      {"CALCulate:PN1:TRACe1:BDMarker:X:SPAN", "Hz"},
                      {"CALCulate:PN1:TRACe1:BDMarker:Y:CENTer", "dBc/Hz"},
                      {"CALCulate:PN1:TRACe1:BDMarker:Y:SPAN", "dB"},
                      {"CALCulate:PN1:TRACe1:MARKer2:SEARch:PEAK:EXCursion", "dB"},
                      {"CALCulate:PN1:TRACe1:MARKer2:SEARch:TARGet:Y", "dBc/Hz"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    auto* leaf = dynamic_cast<ScpiVar_REAL*>(FindScpiNodeByPath(row.path));
    ASSERT_NE(leaf, nullptr);
    ExecuteScpiLine(std::string(row.path) + "?");
    EXPECT_EQ(leaf->GetUnit(), row.unit);
  }
}

// The band entries step at the resolution of the band's other dimension:
// the tenth significant digit of the span for a centre, of the centre for a
// span.
TEST(MarkerRegistry, BandEntriesStepAtTheBandsOwnResolution) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto entry = [](const char* path) {
    ScpiItem* item = FindScpiNodeByPath(path);
    EXPECT_NE(item, nullptr) << path;
    return item ? ScpiEntry::GetNumEntry(item) : nullptr;
  };
  ScpiMgr::ScpiNumEntry* centre = entry("CALCulate:PN1:TRACe1:BDMarker:X:CENTer");
  ScpiMgr::ScpiNumEntry* span = entry("CALCulate:PN1:TRACe1:BDMarker:X:SPAN");
  ScpiMgr::ScpiNumEntry* ySpan = entry("CALCulate:PN1:TRACe1:BDMarker:Y:SPAN");
  ASSERT_TRUE(centre && span && ySpan);
  // A band 1 MHz wide around 10 MHz.
  ExecuteScpiLine("CALC:PN:TRAC:BDM:X:STAR 9.5e6");
  ExecuteScpiLine("CALC:PN:TRAC:BDM:X:STOP 10.5e6");
  EXPECT_DOUBLE_EQ(centre->StepValue(0, true), 0.001);
  EXPECT_DOUBLE_EQ(centre->StepValue(1e7, true), 2e7);
  EXPECT_DOUBLE_EQ(span->StepValueEx(1e6, true, 1), span->StepValueEx(1e6, true, 5));
  EXPECT_DOUBLE_EQ(span->StepValue(0, true), 0.01);
  EXPECT_EQ(centre->GetStepName(), "1-2-5 step (variable resolution)");
  EXPECT_EQ(span->GetStepNameEx(), "proportional step (variable resolution)");
  // A band of width 0 leaves the centre the finest resolution.
  ExecuteScpiLine("CALC:PN:TRAC:BDM:X:STOP 9.5e6");
  EXPECT_DOUBLE_EQ(centre->StepValue(0, true), 1e-15);
  // Units: the X axis's, the response's difference unit for the Y span.
  EXPECT_EQ(centre->GetUnit(), "Hz");
  EXPECT_EQ(ySpan->GetUnit(), "dB");
  EXPECT_TRUE(span->IsWideRange());
  EXPECT_FALSE(ySpan->IsWideRange());
}

// A saved state holds, per marker, the active marker first, then the
// state, X as read in the saved reference mode, and the absolute position
// last; a recall sets them again in that order.
TEST(MarkerRegistry, TheSavedStateKeepsTheMarkersInReplayOrder) {
  apptest::RegistryFixture f(true, 0, true, true);
  for (const char* line : {"CALC:SP:TRAC:MARK3:STAT ON", "CALC:SP:TRAC:MARK5:STAT ON", "CALC:SP:TRAC:ALLM:ACT 5"})
    ExecuteScpiLine(line);
  std::ostringstream saved;
  RunSaveItems(saved);
  const std::string text = saved.str();
  auto at = [&text](const std::string& header) {
    const size_t pos = text.find("\n" + header + " ");
    EXPECT_NE(pos, std::string::npos) << header;
    return pos;
  };
  const std::string m = "CALCulate:SP1:TRACe1:MARKer3:";
  const size_t active = at("CALCulate:SP1:TRACe1:ALLMarker:ACTive");
  const size_t state = at(m + "STATe");
  const size_t reference = at("CALCulate:SP1:ALLTrace:MARKer:REFerence:STATe");
  const size_t x = at(m + "X");
  const size_t absolute = at(m + "x_abs");
  EXPECT_LT(active, state);
  EXPECT_LT(state, reference);
  EXPECT_LT(reference, x);
  EXPECT_LT(x, absolute);
  // The read-outs are not saved.
  EXPECT_EQ(text.find(m + "x_stop "), std::string::npos);
  EXPECT_EQ(text.find(m + "Y "), std::string::npos);

  for (const char* line : {"CALC:SP:TRAC:MARK3:STAT OFF", "CALC:SP:TRAC:ALLM:ACT 2"}) ExecuteScpiLine(line);
  std::istringstream in(text);
  RecallItems(in);
  EXPECT_EQ(ExecuteScpiLine("CALC:SP:TRAC:MARK3:STAT?"), "ON\n");
  EXPECT_EQ(ExecuteScpiLine("CALC:SP:TRAC:ALLM:ACT?"), "5\n");
}

// The reference mode shifts the X limits and Y; recall places every marker
// at its saved stimulus, also where the saved X was read relative to a
// reference marker.
TEST(MarkerRegistry, ARecalledStatePutsTheMarkersBack) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  const std::vector<double> x = meas->FindInstr("PN1")->GetXData(0);
  ASSERT_GT(x.size(), 100u);
  std::string trace;
  for (size_t i = 0; i < x.size(); ++i) trace += (i ? "," : "") + std::to_string(-50.0 - static_cast<double>(i % 7));
  ExecuteScpiLine("CALC:PN:TRAC:DATA:FDAT {" + trace + "}");
  const std::string m = "CALC:PN:TRAC:MARK3:";
  for (const std::string& line : {std::string("CALC:PN:TRAC:MARK1:STAT ON"), "CALC:PN:TRAC:MARK1:x_abs " +
                                  std::to_string(x[20]), m + "STAT ON", m + "x_abs " + std::to_string(x[60]),
                                  std::string("CALC:PN:ALLT:MARK:REF:NUMB 1"), std::string("CALC:PN:ALLT:MARK:REF:STAT ON")})
    ExecuteScpiLine(line);
  const double saved = Number(m + "x_abs?");
  ASSERT_NEAR(saved, x[60], 1e-6 * x[60]);  // answers carry 7 digits
  // In the reference mode the X limits are relative, except the reference's own.
  const double ref = Number("CALC:PN:TRAC:MARK1:x_abs?");
  EXPECT_NEAR(Number(m + "x_start?"), x.front() - ref, 1e-6 * ref);
  EXPECT_NEAR(Number(m + "x_stop?"), x.back() - ref, 1e-6 * x.back());
  EXPECT_NEAR(Number("CALC:PN:TRAC:MARK1:x_start?"), x.front(), 1e-6 * x.front());
  EXPECT_NEAR(Number(m + "y_abs?"), Number(m + "y_trace?"), 1e-6);  // PN shows absolute values
  EXPECT_NEAR(Number(m + "Y?"), Number(m + "y_trace?") - Number("CALC:PN:TRAC:MARK1:y_trace?"), 1e-5);
  std::ostringstream state;
  RunSaveItems(state);
  ExecuteScpiLine("CALC:PN:ALLT:MARK:REF:STAT OFF");
  ExecuteScpiLine(m + "x_abs " + std::to_string(x[90]));
  std::istringstream in(state.str());
  RecallItems(in);
  EXPECT_NEAR(Number(m + "x_abs?"), saved, 1e-6 * saved);
  EXPECT_NEAR(Number(m + "X?"), saved - Number("CALC:PN:TRAC:MARK1:x_abs?"), 1e-6 * saved);
}

// The excursion and target entries edit what the bare mnemonics select
// (the shown trace, its active marker), whichever leaf carries them.
TEST(MarkerRegistry, TheSearchEntriesEditTheSelectedTraceAndMarker) {
  apptest::RegistryFixture f(true, 0, true, true);
  ScpiItem* leaf = FindScpiNodeByPath("CALCulate:FP1:TRACe1:MARKer1:SEARch:PEAK:EXCursion");
  ASSERT_NE(leaf, nullptr);
  ScpiMgr::ScpiNumEntry* entry = ScpiEntry::GetNumEntry(leaf);
  ASSERT_NE(entry, nullptr);
  ExecuteScpiLine("CALCulate:FP1:#TRAC 3");
  ExecuteScpiLine("CALCulate:FP1:TRACe3:#MARK 2");
  entry->SetValue(4);
  EXPECT_EQ(Number("CALC:FP:TRAC3:MARK2:SEAR:PEAK:EXC?"), 4);
  EXPECT_EQ(Number("CALC:FP:TRAC1:MARK1:SEAR:PEAK:EXC?"), 0);
  ExecuteScpiLine("CALC:FP:TRAC3:MARK2:SEAR:PEAK:EXC 6");
  EXPECT_EQ(entry->GetValue(), 6);
  // Units: the difference unit for the excursion, the plain one for the target.
  ScpiMgr::ScpiNumEntry* excursion =
      ScpiEntry::GetNumEntry(FindScpiNodeByPath("CALCulate:PN1:TRACe1:MARKer4:SEARch:PEAK:EXCursion"));
  ScpiMgr::ScpiNumEntry* target =
      ScpiEntry::GetNumEntry(FindScpiNodeByPath("CALCulate:PN1:TRACe1:MARKer4:SEARch:TARGet:Y"));
  ASSERT_TRUE(excursion && target);
  EXPECT_EQ(excursion->GetUnit(), "dB");
  EXPECT_EQ(target->GetUnit(), "dBc/Hz");
  EXPECT_FALSE(target->IsWideRange());
}

// MARKer:X's entry works on the active marker of the shown trace: its
// title names it, its keys move it by a tenth of the points, the knob's
// slowest turn by one point.
TEST(MarkerRegistry, TheMarkerEntryWorksOnTheActiveMarker) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  ASSERT_TRUE(meas->SetActiveInstr("PN1"));
  ExecuteScpiLine(":DISP:WIND:ACT PN1");  // the entries act on the shown instrument
  CInstrBase* pn = meas->FindInstr("PN1");
  GraphUtil::CMkrMgr* markers = pn->GetGraphMgr()->GetMkrMgr();
  ScpiMgr::ScpiNumEntry* entry =
      ScpiEntry::GetNumEntry(FindScpiNodeByPath("CALCulate:PN1:TRACe1:MARKer7:X"));  // any marker's
  ASSERT_NE(entry, nullptr);
  ExecuteScpiLine("CALC:PN:TRAC:ALLM:ACT 3");
  EXPECT_EQ(entry->GetTitle(), "Marker 3");
  EXPECT_EQ(entry->GetUnit(), "Hz");
  EXPECT_EQ(entry->GetStepName(), "marker step");
  ExecuteScpiLine("CALC:PN:TRAC:MARK1:STAT ON");
  ExecuteScpiLine("CALC:PN:ALLT:MARK:REF:NUMB 1");
  ExecuteScpiLine("CALC:PN:ALLT:MARK:REF:STAT ON");
  ExecuteScpiLine("CALC:PN:TRAC:ALLM:ACT 3");
  EXPECT_EQ(entry->GetTitle(), "Marker 3-Ref");
  ExecuteScpiLine("CALC:PN:TRAC:ALLM:ACT 1");
  EXPECT_EQ(entry->GetTitle(), "Reference Marker");
  ExecuteScpiLine("CALC:PN:ALLT:MARK:REF:STAT OFF");

  const int last = pn->GetPoints(0) - 1;
  ASSERT_GT(last, 100);
  ExecuteScpiLine("CALC:PN:ALLT:MARK:DISC:STAT OFF");
  markers->PlaceMkr(0, 0, 0);
  entry->StepValue(0, true);
  EXPECT_NEAR(markers->GetMkrIndex(0, 0), last * 0.1, 1e-4);
  entry->StepValueEx(0, false, 1);
  EXPECT_NEAR(markers->GetMkrIndex(0, 0), last * 0.1 - 1, 1e-4);
  markers->PlaceMkr(0, 0, 0);
  entry->StepValue(0, false);  // stays on the first point
  EXPECT_EQ(markers->GetMkrIndex(0, 0), 0);
}

}  // namespace

namespace {

TEST(MarkerRegistry, TheMarkerInfoStepsByPointsOfTheTrace) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  ASSERT_TRUE(meas->SetActiveInstr("FP1"));
  ExecuteScpiLine(":DISP:WIND:ACT FP1");  // the entries act on the shown instrument
  CInstrBase* fp = meas->FindInstr("FP1");
  ExecuteScpiLine("SOUR:FP:SWE:POIN 801");
  ASSERT_EQ(fp->GetPoints(0), 801);
  ExecuteScpiLine("CALC:FP:TRAC1:ALLM:ACT 1");
  ExecuteScpiLine("CALC:FP:ALLT:MARK:DISC:STAT OFF");
  GraphUtil::CMkrMgr* markers = fp->GetGraphMgr()->GetMkrMgr();
  const int t = fp->GetGraphMgr()->GetActiveTrace();
  UiUtil::CMarkerInfo info;
  struct Row {
    const char* step;  // "key" or the knob kind
    bool discrete;
    double from, to;
  };
  // A discrete marker steps 1.6 points and lands on the nearest point.
  for (const Row& r : {Row{"key", false, 0, 80}, Row{"1", false, 80, 81}, Row{"2", false, 81, 89},
                       Row{"5", false, 89, 105}, Row{"1", true, 100, 102}, Row{"key", false, 790, 800},
                       Row{"1", false, 800, 800}, Row{"key", true, 0, 80}}) {
    ExecuteScpiLine(std::string("CALC:FP:ALLT:MARK:DISC:STAT ") + (r.discrete ? "ON" : "OFF"));
    markers->PlaceMkr(r.from, 0, t);
    if (std::string(r.step) == "key")
      info.StepValue(0, true);
    else
      info.StepValueEx(0, true, static_cast<unsigned char>(std::stoi(r.step)));
    EXPECT_NEAR(markers->GetMkrIndex(0, t), r.to, 1e-4) << r.step << " from " << r.from;
  }
  ExecuteScpiLine("CALC:FP:ALLT:MARK:DISC:STAT OFF");
  markers->PlaceMkr(400, 0, t);
  info.StepAndSet(false);  // the keys of the main window place it too
  EXPECT_NEAR(markers->GetMkrIndex(0, t), 320, 1e-4);
  EXPECT_EQ(info.GetTitle(), "Marker 1");
  EXPECT_EQ(info.GetUnit(), fp->GetTraceXUnit(-1));
  // Two points: half a point is raised to one.
  ExecuteScpiLine("SOUR:FP:SWE:POIN 2");
  markers->PlaceMkr(0, 0, t);
  info.StepAndSetEx(true, 1);
  EXPECT_NEAR(markers->GetMkrIndex(0, t), 1, 1e-9);
  // No active marker: nothing happens and nothing is answered.
  ExecuteScpiLine("CALC:FP:TRAC1:MARK1:STAT OFF");
  EXPECT_EQ(info.GetTitle(), "");
  EXPECT_EQ(info.GetValue(), 0);
  f.End();
}

// The program's own texts name the marker without a suffix: that is the
// active marker of the trace, kept so by the graph whatever made it
// active. (A remote client's bare MARKer is MARKer1: the parser writes the
// omitted suffix out as 1.)
TEST(MarkerRegistry, TheBareMarkerIsTheActiveOne) {
  apptest::RegistryFixture f(true, 0, true, true);
  auto* meas = dynamic_cast<CMeas*>(f.Registry().get_meas_instance());
  ASSERT_NE(meas, nullptr);
  GraphUtil::CMkrMgr& markers = *meas->FindInstr("SP1")->GetGraphMgr()->GetMkrMgr();
  ExecuteScpiLine("CALC:SP:TRAC:MARK1:STAT ON");
  ExecuteScpiLine("CALC:SP:TRAC:ALLM:ACT 4");
  ASSERT_TRUE(markers.GetMkrState(3, 0));
  ExecuteScpiLine("CALC:SP:TRAC:MARK:STAT OFF");
  EXPECT_FALSE(markers.GetMkrState(3, 0));
  markers.SetActiveMkr(6, 0);  // as a mouse pick does
  ASSERT_TRUE(markers.GetMkrState(6, 0));
  ExecuteScpiLine("CALC:SP:TRAC:MARK:STAT OFF");
  EXPECT_FALSE(markers.GetMkrState(6, 0));
  EXPECT_TRUE(markers.GetMkrState(0, 0)) << "marker 1 is left alone";
}

}  // namespace
