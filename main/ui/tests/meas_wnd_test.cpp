// The measurement view and its graph windows over the real instruments of
// a measurement object, with a recording "instr" root standing for the
// SCPI tree's links.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ViewMgr/ViewMgr.h"
#include "app_test_support.h"
#include "base/BrellEventHost.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "gdi/controls.h"
#include "gdi/image.h"
#include "graphmgr/GraphMgr.h"
#include "graphmgr/MkrMgr.h"
#include "hw/analog/DummyNoise.h"
#include "hw/analog/HwGetters.h"
#include "instr/BrellGraphMgr.h"
#include "instr/InstrBase.h"
#include "instr/InstrFP.h"
#include "instr/InstrTR.h"
#include "instr/Meas.h"
#include "support/instr_fixture.h"
#include "testing/gdi_canvas.h"
#include "testing/png_reference.h"
#include "testing/temp_home.h"
#include "ui/ActiveInstr.h"
#include "ui/GraphWnd.h"
#include "ui/MeasWnd.h"
#include "ui/StatusWnd.h"
#include "ui/TextWnd.h"
#include "ui/TitleWnd.h"
#include "ui/UiUtil.h"
#include "ui/scpi/brell_ScpiVar.h"
#include "win/paint_hooks.h"
#include "win32/ViewMgrWin32.h"

namespace {

// One log for the whole process, since the recording nodes are created by the tree and know no
// fixture. It lives on from test to test, so the MeasView constructor clears it.
std::vector<std::string>& ScpiLog() {
  static std::vector<std::string> log;
  return log;
}

class RecActiveLink : public ScpiMethod {
 public:
  void Apply() override { ScpiLog().push_back("instr:active:link"); }
};
class RecActive : public ScpiNode {
 public:
  void Init() override { Add<RecActiveLink>("link"); }
};
class RecTraceLink : public brell_ScpiVar<ScpiVar_INT> {
 public:
  // Trace links count from 1 in the tree while the graph managers count from 0: activating trace 2
  // there reads back here as 3.
  void Init() override {
    min_ = 1;
    max_ = 8;
    value_ = default_ = 1;
  }
};
// A seconds value for key labels.
class RecSeconds : public brell_ScpiVar<ScpiVar_REAL> {
 public:
  void Init() override {
    min_ = 0;
    max_ = 100;
    value_ = default_ = 0.25;
  }
};
class RecInstrNode : public ScpiNode {
 public:
  void Init() override {
    Add<RecTraceLink>("link");
    Add<RecSeconds>("seconds");
  }
};
class RecInstrRoot : public ScpiNode {
 public:
  void Init() override {
    Add<RecActive>("active");
    for (const BrellModes::ModeTraits& mode : BrellModes::kModes) AddIndexed<RecInstrNode>(mode.name, 1, 1);
  }
};

// CALC:<mode>1:TRAC<t>:MARK<m>, for the marker selection "#MARK" of each trace.
class RecMark : public ScpiNode {
 public:
  void Init() override {}
};
class RecCalcTrace : public ScpiNode {
 public:
  void Init() override {
    for (int m = 1; m <= 10; ++m) AddIndexed<RecMark>("MARK", m, 10);
  }
};
// The number of TRAC children differs by mode: RecCalcRoot hands over mode.traces through
// AddIndexed, and it has to reach the constructor because Init already loops on it.
class RecCalcMode : public ScpiNode {
 public:
  explicit RecCalcMode(int traces) : traces_(traces) {}
  void Init() override {
    for (int t = 1; t <= traces_; ++t) AddIndexed<RecCalcTrace>("TRAC", t, traces_);
  }

 private:
  int traces_;
};
class RecCalcRoot : public ScpiNode {
 public:
  void Init() override {
    for (const BrellModes::ModeTraits& mode : BrellModes::kModes) AddIndexed<RecCalcMode>(mode.name, 1, 1, mode.traces);
  }
};

// Both root factories are registered before the test tree is made, so that the tree can use them.
// The static initialiser runs once per process, and later calls do nothing.
void EnsureUiTree() {
  static const bool ready = [] {
    RegisterScpiRootFactory("instr", 0, &ScpiMgr::CreateScpiItem<RecInstrRoot>);
    RegisterScpiRootFactory("CALC", 0, &ScpiMgr::CreateScpiItem<RecCalcRoot>);
    instrtest::EnsureTestTree();
    return true;
  }();
  (void)ready;
}

// Builds a measurement view with seven graph windows, one for each mode, over a real measurement
// object in an 800 x 600 parent. The parent sits at 0,0, so the tests read screen rectangles as
// positions within it.
class MeasView : public ::testing::Test {
 protected:
  MeasView() {
    torva_gdi::RegisterControlPainters();  // the table's scroll bar paints
    ScpiLog().clear();
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "MeasViewTestParent";
    RegisterClass(&wc);
    parent = CreateWindowEx(0, "MeasViewTestParent", "", WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr, nullptr,
                            nullptr);
    view.SetMeas(&meas);
    view.SetStopHook([this] { ++stops; });
    HWND hwnd = view.Create(parent);
    MoveWindow(hwnd, 0, 0, 800, 600, FALSE);
    ShowWindow(hwnd, SW_SHOW);
  }
  // Windows go child first. The members follow in reverse order of declaration, so the view is
  // gone before meas, and meas before its registry.
  ~MeasView() override {
    view.Destroy();
    DestroyWindow(parent);
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& w : view.Windows()) names.push_back(w->GetInstrName());
    return names;
  }
  // Keeps the order of Windows() and leaves out those that the layout hides, whereas Names lists
  // the hidden ones too.
  std::vector<std::string> Shown() {
    std::vector<std::string> names;
    for (const auto& w : view.Windows())
      if (IsWindowVisible(w->GetHwnd())) names.push_back(w->GetInstrName());
    return names;
  }
  CGraphWnd& Window(const std::string& name) {
    for (const auto& w : view.Windows())
      if (w->GetInstrName() == name) return *w;
    throw std::out_of_range(name);
  }

