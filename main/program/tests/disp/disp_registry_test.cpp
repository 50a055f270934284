// The DISPlay commands in the program's own registry (its measurement
// view, status line and echo window), the test thread being the UI thread:
// what the colour sets put on screen as rendered, display updating and the
// clock on the status line, the active window and the next trace, the
// trace units, the scale entries' steps, and the order in which a state
// save writes the scale settings and a recall restores them.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "base/UiSecurity.h"
#include "gdi/image.h"
#include "graphmgr/GraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/InstrZZ.h"
#include "instr/Meas.h"
#include "support/registry_fixture.h"
#include "testing/temp_home.h"
#include "ui/GraphWnd.h"
#include "ui/MeasWnd.h"
#include "ui/StatusWnd.h"
#include "ui/scpi/disp/DispColorSets.h"
#include "ui/scpi/disp/DispParts.h"

namespace {

using apptest::Ask;

class DisplayRegistry : public ::testing::Test {
 protected:
  DisplayRegistry() : f_(true, 0, true, true) {
    meas_ = dynamic_cast<CMeas*>(f_.Registry().get_meas_instance());
    view_ = BrellDisp::MeasView();
    // A screen that holds the whole view.
    MoveWindow(f_.Registry().GetMainHwnd(), 0, 0, 1024, 800, TRUE);
    ShowWindow(f_.Registry().GetMainHwnd(), SW_SHOW);
    if (view_) {
      MoveWindow(view_->GetHwnd(), 0, 0, 960, 720, TRUE);
      ShowWindow(view_->GetHwnd(), SW_SHOW);
    }
    ExecuteScpiLine("IEEE4882:RST");
  }

  // The graph windows on screen, painted now and rendered through a PNG
  // file: each one's graph area.
  std::vector<torva_gdi::Image> RenderedGraphs() {
    std::vector<torva_gdi::Image> graphs;
    for (const auto& window : view_->Windows()) {
      if (!IsWindowVisible(window->GetHwnd())) continue;
      InvalidateRect(window->GetHwnd(), nullptr, FALSE);
      UpdateWindow(window->GetHwnd());
      const std::filesystem::path file = f_.home.Path() / (window->GetInstrName() + ".png");
      std::string error;
      EXPECT_TRUE(torva_gdi::WritePng(torva_gdi::CaptureWindow(window->GetHwnd()), file, error)) << error;
      torva_gdi::Image image;
      EXPECT_TRUE(torva_gdi::ReadPng(file, image, error)) << error;
      const RECT* area = window->GetGraphMgr()->GetRect();
      if (!area || area->right <= area->left) continue;
      torva_gdi::Image graph{area->right - area->left, area->bottom - area->top, {}};
      for (int y = area->top; y < area->bottom && y < image.height; ++y)
        for (int x = area->left; x < area->right && x < image.width; ++x) graph.pixels.push_back(image.At(x, y));
      graphs.push_back(std::move(graph));
    }
    return graphs;
  }

  // The share of the image's pixels that have that colour (0x00RRGGBB).
  static double Share(const torva_gdi::Image& image, uint32_t colour) {
    size_t n = 0;
    for (uint32_t p : image.pixels) n += (p & 0xFFFFFF) == colour;
    return image.pixels.empty() ? 0 : static_cast<double>(n) / static_cast<double>(image.pixels.size());
  }

  apptest::RegistryFixture f_;
  CMeas* meas_ = nullptr;
  MeasWnd* view_ = nullptr;
};

TEST_F(DisplayRegistry, TheImageChoosesTheBackgroundOfEveryGraphAndTheInactiveSetStaysOffScreen) {
  ASSERT_NE(view_, nullptr);
  struct Row {
    const char* image;
    uint32_t background;
  };
  for (const Row& row : {Row{"INV", 0xFFFFFF}, Row{"NORM", 0x000000}, Row{"INV", 0xFFFFFF}}) {
    SCOPED_TRACE(row.image);
    ExecuteScpiLine(std::string("DISP:IMAG ") + row.image);
    const std::vector<torva_gdi::Image> graphs = RenderedGraphs();
    ASSERT_EQ(graphs.size(), 6u);  // PN, SP, FP, TR, AM, BB shown after the preset
    for (const torva_gdi::Image& graph : graphs) EXPECT_GT(Share(graph, row.background), 0.5);
  }
  // While INVert is on screen, the normal set's colours stay off it: an
  // edited normal set reset to its defaults changes no pixel, and NORMal
  // then shows the defaults, not the edit.
  const std::vector<torva_gdi::Image> before = RenderedGraphs();
  DispColorSets::Store().GetColSet(0).BackColor() = PALETTERGB(0, 0, 255);
  ExecuteScpiLine("DISP:COL1:RES");
  EXPECT_TRUE(RenderedGraphs() == before);
  ExecuteScpiLine("DISP:IMAG NORM");
  for (const torva_gdi::Image& graph : RenderedGraphs()) EXPECT_GT(Share(graph, 0x000000), 0.5);
}

TEST_F(DisplayRegistry, DisplayUpdatingOffShowsUpdateOffAndClearsTheMessage) {
  CStatusWnd* status = BrellDisp::StatusWindow();
  ASSERT_NE(status, nullptr);
  ASSERT_NE(view_, nullptr);
  constexpr uint32_t kUpdateOffRed = 0x802020;
  auto redShare = [&] {
    MoveWindow(status->GetHwnd(), 0, 0, 960, 24, TRUE);
    ShowWindow(status->GetHwnd(), SW_SHOW);
      InvalidateRect(status->GetHwnd(), nullptr, FALSE);
      UpdateWindow(status->GetHwnd());
    torva_gdi::Image line = torva_gdi::CaptureWindow(status->GetHwnd());
    return Share(line, kUpdateOffRed);
  };
  const double redWhileOn = redShare();
  status->ShowMessage("Preset done", false, false);
  ExecuteScpiLine("DISP:ENAB OFF");
  EXPECT_EQ(status->GetText(), "");
  EXPECT_FALSE(view_->IsDisplayEnabled());
  EXPECT_GT(redShare(), redWhileOn);
  EXPECT_EQ(Ask("DISP:ENAB?"), "OFF");
  ExecuteScpiLine("DISP:ENAB ON");
  EXPECT_TRUE(view_->IsDisplayEnabled());
  EXPECT_DOUBLE_EQ(redShare(), redWhileOn);
}

TEST_F(DisplayRegistry, TheClockRunsOneTimerHoweverOftenItIsSwitchedOn) {
  CStatusWnd* status = BrellDisp::StatusWindow();
  ASSERT_NE(status, nullptr);
  ExecuteScpiLine("DISP:CLOC ON");
  ExecuteScpiLine("DISP:CLOC ON");
  EXPECT_EQ(Ask("DISP:CLOC?"), "ON");
  ExecuteScpiLine("DISP:CLOC OFF");
  EXPECT_EQ(Ask("DISP:CLOC?"), "OFF");
  // Switching off killed the only timer.
  EXPECT_FALSE(KillTimer(status->GetHwnd(), CStatusWnd::kClockTimer));
  // The query reads the timer, not the value last sent.
  status->EnableClock(true);
  EXPECT_EQ(Ask("DISP:CLOC?"), "ON");
}

TEST_F(DisplayRegistry, TheActiveWindowLinkFollowsTheNextWindowAndNextStepsThroughEnabledTraces) {
  ASSERT_NE(view_, nullptr);
  ExecuteScpiLine("DISP:WIND:ACT PN1");
  EXPECT_EQ(Ask("DISP:instr:Y:SCAL:DIV?"), "16");
  ExecuteScpiLine("DISP:next");
  EXPECT_EQ(Ask("DISP:WIND:ACT?"), "SP1");
  EXPECT_EQ(Ask("DISP:instr:Y:SCAL:DIV?"), "10");
  // One trace: nothing to step to.
  GraphMgr::CGraphMgr& pn = *meas_->FindInstr("PN1")->GetGraphMgr();
  ExecuteScpiLine("DISP:PN1:next");
  EXPECT_EQ(pn.GetActiveTrace(), 0);
  // FP with traces 1 and 3 enabled and 3 active: 1 follows.
  GraphMgr::CGraphMgr& fp = *meas_->FindInstr("FP1")->GetGraphMgr();
  for (int t = 0; t < 4; ++t) fp.EnableTrace(t, t == 0 || t == 2);
  fp.SetActiveTrace(2);
  ExecuteScpiLine("DISP:FP1:next");
  EXPECT_EQ(fp.GetActiveTrace(), 0);
  ExecuteScpiLine("DISP:FP1:next");
  EXPECT_EQ(fp.GetActiveTrace(), 2);
  // USER steps through the traces its switches turned on, wrapping; BB
  // has one trace.
  for (int t : {3, 6}) ExecuteScpiLine("DISP:USER1:TRAC" + std::to_string(t) + ":STAT ON");
  GraphMgr::CGraphMgr& user = *meas_->FindInstr("USER1")->GetGraphMgr();
  user.SetActiveTrace(0);
  for (int expected : {2, 5, 0, 2}) {
    ExecuteScpiLine("DISP:USER1:next");
    EXPECT_EQ(user.GetActiveTrace(), expected);
  }
  ExecuteScpiLine("DISP:BB1:next");
  EXPECT_EQ(meas_->FindInstr("BB1")->GetGraphMgr()->GetActiveTrace(), 0);
  // The unit texts of a USER trace are its own.
  ExecuteScpiLine("DISP:USER1:TRAC3:Y:UNIT \"V\"");
  EXPECT_EQ(Ask("DISP:USER1:TRAC3:Y:unit_?"), "\"V\"");
  EXPECT_EQ(Ask("DISP:USER1:TRAC1:Y:unit_?"), "\"U\"");
}

TEST_F(DisplayRegistry, TraceUnitsAreReadFromTheInstrumentAndSurviveThePreset) {
  EXPECT_EQ(Ask("DISP:PN1:TRAC1:Y:unit_?"), "\"dBc/Hz\"");
  EXPECT_EQ(Ask("DISP:PN1:TRAC1:Y:unitdelta?"), "\"dB\"");
  ExecuteScpiLine("IEEE4882:RST");
  EXPECT_EQ(Ask("DISP:PN1:TRAC1:Y:unit_?"), "\"dBc/Hz\"");
}

TEST_F(DisplayRegistry, TheScaleEntriesStepByTheTracesScale) {
  ScpiMgr::ScpiNumEntry* perDiv = ScpiEntry::GetNumEntry(FindScpiNodeByPath("DISP:PN1:TRAC1:Y:SCAL:PDIV"));
  ScpiMgr::ScpiNumEntry* ref = ScpiEntry::GetNumEntry(FindScpiNodeByPath("DISP:PN1:TRAC1:Y:SCAL:RLEV"));
  ASSERT_NE(perDiv, nullptr);
  ASSERT_NE(ref, nullptr);
  ExecuteScpiLine("DISP:PN1:TRAC1:Y:SCAL:PDIV 10");
  struct Step {
    ScpiMgr::ScpiNumEntry* entry;
    double from;
    bool up;
    int kind;  // 0: the step keys, else the knob's speed
    double to;
  };
  const Step steps[] = {
      {ref, -20, true, 0, -10},  {ref, -25, true, 0, -20},   {ref, -20, false, 0, -30},
      {ref, -20, true, 1, -19.99}, {perDiv, 10, true, 0, 20}, {perDiv, 20, true, 0, 50},
      {perDiv, 50, false, 0, 20},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.from);
    const double to = s.kind ? s.entry->StepValueEx(s.from, s.up, static_cast<unsigned char>(s.kind))
                             : s.entry->StepValue(s.from, s.up);
    EXPECT_NEAR(to, s.to, 1e-9);
  }
  EXPECT_EQ(perDiv->GetUnit(), "dB /div");
  EXPECT_EQ(ref->GetUnit(), "dBc/Hz");
  EXPECT_EQ(ref->GetStepNameEx(), "scale/dev dependent spin");
}