  torva::test::TempHome home;
  // The tree before the registry, which grows the test tree otherwise.
  struct Tree {
    Tree() { EnsureUiTree(); }
  } tree;
  instrtest::TestRegistry registry;
  CMeas meas{registry};
  MeasWnd view{std::array<int, inst_type_max>{1, 1, 1, 1, 1, 1, 1}};
  HWND parent = nullptr;
  int stops = 0;
};

TEST_F(MeasView, WindowsBindInRoundsOfModes) {
  EXPECT_EQ(Names(), (std::vector<std::string>{"SP1", "PN1", "FP1", "TR1", "AM1", "BB1", "USER1"}));
  char text[16];
  GetWindowText(Window("TR1").GetHwnd(), text, sizeof text);
  EXPECT_STREQ(text, "TR1");
}

TEST_F(MeasView, SixViewsShowTheFirstSixWindows) {
  // Three columns by two rows give six places for seven windows, so USER1 stays hidden. TR1 is the
  // fourth and opens the second row, at left 0 and top 600 / 2 = 300.
  view.Relayout(3, 2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"SP1", "PN1", "FP1", "TR1", "AM1", "BB1"}));
  RECT rc{};
  GetWindowRect(Window("TR1").GetHwnd(), &rc);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 300);
  EXPECT_TRUE(Window("SP1").IsActive());
  // Two merged cells: three views.
  view.Relayout(2, 2, 0, 1, 1, 1);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"SP1", "PN1", "FP1"}));
  // The merge joins the two cells of the bottom row, so four cells hold three views and FP1, the
  // third, is as wide as the whole 800.
  GetWindowRect(Window("FP1").GetHwnd(), &rc);
  EXPECT_EQ(rc.right - rc.left, 800);
}

TEST_F(MeasView, NextWindowWrapsAndRelinksOnlyOnAChange) {
  // The active index starts at 0 and runs to 1, 2 and back to 0, with one link sent for each of
  // the three steps.
  view.Relayout(3, 1);
  view.NextWindow();
  view.NextWindow();
  EXPECT_TRUE(Window("FP1").IsActive());
  EXPECT_EQ(ScpiLog().size(), 2u);
  view.NextWindow();
  EXPECT_TRUE(Window("SP1").IsActive());
  EXPECT_FALSE(Window("FP1").IsActive());
  EXPECT_EQ(ScpiLog().size(), 3u);
  // One view: the active index stays and nothing is sent.
  view.Relayout(1, 1);
  ScpiLog().clear();
  view.NextWindow();
  EXPECT_TRUE(ScpiLog().empty());
  EXPECT_EQ(view.GetDivider().GetActive(), 0);
}

TEST_F(MeasView, ActivateByNameFindsOnlyShownViews) {
  view.Relayout(3, 2);
  view.ActivateByName("TR1");
  EXPECT_EQ(view.GetActiveWindow()->GetInstrName(), "TR1");
  view.ActivateByName("USER1");  // hidden: no view
  view.ActivateByName("XX1");
  EXPECT_EQ(view.GetActiveWindow()->GetInstrName(), "TR1");
  // One entry for three calls: neither the hidden window's name nor the unknown one sends a link
  // or changes the active window.
  EXPECT_EQ(ScpiLog(), (std::vector<std::string>{"instr:active:link"}));
}

TEST_F(MeasView, ReorderPutsTheNamedWindowsFirst) {
  view.Relayout(3, 2);
  // Named windows come first in the order given and the others keep theirs behind them. The first
  // place now holds another window, and one link goes out.
  EXPECT_TRUE(view.Reorder({"PN1", "SP1"}));
  EXPECT_EQ(Names(), (std::vector<std::string>{"PN1", "SP1", "FP1", "TR1", "AM1", "BB1", "USER1"}));
  EXPECT_EQ(ScpiLog(), (std::vector<std::string>{"instr:active:link"}));
  // USER1 was seventh and hidden; moved to the first place it falls within the six views and
  // shows.
  EXPECT_TRUE(view.Reorder({"USER1"}));
  EXPECT_EQ(Shown().front(), "USER1");
  // A list with an unknown or a repeated name is refused as a whole: PN1, valid in both, is not
  // moved either.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"PN1", "XX1"},
                                              std::vector<std::string>{"PN1", "PN1"}}) {
    EXPECT_FALSE(view.Reorder(bad));
    EXPECT_EQ(Names().front(), "USER1");
  }
  EXPECT_TRUE(view.Reorder({}));
  EXPECT_EQ(Names().front(), "USER1");
}

TEST_F(MeasView, CloseStopsTheMeasurementAndKeepsTheWindow) {
  CInstrBase* active = meas.GetActiveInstr();
  active->SetChannelContinuous(true, 0);
  // WM_CLOSE is handled as a stop: the hook runs once, the channel leaves the continuous mode set
  // above, and the window is not destroyed.
  SendMessage(view.GetHwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(view.GetHwnd()));
  EXPECT_EQ(stops, 1);
  EXPECT_FALSE(active->GetTrigSys().GetChannel(0).m_bContinuous);
  EXPECT_TRUE(active->GetTrigSys().IsIdle());
}