// A state is saved with the division count before the reference position,
// the X scale's automatic flag before its edges, so a recall after a
// preset (16 divisions) restores a position of 20.
TEST_F(DisplayRegistry, SavedScaleSettingsRecallInTheirDependencyOrder) {
  ExecuteScpiLine("DISP:PN1:Y:SCAL:DIV 20");
  ExecuteScpiLine("DISP:PN1:TRAC1:Y:SCAL:RPOS 20");
  ExecuteScpiLine("DISP:PN1:TRAC1:X:SCAL:AUTO OFF");
  ExecuteScpiLine("DISP:PN1:TRAC1:X:SCAL:LEFT 5000");
  std::ostringstream saved;
  RunSaveItems(saved);
  const std::string text = saved.str();
  auto at = [&](const char* path) {
    const size_t pos = text.find(std::string(path) + " ");
    EXPECT_NE(pos, std::string::npos) << path;
    return pos;
  };
  EXPECT_LT(at("DISPlay:PN1:Y:SCALe:DIVisions"), at("DISPlay:PN1:TRACe1:Y:SCALe:RPOSition"));
  EXPECT_LT(at("DISPlay:PN1:TRACe1:Y:SCALe:RPOSition"), at("DISPlay:PN1:TRACe1:Y:SCALe:RLEVel"));
  EXPECT_LT(at("DISPlay:PN1:TRACe1:Y:SCALe:RLEVel"), at("DISPlay:PN1:TRACe1:Y:SCALe:PDIVision"));
  EXPECT_LT(at("DISPlay:PN1:TRACe1:X:SCALe:AUTO"), at("DISPlay:PN1:TRACe1:X:SCALe:LEFT"));
  EXPECT_EQ(text.find("unit_"), std::string::npos);
  ExecuteScpiLine("IEEE4882:RST");
  EXPECT_EQ(Ask("DISP:PN1:TRAC1:Y:SCAL:RPOS?"), "16");
  std::istringstream in(text);
  RecallItems(in);
  EXPECT_EQ(Ask("DISP:PN1:Y:SCAL:DIV?"), "20");
  EXPECT_EQ(Ask("DISP:PN1:TRAC1:Y:SCAL:RPOS?"), "20");
  EXPECT_EQ(Ask("DISP:PN1:TRAC1:X:SCAL:LEFT?"), "5k");
}