TEST_F(MeasView, DoubleClickOutsideTheGraphTogglesMaximize) {
  view.Relayout(3, 2);
  CGraphWnd& pn = Window("PN1");
  RECT rc{};
  GetClientRect(pn.GetHwnd(), &rc);
  // On the label strip at the bottom, which the graph manager does not handle.
  SendMessage(pn.GetHwnd(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, rc.bottom - 3));
  EXPECT_TRUE(view.GetDivider().IsMaximize());
  // Maximising shows the active window, still SP1: a lone double-click message to PN1 does not
  // make it active.
  EXPECT_EQ(Shown(), (std::vector<std::string>{"SP1"}));
  // 5000 lies far below the window, clear of the graph, and still fits the signed 16-bit half of
  // lParam.
  SendMessage(Window("SP1").GetHwnd(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(5, 5000));
  EXPECT_FALSE(view.GetDivider().IsMaximize());
  EXPECT_EQ(Shown().size(), 6u);
}

// A graph of one view: a double click on its plot, its title or its label
// strip maximises the window, and the next one restores the six.
TEST_F(MeasView, DoubleClickAnywhereOnAOneViewGraphTogglesMaximize) {
  view.Relayout(3, 2);
  CGraphWnd& pn = Window("PN1");
  RedrawWindow(view.GetHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT rc{};
  GetClientRect(pn.GetHwnd(), &rc);
  const POINT points[] = {{rc.right / 2, rc.bottom / 2}, {rc.right / 2, 4}, {5, rc.bottom - 3}};
  for (const POINT& pt : points) {
    // Both double clicks go to PN1's handle whichever window is shown, as SendMessage reaches a
    // hidden window too.
    SendMessage(pn.GetHwnd(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(pt.x, pt.y));
    EXPECT_TRUE(view.GetDivider().IsMaximize()) << pt.x << "," << pt.y;
    EXPECT_EQ(Shown().size(), 1u);
    SendMessage(pn.GetHwnd(), WM_LBUTTONDBLCLK, 0, MAKELPARAM(pt.x, pt.y));
    EXPECT_FALSE(view.GetDivider().IsMaximize()) << pt.x << "," << pt.y;
    EXPECT_EQ(Shown().size(), 6u);
  }
  EXPECT_FALSE(pn.GetGraphMgr()->IsMaximize());
}

TEST_F(MeasView, TheTableTakesThirtyPercentExceptInTesterMode) {
  CGraphWnd& fp = Window("FP1");
  // A height of 301 shows the rounding: 30 * 301 / 100 is 90 in integers, so the graph ends at 211
  // with the table and at 301 without it.
  const RECT client{0, 0, 400, 301};
  EXPECT_EQ(fp.GraphRect(client).bottom, 301);
  fp.SetTableState(true);
  EXPECT_EQ(fp.GraphRect(client).bottom, 301 - 30 * 301 / 100);
  // Tester mode hides the table although its state is still set, so the graph gets the full height
  // back.
  static_cast<CInstrFP*>(fp.GetInstrument())->SetTriggerMode(true);
  EXPECT_FALSE(fp.IsTableShown());
  EXPECT_EQ(fp.GraphRect(client).bottom, 301);
}

TEST_F(MeasView, DisplayOffStopsRepaints) {
  view.Relayout(3, 2);
  CGraphWnd& pn = Window("PN1");
  // Clears what the layout left to paint, so that an update region found later can come from
  // Refresh alone.
  ValidateRect(pn.GetHwnd(), nullptr);
  view.EnableDisplay(false);
  pn.Refresh();
  RECT rc{};
  EXPECT_FALSE(GetUpdateRect(pn.GetHwnd(), &rc, FALSE) && !IsRectEmpty(&rc));
  view.EnableDisplay(true);
  pn.Refresh();
  EXPECT_TRUE(GetUpdateRect(pn.GetHwnd(), &rc, FALSE) && !IsRectEmpty(&rc));
}

// The six windows as the screen shows them, the measurement object's
// active instrument (FP1) labelled black on yellow, PN1's table shown.
TEST_F(MeasView, SixWindowsMatchTheirReference) {
  view.Relayout(3, 2);
  Window("PN1").SetTableState(true);
  for (const auto& w : view.Windows()) w->GetInstrument()->SetTraceDisplay(0, true);
  torva_gdi_test::Canvas screen(800, 600);
  for (const auto& w : view.Windows()) {
    if (!IsWindowVisible(w->GetHwnd())) continue;
    RECT rc{};
    GetWindowRect(w->GetHwnd(), &rc);
    // PaintTo gets a rectangle that starts at 0,0, so each shown window is painted on a canvas of
    // its own size and then copied to its place on the 800 x 600 screen.
    torva_gdi_test::Canvas pane(rc.right - rc.left, rc.bottom - rc.top);
    w->PaintTo(pane.dc(), RECT{0, 0, rc.right - rc.left, rc.bottom - rc.top}, false);
    BitBlt(screen.dc(), rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, pane.dc(), 0, 0, SRCCOPY);
  }
  EXPECT_EQ(torva::test::CompareWithReferencePng(screen.Image(), TORVA_UI_REFERENCE_DIR, TORVA_UI_OUTPUT_DIR,
                                                 "six_windows"),
            "");
}

}  // namespace

namespace {

// Counts the paints of one window.
struct PaintCounter {
  // The destructor clears the paint observer rather than restoring an earlier one, so two counters
  // must not be alive at once. Count is static and gets its counter back through the void pointer;
  // paints of other windows are dropped there.
  explicit PaintCounter(HWND w) : hwnd(w) { compat_win::SetPaintObserver(&Count, this); }
  ~PaintCounter() { compat_win::SetPaintObserver(nullptr, nullptr); }
  static void Count(HWND painted, void* self) {
    auto* counter = static_cast<PaintCounter*>(self);
    if (painted == counter->hwnd) ++counter->paints;
  }
  HWND hwnd;
  int paints = 0;
};

class SweepingView : public MeasView {
 protected:
  // PN1 is laid out and made the active instrument, and the pump then works off the paints which
  // that leaves, so that a counter made in a test starts on a quiet window.
  SweepingView() {
    view.Relayout(3, 2);
    pn = &Window("PN1");
    pn->GetInstrument()->SetTraceDisplay(0, true);
    meas.SetActiveInstr("PN1");
    instrtest::PumpFor(std::chrono::milliseconds(20));
  }
  CGraphWnd* pn = nullptr;
};

TEST_F(SweepingView, EachSweepRepaintsItsWindowUnlessTheDisplayIsOff) {
  {
    PaintCounter counter(pn->GetHwnd());
    ASSERT_TRUE(instrtest::SweepOnBusTrigger(*pn->GetInstrument()));
    instrtest::PumpFor(std::chrono::milliseconds(20));
    EXPECT_GT(counter.paints, 0);
  }
  view.EnableDisplay(false);
  PaintCounter counter(pn->GetHwnd());
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(*pn->GetInstrument()));
  // Pumped just as long as with the display on, so that a count of zero means no repaint and not
  // one still waiting.
  instrtest::PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(counter.paints, 0);
  view.EnableDisplay(true);
}

// With the simulator's noise on, two sweeps show different traces: the
// pictures differ inside the graph, never in the strips round it.
TEST_F(SweepingView, SweepsApartDifferOnlyInsideTheGraph) {
  AnaHw::PublishedControllers()->Noise().SetState(true);
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(*pn->GetInstrument()));
  // A scale that shows the simulated noise curve.
  pn->GetGraphMgr()->SetScale(0, -180, -20, false);
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(*pn->GetInstrument()));
  instrtest::PumpFor(std::chrono::milliseconds(20));
  const torva_gdi::Image first = torva_gdi::CaptureWindow(pn->GetHwnd());
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(*pn->GetInstrument()));
  instrtest::PumpFor(std::chrono::milliseconds(20));
  const torva_gdi::Image second = torva_gdi::CaptureWindow(pn->GetHwnd());
  // The noise belongs to the published controllers, outside the fixture, and goes off before the
  // size checks, which can end the test early.
  AnaHw::PublishedControllers()->Noise().SetState(false);
  ASSERT_EQ(first.width, second.width);
  ASSERT_EQ(first.height, second.height);
  // The graph: inside the frame columns (4 pixels) and above the label and
  // measurement annotation strips (20 pixels each).
  const RECT graph{4, 0, first.width - 4, first.height - 40};
  int inside = 0, outside = 0;
  for (int y = 0; y < first.height; ++y)
    for (int x = 0; x < first.width; ++x) {
      if (first.At(x, y) == second.At(x, y)) continue;
      (PtInRect(&graph, POINT{x, y}) ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 0);
  EXPECT_EQ(outside, 0);
}

}  // namespace

namespace {

long QueryLong(const std::string& path) {
  long v = 0;
  Scpi(path).Query() >> v;
  return v;
}

// PN1 after a sweep, with markers on its trace.
class MarkerView : public SweepingView {
 protected:
  // The sweep gives the trace its points before a test places markers on it. EXPECT is used since
  // ASSERT returns from the function, which a constructor does not allow; a failed sweep is
  // reported and the setup goes on.
  MarkerView() {
    EXPECT_TRUE(instrtest::SweepOnBusTrigger(*pn->GetInstrument()));
    graph = pn->GetGraphMgr();
    markers = graph->GetMkrMgr();
  }
  GraphMgr::CGraphMgr* graph = nullptr;
  GraphUtil::CMkrMgr* markers = nullptr;
};

TEST_F(MarkerView, AClickOnAMarkerSelectsItInTheCalculateTree) {
  // Marker 1 is active at first, and the tree's #MARK is set to 5, so the click on marker 0 has to
  // change both. In PlaceMkr the point index comes first, then the marker and the trace.
  markers->SetMkrState(true, 0, 0);
  markers->SetActiveMkr(1, 0);
  markers->PlaceMkr(100, 0, 0);
  markers->PlaceMkr(300, 1, 0);
  InvalidateRect(pn->GetHwnd(), nullptr, FALSE);
  UpdateWindow(pn->GetHwnd());
  (Scpi("CALC:PN1:TRAC1:#MARK") << 5L).Command();
  // The marker sits on its trace point; the click goes 3 pixels below that pixel, near the point
  // but not exactly on it.
  const POINT p = graph->GetPosPixelClamped(0, markers->GetMkrIndex(0, 0), true);
  SendMessage(pn->GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y + 3));
  SendMessage(pn->GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y + 3));
  EXPECT_EQ(markers->GetActiveMkr(0), 0);
  EXPECT_EQ(QueryLong("CALC:PN1:TRAC1:#MARK"), 1);
  // Dragging it refreshes the open entry's value and repaints the entry
  // and soft-key views at once.
  struct EntryHost final : BrellScpiHost::NullCommonHost {
    EntryHost() { BrellContext::Current().host = this; }
    // Takes itself out again, as a later test expects to find no host until it makes one.
    ~EntryHost() { BrellContext::Current().host = nullptr; }
    void RefreshEntry(bool force) override { refreshes.push_back(force); }
    std::vector<bool> refreshes;
  } entryHost;
  auto* host = dynamic_cast<apptest::Host*>(BrellEvent::GetEventHost());
  ASSERT_NE(host, nullptr);
  host->views.clear();
  SendMessage(pn->GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y + 3));
  SendMessage(pn->GetHwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x + 20, p.y));
  SendMessage(pn->GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(p.x + 20, p.y));
  EXPECT_EQ(host->views, (std::vector<std::string>{"invalidate num_entry", "update num_entry", "invalidate num_entry",
                                                   "update num_entry", "invalidate soft_key", "update soft_key"}));
  EXPECT_GT(markers->GetMkrIndex(0, 0), 100);
  EXPECT_EQ(entryHost.refreshes, (std::vector<bool>{true, true})) << "the press and the drag";
}

TEST_F(MarkerView, ActivatingATraceSetsTheInstrumentsLink) {
  CGraphWnd& tr = Window("TR1");
  // Trace 2 counted from 0 is stored in the tree as 3, and GetLinkedTrace(0) turns it back into 2.
  tr.GetGraphMgr()->SetActiveTrace(2);
  EXPECT_EQ(QueryLong("instr:TR1:link"), 3);
  auto* brell = dynamic_cast<CBrellGraphMgr*>(tr.GetGraphMgr());
  ASSERT_NE(brell, nullptr);
  EXPECT_EQ(brell->GetLinkedTrace(0), 2);
  EXPECT_EQ(brell->GetLinkedTrace(-1), -1);
  // The FP tester has three panels: a higher trace becomes the first.
  CGraphWnd& fp = Window("FP1");
  static_cast<CInstrFP*>(fp.GetInstrument())->SetTriggerMode(true);
  // Three panels take the indexes 0 to 2: 3 falls back to 0, while 2, the last, is kept and linked
  // as 3.
  EXPECT_EQ(fp.GetGraphMgr()->OnActivateTrace(3), 0);
  EXPECT_EQ(fp.GetGraphMgr()->OnActivateTrace(2), 2);
  EXPECT_EQ(QueryLong("instr:FP1:link"), 3);
}