// The shown windows fill the view's cells in mode order, whatever order
// they were shown in; three windows share the top row and the third takes
// the whole bottom row.
TEST_F(DisplayRegistry, ShownWindowsAreLaidOutInModeOrderByTheirCount) {
  ASSERT_NE(view_, nullptr);
  auto placed = [&] {
    std::vector<std::pair<std::string, RECT>> windows;
    for (const auto& window : view_->Windows()) {
      if (!IsWindowVisible(window->GetHwnd())) continue;
      RECT r{};
      GetWindowRect(window->GetHwnd(), &r);
      windows.emplace_back(window->GetInstrName(), r);
    }
    return windows;
  };
  for (const char* mode : {"PN1", "SP1", "FP1", "TR1", "AM1"}) ExecuteScpiLine(std::string("DISP:") + mode + ":STAT OFF");
  ASSERT_EQ(placed().size(), 1u);
  EXPECT_EQ(placed()[0].first, "BB1");
  ExecuteScpiLine("DISP:USER1:STAT ON");
  ExecuteScpiLine("DISP:TR1:STAT ON");
  const auto three = placed();
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].first, "TR1");
  EXPECT_EQ(three[1].first, "BB1");
  EXPECT_EQ(three[2].first, "USER1");
  // TR and BB side by side on top, USER below them across both.
  EXPECT_EQ(three[0].second.top, three[1].second.top);
  EXPECT_LT(three[0].second.right, three[1].second.right);
  EXPECT_GE(three[2].second.top, three[0].second.bottom);
  EXPECT_EQ(three[2].second.left, three[0].second.left);
  EXPECT_EQ(three[2].second.right, three[1].second.right);
  // The active window stays active as others come and go.
  ExecuteScpiLine("DISP:WIND:ACT BB1");
  ExecuteScpiLine("DISP:SP1:STAT ON");
  const auto four = placed();
  ASSERT_EQ(four.size(), 4u);
  EXPECT_EQ(four[0].first, "SP1");
  EXPECT_EQ(four[3].first, "USER1");
  EXPECT_EQ(four[3].second.right - four[3].second.left, four[0].second.right - four[0].second.left);
  EXPECT_EQ(Ask("DISP:WIND:ACT?"), "BB1");
  ExecuteScpiLine("DISP:TR1:STAT OFF");
  EXPECT_EQ(Ask("DISP:WIND:ACT?"), "BB1");
}