// A line ends at its newline, and text behind the last newline is dropped: a, newline, b gives
// just a. A caller whose text does not end in a newline has to add one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST_F(MarkerView, TheMarkerTablePadsItsLabelsAndMarksTheActiveMarker) {
  // Markers 0, 1 and 9 carry the labels 1, 2 and 10, so one label has two digits and the others
  // need padding. They are placed at points 50, 100 and 500.
  for (int m : {0, 1, 9}) {
    markers->SetMkrState(true, m, 0);
    markers->PlaceMkr(50.0 * (m + 1), m, 0);
  }
  markers->SetActiveMkr(9, 0);
  const std::vector<std::string> lines = Lines(BrellReadout::FormatMarkerTable(*pn->GetInstrument(), *graph, 0));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 3), " 1:");
  EXPECT_EQ(lines[1].substr(0, 3), " 2:");
  EXPECT_EQ(lines[2].substr(0, 4), ">10:");
  // The labels are padded: every value starts in one column.
  const size_t column = lines[0].find("dBc/Hz");
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("dBc/Hz"), column) << line;
    EXPECT_NE(line.find("Hz "), std::string::npos) << line;
  }
}

TEST_F(MarkerView, TheReferenceMarkerIsDeltaAndTheOthersShowDifferences) {
  // Both markers stand on point 100, so the second one's distance from the reference is exactly
  // zero, whatever level the sweep gave.
  markers->SetMkrState(true, 0, 0);
  markers->SetMkrState(true, 1, 0);
  markers->PlaceMkr(100, 0, 0);
  markers->PlaceMkr(100, 1, 0);
  markers->SetRefMkr(0, 0);
  markers->SetRefMkrState(true, 0);
  CInstrBase& instr = *pn->GetInstrument();
  const auto ref = BrellReadout::FormatMarkerReadout(instr, *graph, 0, 0);
  EXPECT_EQ(ref.first.substr(0, 3), "\xC4: ");
  EXPECT_NE(ref.second.find("dBc/Hz"), std::string::npos) << ref.second;
  // On the reference's point: both differences are zero, in delta units.
  const auto other = BrellReadout::FormatMarkerReadout(instr, *graph, 1, 0);
  EXPECT_EQ(other.first.substr(0, 3), "2: ");
  // A difference of two dBc/Hz levels is shown in plain dB, so the first unit must be missing and
  // the second present.
  EXPECT_EQ(other.second.find("dBc/Hz"), std::string::npos) << other.second;
  EXPECT_NE(other.second.find("dB"), std::string::npos) << other.second;
  EXPECT_NE(other.first.find(" 0 Hz"), std::string::npos) << other.first;
  EXPECT_EQ(BrellReadout::FormatMarkerLine(instr, *graph, 1, 0), other.first + " " + other.second);
}

TEST_F(MarkerView, BandMarkerReadoutsNameTheirAxis) {
  const std::string x = BrellReadout::FormatBandMarkerReadout(*pn->GetInstrument(), *graph, true, 0, 0);
  // The four lines are parted by three newlines; the one added here lets Lines keep the last.
  const std::vector<std::string> lines = Lines(x + "\n");
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(0, 9), "X: Start ");
  EXPECT_EQ(lines[1].substr(0, 9), "     Stop");
  EXPECT_EQ(lines[2].substr(0, 9), "   Center");
  EXPECT_EQ(lines[3].substr(0, 9), "     Span");
  EXPECT_EQ(BrellReadout::FormatBandMarkerReadout(*pn->GetInstrument(), *graph, false, 0, 0).substr(0, 9),
            "Y: Start ");
}

}  // namespace

namespace {

// PN1 maximized with three markers, the reference marker among them, and
// its marker table below the graph.
TEST_F(MarkerView, PhaseNoiseWithMarkersAndTableMatchesItsReference) {
  // ToggleMaximize enlarges the active window, so PN1 is activated first.
  view.ActivateByName("PN1");
  view.ToggleMaximize();
  pn->SetTableState(true);
  pn->GetInstrument()->SetGraphTitle("DUT 7, 100 MHz carrier");
  pn->GetInstrument()->SetTitleDisplay(true);
  graph->SetScale(0, -180, -20, false);
  // Markers 0 to 2 go to points 120, 240 and 360; marker 0 then becomes the reference and marker 2
  // the active one, which gives the table both special kinds of line.
  for (int m : {0, 1, 2}) {
    markers->SetMkrState(true, m, 0);
    markers->PlaceMkr(120.0 * (m + 1), m, 0);
  }
  markers->SetRefMkr(0, 0);
  markers->SetRefMkrState(true, 0);
  markers->SetActiveMkr(2, 0);
  torva_gdi_test::Canvas screen(800, 600);
  pn->PaintTo(screen.dc(), RECT{0, 0, 800, 600}, true);
  EXPECT_NE(pn->GetTextView().GetLines().size(), 0u);
  EXPECT_EQ(torva::test::CompareWithReferencePng(screen.Image(), TORVA_UI_REFERENCE_DIR, TORVA_UI_OUTPUT_DIR,
                                                 "pn_markers_table"),
            "");
}

}  // namespace