// Both maximize queries read their flag where it lives, whoever set it.
TEST_F(DisplayRegistry, MaximizeQueriesReadTheViewAndTheGraph) {
  ASSERT_NE(view_, nullptr);
  view_->ToggleMaximize();
  EXPECT_EQ(Ask("DISP:MAX?"), "ON");
  ExecuteScpiLine("DISP:MAX OFF");
  EXPECT_FALSE(view_->GetDivider().IsMaximize());
  meas_->FindInstr("FP1")->GetGraphMgr()->SetMaximize(true);
  EXPECT_EQ(Ask("DISP:FP1:MAX?"), "ON");
}

// The scale of a frequency trace is hidden from the LOW security level on,
// that of a level trace only at HIGH: each read-back takes the class of
// the trace's Y values.
TEST_F(DisplayRegistry, ScaleValuesTakeTheSecurityClassOfTheTracesValues) {
  constexpr int kLow = 1, kHigh = 3;  // the masks of SYSTem:SECurity:LEVel
  struct Row {
    int level;
    const char* leaf;
    bool secured;
  };
  const Row rows[] = {
      {kLow, "DISP:FP1:TRAC1:Y:SCAL:PDIV", true},   {kLow, "DISP:FP1:TRAC2:Y:SCAL:PDIV", false},
      {kLow, "DISP:FP1:TRAC1:Y:SCAL:RLEV", true},   {kHigh, "DISP:FP1:TRAC2:Y:SCAL:PDIV", true},
      {0, "DISP:FP1:TRAC1:Y:SCAL:PDIV", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.level) + " " + r.leaf);
    UiUtil::SetSecurityLevel(r.level);
    Ask(std::string(r.leaf) + "?");
    ScpiItem* leaf = FindScpiNodeByPath(r.leaf);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->IsSecured(), r.secured);
  }
}