namespace {

TEST_F(MeasView, KeyLabelsShowTheQueriedSeconds) {
  // The 0.25 s from RecSeconds is shown as 250 ms, in brackets on a second line under the caption.
  EXPECT_EQ(UiUtil::FormatKeyLabelSeconds("instr:SP1:seconds", "Sweep Time"), "Sweep Time\n[ 250 ms]");
}

}  // namespace

namespace {

// The common host of the tests: the view's measurement object; counts the
// entry closings.
class TestHost final : public BrellScpiHost::NullCommonHost {
 public:
  // Makes itself the current host for its own lifetime. The destructor puts back null, not an
  // earlier host, so two hosts must not overlap, and meas, held by reference, has to outlive it.
  explicit TestHost(BrellInstr::IMeasurement& meas) : meas_(meas) { BrellContext::Current().host = this; }
  ~TestHost() { BrellContext::Current().host = nullptr; }
  BrellInstr::IMeasurement* GetMeas() override { return &meas_; }
  void CloseEntry() override { ++closed; }
  int closed = 0;

 private:
  BrellInstr::IMeasurement& meas_;
};

TEST_F(MarkerView, AnotherTraceClosesTheEntryTheLinkedOneDoesNot) {
  TestHost host(meas);
  GraphMgr::CGraphMgr& tr = *Window("TR1").GetGraphMgr();
  // Trace 1 is linked first and the count read after it, so the checks do not depend on which
  // trace was linked at the start. Then the same trace adds nothing, trace 2 adds one closing and
  // the direct call another.
  tr.OnActivateTrace(1);
  const int before = host.closed;
  tr.OnActivateTrace(1);  // already linked
  EXPECT_EQ(host.closed, before);
  tr.OnActivateTrace(2);
  EXPECT_EQ(host.closed, before + 1);
  UiUtil::CloseEntry();
  EXPECT_EQ(host.closed, before + 2);
}

TEST_F(MarkerView, TheActiveMarkerIsTheActiveWindowsTracesOne) {
  // Without a host the two queries answer null and -1 rather than fail.
  EXPECT_EQ(UiUtil::GetActiveInstr(), nullptr);  // no host
  EXPECT_EQ(UiUtil::GetActiveMarker(), -1);
  TestHost host(meas);
  // The measurement object without a view answers its active instrument.
  EXPECT_EQ(UiUtil::GetActiveInstr(), pn->GetInstrument());
  // Marker 3 is made active on trace 0 and that trace on the graph, as GetActiveMarker goes
  // through the active trace.
  markers->SetActiveMkr(3, 0);
  graph->SetActiveTrace(0);
  EXPECT_EQ(UiUtil::GetActiveMarker(), 3);
  EXPECT_TRUE(UiUtil::HasActiveMarker());
}

}  // namespace

namespace {

// The main window as the program lays it out: title bar, status line, a
// soft-key column, the echo window and the measurement view with six
// graph windows, painted through the message loop and read back from the
// main window's framebuffer.
TEST_F(MeasView, TheWholeScreenMatchesItsReference) {
  HWND screen = CreateWindowEx(0, "MeasViewTestParent", "Maxtrel", WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr,
                               nullptr, nullptr);
  SetForegroundWindow(screen);
  MeasWnd measView{std::array<int, inst_type_max>{1, 1, 1, 1, 1, 1, 1}};
  measView.SetMeas(&meas);
  CStatusWnd status(BrellUi::MakeProgramStatusSource([this] { return &meas; }, [] { return true; }));
  CTitleWnd title;
  TextWnd::CTextWnd echo;
  HWND keys = CreateWindowEx(0, "MeasViewTestParent", "", WS_CHILD, 0, 0, 0, 0, screen, nullptr, nullptr, nullptr);
  ViewMgr::CViewMgr views("root");
  views.GetViewItem("")->SetView(nullptr, std::make_unique<ViewMgr::CHWndView>(measView.Create(screen)));
  struct Row {
    const char* name;
    int side, size;
    HWND window;
  };
  const Row rows[] = {{"title", 1, 20, title.Create(screen)},
                      {"status", 3, 20, status.Create(screen)},
                      {"soft_key", 2, 120, keys},
                      {"echo", 3, 120, echo.Create(screen)}};
  for (const Row& row : rows)
    views.GetViewItem("")->AddChild(row.name, false, std::make_unique<ViewMgr::CViewContext>(row.side, row.size, true),
                                    std::make_unique<ViewMgr::CHWndView>(row.window));
  for (const Row& row : rows) views.GetViewItem(row.name)->Show(false);
  // Comes after the items are shown and before Relayout, so the measurement view already has its
  // final size when it is split into six.
  views.Resize(1024, 768);
  measView.Relayout(3, 2);
  for (const auto& w : measView.Windows()) w->GetInstrument()->SetTraceDisplay(0, true);
  echo.SetPendingText("*IDN?\nMaxtrel,Torvax\n");
  status.ShowMessage("Preset done", false, false);
  instrtest::PumpFor(std::chrono::milliseconds(50));
  // The picture is read while the windows still exist, and the result is checked after they are
  // destroyed.
  const std::string result = torva::test::CompareWithReferencePng(torva_gdi::CaptureWindow(screen),
                                                                  TORVA_UI_REFERENCE_DIR, TORVA_UI_OUTPUT_DIR,
                                                                  "whole_screen");
  status.Destroy();
  title.Destroy();
  echo.Destroy();
  measView.Destroy();
  DestroyWindow(screen);
  EXPECT_EQ(result, "");
}

}  // namespace

namespace {

// The transient mode's time scroll: a bar under the graph while a narrow
// window into a longer record is shown, moving the window.
TEST_F(MeasView, TheTimeScrollBarMovesTheNarrowWindow) {
  view.Relayout(3, 2);
  CGraphWnd& window = Window("TR1");
  auto& tr = static_cast<CInstrTR&>(*window.GetInstrument());
  meas.SetActiveInstr("TR1");
  tr.SetNarrowAutoMode(true);
  // With 1 us per point the 1001 shown points cover 1 ms of a 1.563 ms record, which leaves 563
  // steps to scroll.
  tr.SetNarrowTimeResolution(1e-6);
  tr.SetSpan(1.563e-3, 1);
  tr.GetGraphMgr()->SetActiveTrace(1);
  ASSERT_TRUE(tr.TrCanShiftTime());
  ASSERT_TRUE(instrtest::SweepOnBusTrigger(tr));
  ASSERT_TRUE(tr.TrIsReprocessValid());
  // Painting places the bar and gives it the record's range.
  InvalidateRect(window.GetHwnd(), nullptr, FALSE);
  UpdateWindow(window.GetHwnd());
  const double start = tr.GetFirstX(1);
  const double step = 1e-6;
  // 1001 / 8 is 125 in integers, so the window moves by 125 us.
  SendMessage(window.GetHwnd(), WM_HSCROLL, SB_LINERIGHT, 0);  // an eighth of the shown 1001 points
  EXPECT_NEAR(tr.GetFirstX(1), start + 125 * step, 1e-12);
  SendMessage(window.GetHwnd(), WM_HSCROLL, SB_LINELEFT, 0);
  EXPECT_NEAR(tr.GetFirstX(1), start, 1e-12);
  // MAKELPARAM packs the scroll code in the low word and the position in the high word, as wParam
  // needs here. The position counts points from the record's start, not from where the window
  // stood; 300 is 0.3 ms.
  SendMessage(window.GetHwnd(), WM_HSCROLL, MAKELPARAM(SB_THUMBTRACK, 300), 0);
  EXPECT_NEAR(tr.GetFirstX(1), tr.GetStart(1) + 300 * step, 1e-12);
  SendMessage(window.GetHwnd(), WM_HSCROLL, SB_LEFT, 0);
  EXPECT_NEAR(tr.GetFirstX(1), tr.GetStart(1), 1e-12);
  SendMessage(window.GetHwnd(), WM_HSCROLL, SB_RIGHT, 0);  // held so that the window stays in the record
  EXPECT_NEAR(tr.GetLastX(1), tr.GetStop(1), 1e-12);
}

}  // namespace

namespace {

TEST_F(MeasView, TheTableScrollBarTakesTheActiveTracesColour) {
  view.Relayout(1, 1);
  CGraphWnd& sp = *view.Windows().front();
  sp.SetTableState(true);
  InvalidateRect(sp.GetHwnd(), nullptr, FALSE);
  instrtest::PumpFor(std::chrono::milliseconds(30));
  // The bar lies at the right edge of the table pane, below the graph.
  RECT rc{};
  GetWindowRect(sp.GetHwnd(), &rc);
  // 8 pixels in from the right and 40 up from the bottom; the check after the lookup makes sure
  // that another window was hit and not the graph window itself.
  const POINT inBar{rc.right - 8, rc.bottom - 40};
  HWND bar = WindowFromPoint(inBar);
  ASSERT_NE(bar, sp.GetHwnd());
  RECT barRect{};
  GetWindowRect(bar, &barRect);
  const torva_gdi::Image image = torva_gdi::CaptureWindow(bar);
  ASSERT_GT(image.width, 0);
  const COLORREF trace = sp.GetGraphMgr()->GetTraceColor(0, true);
  // COLORREF keeps red in its low byte and the image keeps it in bits 16 to 23, so the channels
  // are reordered: red 255, green 128, blue 0 give 0xFF8000, not 0x0080FF.
  const uint32_t expected = (GetRValue(trace) << 16) | (GetGValue(trace) << 8) | GetBValue(trace);
  EXPECT_EQ(image.At(0, 0), expected);
}

}  // namespace