// A USER trace's own Y unit decides the class of its scale: "Hz" hides its
// reference value from the LOW level on, the default "U" only at HIGH. The
// X edges take the class and unit of the active trace's X unit.
TEST_F(DisplayRegistry, AUserTracesUnitsGiveItsScaleTheirSecurityClassAndText) {
  constexpr int kLow = 1;
  ExecuteScpiLine("DISP:USER1:TRAC2:STAT ON");
  ExecuteScpiLine("DISP:USER1:TRAC2:Y:UNIT \"Hz\"");
  struct Row {
    int level;
    const char* leaf;
    bool secured;
    const char* unit;
  };
  const Row rows[] = {
      {kLow, "DISP:USER1:TRAC2:Y:SCAL:RLEV", true, "Hz"},
      {kLow, "DISP:USER1:TRAC2:Y:SCAL:PDIV", true, "Hz /div"},
      {kLow, "DISP:USER1:TRAC3:Y:SCAL:RLEV", false, "U"},
      {0, "DISP:USER1:TRAC2:Y:SCAL:RLEV", false, "Hz"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.level) + " " + r.leaf);
    UiUtil::SetSecurityLevel(r.level);
    Ask(std::string(r.leaf) + "?");
    auto* leaf = dynamic_cast<ScpiVar_REAL*>(FindScpiNodeByPath(r.leaf));
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->IsSecured(), r.secured);
    EXPECT_EQ(leaf->GetUnit(), r.unit);
  }
  UiUtil::SetSecurityLevel(kLow);
  meas_->FindInstr("USER1")->GetGraphMgr()->SetActiveTrace(1);
  ExecuteScpiLine("DISP:USER1:TRAC2:X:UNIT \"Hz\"");
  Ask("DISP:USER1:TRAC1:X:SCAL:LEFT?");
  auto* left = dynamic_cast<ScpiVar_REAL*>(FindScpiNodeByPath("DISP:USER1:TRAC1:X:SCAL:LEFT"));
  ASSERT_NE(left, nullptr);
  EXPECT_TRUE(left->IsSecured());
  EXPECT_EQ(left->GetUnit(), "Hz");
  UiUtil::SetSecurityLevel(0);
}

// A persisted USER trace keeps its earlier lines on screen until any
// trace's persistence is switched off, which clears the whole window.
TEST_F(DisplayRegistry, SwitchingOneUserTracesPersistenceOffClearsTheWindow) {
  ASSERT_NE(view_, nullptr);
  for (const char* mode : {"PN1", "SP1", "FP1", "TR1", "AM1"}) ExecuteScpiLine(std::string("DISP:") + mode + ":STAT OFF");
  ExecuteScpiLine("DISP:USER1:STAT ON");
  ExecuteScpiLine("DISP:BB1:STAT OFF");
  ExecuteScpiLine("DISP:USER1:TRAC1:PERS:STAT ON");
  auto& user = dynamic_cast<CInstrZZ&>(*meas_->FindInstr("USER1"));
  user.SetTraceXData({0, 100}, 0);
  user.SetRawData({-70, -70}, 0);
  const std::vector<torva_gdi::Image> first = RenderedGraphs();
  user.SetRawData({-20, -20}, 0);
  const std::vector<torva_gdi::Image> both = RenderedGraphs();
  ExecuteScpiLine("DISP:USER1:TRAC4:PERS:STAT OFF");
  const std::vector<torva_gdi::Image> cleared = RenderedGraphs();
  // The same line drawn afresh, without persistence.
  ExecuteScpiLine("DISP:USER1:TRAC1:PERS:STAT OFF");
  const std::vector<torva_gdi::Image> fresh = RenderedGraphs();
  ASSERT_EQ(both.size(), 1u);
  ASSERT_EQ(cleared.size(), 1u);
  ASSERT_EQ(fresh.size(), 1u);
  EXPECT_NE(first[0].pixels, both[0].pixels);
  EXPECT_NE(both[0].pixels, cleared[0].pixels);
  // Below the annotation line, which marks a persisted trace, the cleared
  // window shows what a fresh drawing of the last line shows.
  const auto plot = [](const torva_gdi::Image& image) {
    const size_t skip = static_cast<size_t>(image.width) * 16;
    return std::vector<uint32_t>(image.pixels.begin() + static_cast<std::ptrdiff_t>(skip), image.pixels.end());
  };
  EXPECT_EQ(plot(cleared[0]), plot(fresh[0]));
  EXPECT_NE(plot(both[0]), plot(fresh[0]));
  EXPECT_EQ(Ask("DISP:USER1:TRAC1:PERS:STAT?"), "OFF");
}

}  // namespace
