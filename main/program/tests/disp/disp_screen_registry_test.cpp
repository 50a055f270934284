// What the display-wide commands do to the screen, in the program's own
// registry (its measurement view, echo window, status line and views), the
// test thread being the UI thread: colours of the set that is not on
// screen wait for IMAGe, a component of the first graticule leaves the
// annotation colour, the echo text reaches the echo window, the echo and
// soft-key views come and go, the immediate update repaints while display
// updating is off, and the progress switch reaches every instrument.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "gdi/image.h"
#include "graphmgr/GraphMgr.h"
#include "hardcopy/hcopy.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "program/MainWnd.h"
#include "support/registry_fixture.h"
#include "ui/GraphWnd.h"
#include "ui/MeasWnd.h"
#include "ui/StatusWnd.h"
#include "ui/TextWnd.h"
#include "ui/scpi/NumEntries.h"
#include "ui/scpi/disp/DispColorSets.h"
#include "ui/scpi/disp/DispParts.h"

namespace {

// How many pixels of the picture have the colour (0x00RRGGBB).
int PixelsOf(const torva_gdi::Image& image, uint32_t rgb) {
  return static_cast<int>(std::count(image.pixels.begin(), image.pixels.end(), rgb));
}

class DisplayScreen : public ::testing::Test {
 protected:
  DisplayScreen() : f_(true, 0, true, true) {
    meas_ = dynamic_cast<CMeas*>(f_.Registry().get_meas_instance());
    // The screen as the program shows it once started.
    ShowWindow(f_.Registry().GetMainHwnd(), SW_SHOW);
    MoveWindow(f_.Registry().GetMainHwnd(), 0, 0, 1024, 768, TRUE);
    ScpiMgr::Preset();
    Settle();
  }
  // The colour store lives as long as the process: the next test starts
  // from the preset colours.
  ~DisplayScreen() override { ScpiMgr::Preset(); }

  // Runs what is queued, the paints among it.
  void Settle() {
    for (int i = 0; i < 5; ++i) apptest::RegistryFixture::Pump();
  }
  bool Query(const std::string& header) {
    bool on = false;
    Scpi(header).Query() >> on;
    return on;
  }
  // The shown graph window of the instrument.
  CGraphWnd* Window(const std::string& name) {
    MeasWnd* view = BrellDisp::MeasView();
    if (!view) return nullptr;
    for (const auto& w : view->Windows())
      if (w->GetInstrName() == name) return w.get();
    return nullptr;
  }
  // PN1's window as the screen shows it now.
  torva_gdi::Image Shown() {
    CGraphWnd* pn = Window("PN1");
    return pn ? torva_gdi::CaptureWindow(pn->GetHwnd()) : torva_gdi::Image{};
  }
  // PN1's window as a repaint shows it (a sweep repaints it as well).
  torva_gdi::Image Picture() {
    if (CGraphWnd* pn = Window("PN1")) InvalidateRect(pn->GetHwnd(), nullptr, TRUE);
    Settle();
    return Shown();
  }
  std::vector<GraphMgr::CGraphMgr*> Graphs() {
    std::vector<GraphMgr::CGraphMgr*> graphs;
    if (meas_)
      for (CInstrBase* instr : meas_->GetInstrList())
        if (GraphMgr::CGraphMgr* g = instr->GetGraphMgr()) graphs.push_back(g);
    return graphs;
  }

  apptest::RegistryFixture f_;
  CMeas* meas_ = nullptr;
};

TEST_F(DisplayScreen, TheSetNotOnScreenChangesNothingUntilImageChoosesIt) {
  ASSERT_NE(meas_, nullptr);
  ASSERT_NE(Window("PN1"), nullptr);
  ASSERT_FALSE(Graphs().empty());
  const torva_gdi::Image before = Picture();
  ASSERT_GT(before.width, 0);
  ExecuteScpiLine("DISP:COL2:TRAC1:DATA:VAL 1,2,3");
  EXPECT_EQ(Picture(), before);
  for (GraphMgr::CGraphMgr* g : Graphs()) EXPECT_EQ(g->GetTraceColor(0, true), PALETTERGB(255, 255, 0));

  ExecuteScpiLine("DISP:IMAG INV");
  for (GraphMgr::CGraphMgr* g : Graphs()) {
    EXPECT_EQ(g->GetTraceColor(0, true), PALETTERGB(1, 2, 3));
    EXPECT_EQ(g->GetBkColor(), PALETTERGB(255, 255, 255));
  }
  const torva_gdi::Image inverted = Picture();
  // Kept in the build folder to look at.
  std::string writeError;
  torva_gdi::WritePng(inverted, std::string(TORVA_DISP_OUTPUT_DIR) + "/inverted_pn1.png", writeError);
  EXPECT_GT(PixelsOf(inverted, 0x010203), 0);
  EXPECT_EQ(PixelsOf(before, 0x010203), 0);
  EXPECT_GT(PixelsOf(inverted, 0xFFFFFF), PixelsOf(before, 0xFFFFFF));
}

// A component leaf changes one byte of the stored colour; for the first
// graticule the graphs' annotation colour waits for a whole colour.
TEST_F(DisplayScreen, AGraticuleComponentLeavesTheAnnotationColour) {
  ASSERT_FALSE(Graphs().empty());
  std::vector<COLORREF> annotation;
  for (GraphMgr::CGraphMgr* g : Graphs()) annotation.push_back(g->GetGratColor());
  ExecuteScpiLine("DISP:COL1:GRAT1:green 0");
  EXPECT_EQ(DispColorSets::Store().GetColSet(0).GratColor(true), PALETTERGB(127, 0, 127));
  for (size_t i = 0; i < Graphs().size(); ++i) {
    EXPECT_EQ(Graphs()[i]->GetTraceColor2(0, true), PALETTERGB(127, 0, 127));
    EXPECT_EQ(Graphs()[i]->GetGratColor(), annotation[i]);
  }
  ExecuteScpiLine("DISP:COL1:GRAT1:VAL 127,0,127");
  for (GraphMgr::CGraphMgr* g : Graphs()) EXPECT_EQ(g->GetGratColor(), PALETTERGB(127, 0, 127));
  ExecuteScpiLine("DISP:COL1:GRAT2:blue 200");
  EXPECT_EQ(DispColorSets::Store().GetColSet(0).GratColor(false), PALETTERGB(63, 63, 200));
  for (GraphMgr::CGraphMgr* g : Graphs()) EXPECT_EQ(g->GetTraceColor2(0, false), PALETTERGB(63, 63, 200));
}

// A component leaf replaces one byte of the stored colour, keeping the
// others and the palette flag, and clips values outside 0 to 255.
TEST_F(DisplayScreen, ComponentLeavesChangeOneByteOfTheStoredColour) {
  ASSERT_FALSE(Graphs().empty());
  struct Row {
    const char* command;
    COLORREF stored;
    const char* query;
    long answer;
  };
  ExecuteScpiLine("DISP:COL1:BACK:VAL 1,2,3");
  const Row rows[] = {
      {"DISP:COL1:BACK:green 200", PALETTERGB(1, 200, 3), "DISP:COL1:BACK:green", 200},
      {"DISP:COL1:BACK:red 300", PALETTERGB(255, 200, 3), "DISP:COL1:BACK:red", 255},
      {"DISP:COL1:BACK:blue -7", PALETTERGB(255, 200, 0), "DISP:COL1:BACK:blue", 0},
  };
  for (const Row& row : rows) {
    ExecuteScpiLine(row.command);
    EXPECT_EQ(DispColorSets::Store().GetColSet(0).BackColor(), row.stored) << row.command;
    long value = -1;
    Scpi(row.query).Query() >> value;
    EXPECT_EQ(value, row.answer) << row.command;
    // The set is on screen: every graph takes the new background.
    for (GraphMgr::CGraphMgr* g : Graphs()) EXPECT_EQ(g->GetBkColor(), row.stored) << row.command;
  }
  long red = 0, green = 0, blue = 0;
  Scpi("DISP:COL1:BACK:VAL").Query() >> red >> green >> blue;
  EXPECT_EQ((std::vector<long>{red, green, blue}), (std::vector<long>{255, 200, 0}));
  // The other set: stored, not shown.
  ExecuteScpiLine("DISP:COL2:TRAC7:MEM:red 99");
  EXPECT_EQ(DispColorSets::Store().GetColSet(1).MemColor(6), PALETTERGB(99, 128, 255));
  int sevenTraces = 0;
  for (GraphMgr::CGraphMgr* g : Graphs())
    if (g->GetDispCount() > 6) {
      ++sevenTraces;
      EXPECT_EQ(g->GetTraceColor(6, false), PALETTERGB(0, 127, 0));
    }
  EXPECT_GT(sevenTraces, 0);
}

// On screen a component is edited in steps of 10 (keys) and 1 (knob).
TEST_F(DisplayScreen, ComponentEntriesStepByTenAndByOne) {
  for (const char* path : {"DISP:COL1:BACK:red", "DISP:COL2:TRAC8:DATA:blue", "DISP:COL1:LIM2:green"}) {
    ScpiItem* leaf = FindScpiNodeByPath(path);
    ASSERT_NE(leaf, nullptr) << path;
    auto* entry = dynamic_cast<ArithmeticalEntry*>(ScpiEntry::GetNumEntry(leaf));
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->GetCoarseStep(), 10);
    EXPECT_EQ(entry->GetFineStep(), 1);
    EXPECT_EQ(entry->StepValue(100, true), 110);
    EXPECT_EQ(entry->StepValue(100, false), 90);
    EXPECT_EQ(entry->StepValueEx(100, true, 5), 101);
    EXPECT_EQ(entry->GetStepName(), "arithmetical proportion");
    // A step past the end stops at it.
    entry->SetValue(entry->StepValue(250, true));
    EXPECT_EQ(entry->GetValue(), 255) << path;
  }
}

TEST_F(DisplayScreen, MessageLineAndItsStatus) {
  CStatusWnd* status = BrellDisp::StatusWindow();
  ASSERT_NE(status, nullptr);
  ExecuteScpiLine("DISP:MESS:CLE");
  EXPECT_FALSE(Query("DISP:MESS:status"));
  (Scpi("DISP:MESS:DATA") << std::string("Cable loose") << true).Command();
  (Scpi("DISP:MESS:DATA") << std::string("All fine") << false).Command();
  EXPECT_EQ(status->GetText(), "Cable loose");
  EXPECT_TRUE(status->IsError());
  EXPECT_TRUE(Query("DISP:MESS:status"));
  ExecuteScpiLine("DISP:MESS:CLE");
  EXPECT_EQ(status->GetText(), "");
  EXPECT_FALSE(Query("DISP:MESS:status"));
}

TEST_F(DisplayScreen, EchoTextAndBackgroundReachTheEchoWindow) {
  TextWnd::CTextWnd* echo = BrellDisp::EchoWindow();
  ASSERT_NE(echo, nullptr);
  (Scpi("DISP:ECHO:DATA") << std::string("first line\nsecond\tline")).Command();
  std::string stored;
  Scpi("DISP:ECHO:DATA").Query() >> stored;
  EXPECT_EQ(stored, "first line\nsecond line");
  // What a paint of the window shows, line by line.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 400, 200);
  HGDIOBJ old = SelectObject(dc, bitmap);
  echo->PaintTo(dc, RECT{0, 0, 400, 200}, false);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  std::vector<std::string> lines;
  for (const auto& line : echo->GetTextView().GetLines()) lines.push_back(line.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second line"}));
  ExecuteScpiLine("DISP:COL1:BACK:VAL 0,0,90");
  EXPECT_EQ(echo->GetBkColor(), PALETTERGB(0, 0, 90));
  ExecuteScpiLine("DISP:ECHO:CLE");
}

TEST_F(DisplayScreen, EchoAndSoftKeyStatesShowAndHideTheirViews) {
  BrellParts::IChildWindow* echo = f_.Registry().GetTextWnd();
  BrellParts::ISkeyWnd* keys = f_.Registry().GetSkeyWnd();
  ASSERT_NE(echo, nullptr);
  ASSERT_NE(keys, nullptr);
  struct Row {
    const char* command;
    bool echoShown;
    bool keysShown;
  };
  const Row rows[] = {
      {"DISP:ECHO:STAT ON", true, true},
      {"DISP:SKEY:STAT OFF", true, false},
      {"DISP:ECHO:STAT OFF", false, false},
      {"DISP:SKEY:STAT ON", false, true},
  };
  for (const Row& row : rows) {
    ExecuteScpiLine(row.command);
    Settle();
    EXPECT_EQ(IsWindowVisible(echo->GetHwnd()) != FALSE, row.echoShown) << row.command;
    EXPECT_EQ(IsWindowVisible(keys->GetHwnd()) != FALSE, row.keysShown) << row.command;
  }
  // Shown again, the soft keys have the keyboard focus.
  EXPECT_EQ(GetFocus(), keys->GetHwnd());
}

// The graph's annotation is drawn in its first trace's colour, so a new
// colour shows whether the window was painted.
TEST_F(DisplayScreen, ImmediateUpdateRepaintsOnceWhileDisplayUpdatingIsOff) {
  ASSERT_NE(Window("PN1"), nullptr);
  ExecuteScpiLine("DISP:ENAB OFF");
  const torva_gdi::Image off = Picture();
  ASSERT_GT(off.width, 0);
  ExecuteScpiLine("DISP:COL1:TRAC1:DATA:VAL 9,9,9");
  Settle();
  EXPECT_EQ(Shown(), off);
  ExecuteScpiLine("DISP:UPD:IMM");
  const torva_gdi::Image updated = Shown();
  EXPECT_GT(PixelsOf(updated, 0x090909), 0);
  EXPECT_EQ(PixelsOf(off, 0x090909), 0);
  EXPECT_FALSE(Query("DISP:ENAB"));
  EXPECT_FALSE(BrellDisp::MeasView()->IsDisplayEnabled());
  // Off again: the next change waits for the next update.
  ExecuteScpiLine("DISP:COL1:TRAC1:DATA:VAL 8,8,8");
  Settle();
  EXPECT_EQ(Shown(), updated);
  ExecuteScpiLine("DISP:ENAB ON");
}

// A window procedure in place of the graph window's whose paint fails.
WNDPROC g_graphProc = nullptr;
LRESULT FailingPaint(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) throw std::runtime_error("paint failed");
  return CallWindowProc(g_graphProc, hwnd, msg, wParam, lParam);
}

TEST_F(DisplayScreen, ImmediateUpdatePutsUpdatingBackOffWhenTheRepaintFails) {
  CGraphWnd* pn = Window("PN1");
  ASSERT_NE(pn, nullptr);
  ExecuteScpiLine("DISP:ENAB OFF");
  g_graphProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtr(pn->GetHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FailingPaint)));
  ASSERT_NE(g_graphProc, nullptr);
  EXPECT_ANY_THROW(ExecuteScpiLine("DISP:UPD:IMM"));
  SetWindowLongPtr(pn->GetHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_graphProc));
  EXPECT_FALSE(Query("DISP:ENAB"));
  EXPECT_FALSE(BrellDisp::MeasView()->IsDisplayEnabled());
  ExecuteScpiLine("DISP:ENAB ON");
}

TEST_F(DisplayScreen, ProgressSwitchReachesEveryInstrument) {
  ASSERT_NE(meas_, nullptr);
  ASSERT_GE(meas_->GetInstrList().size(), 7u);
  for (bool on : {false, true, false}) {
    ExecuteScpiLine(std::string("DISP:PROG:STAT ") + (on ? "ON" : "OFF"));
    for (CInstrBase* instr : meas_->GetInstrList()) EXPECT_EQ(instr->IsProgressDisplay(), on) << instr->GetInstrName();
  }
}

// The simulation's main window starts at 640 x 480 on the 1024 x 768
// desktop. Resized as the desktop window resizes it, the views follow:
// the six graph windows share the larger measurement view, and the screen
// image is the size shown.
TEST(MainWindowSize, TheLayoutAndTheScreenImageFollowTheWindow) {
  apptest::RegistryFixture f(true, 0, true, true);
  const HWND main = f.Registry().GetMainHwnd();
  // As the start-up shows it: the magnification lays the views out.
  f.Registry().GetMainWnd()->SetDisplayMag(125);
  ShowWindow(main, SW_SHOW);
  ScpiMgr::Preset();
  apptest::RegistryFixture::Pump();
  RECT start{};
  GetWindowRect(main, &start);
  EXPECT_EQ(start.right - start.left, 640);
  EXPECT_EQ(start.bottom - start.top, 480);
  auto graphs = [] {
    std::vector<RECT> shown;
    if (MeasWnd* view = BrellDisp::MeasView())
      for (const auto& w : view->Windows()) {
        RECT rc{};
        if (IsWindowVisible(w->GetHwnd()) && GetClientRect(w->GetHwnd(), &rc) && !IsRectEmpty(&rc)) shown.push_back(rc);
      }
    return shown;
  };
  const std::vector<RECT> before = graphs();
  ASSERT_EQ(before.size(), 6u);
  struct Size {
    int width;
    int height;
  };
  for (const Size size : {Size{1024, 768}, Size{1280, 1000}, Size{640, 480}}) {
    MoveWindow(main, start.left, start.top, size.width, size.height, TRUE);
    for (int i = 0; i < 5; ++i) apptest::RegistryFixture::Pump();
    const std::vector<RECT> after = graphs();
    ASSERT_EQ(after.size(), 6u);
    // Two columns and three rows share what the soft keys and the status
    // line leave (those keep their sizes); a pixel goes either way where
    // the division rounds.
    for (size_t i = 0; i < after.size(); ++i) {
      EXPECT_NEAR(after[i].right - before[i].right, (size.width - 640) / 2, 1) << size.width << " window " << i;
      EXPECT_NEAR(after[i].bottom - before[i].bottom, (size.height - 480) / 3, 1) << size.height << " window " << i;
    }
    std::string png, error;
    ASSERT_TRUE(f.Registry().Context().hardcopy->EncodeImage(HCopy::kPng, png));
    torva_gdi::Image image;
    ASSERT_TRUE(torva_gdi::DecodePng(png, image, error)) << error;
    EXPECT_EQ(image.width, size.width);
    EXPECT_EQ(image.height, size.height);
    EXPECT_TRUE(image == torva_gdi::CaptureWindow(main)) << size.width;
  }
}

// The start-up's size: the graph area is the 640 x 480 instrument screen
// at the stored magnification, the key panel (which keeps its 350 pixels)
// beside it when shown, lowered to the largest magnification the desktop
// holds (never below 100 %) and centred on it. The automatic
// magnification follows the graph area alone.
struct FitCase {
  const char* name;
  int desktopWidth, desktopHeight;
  bool panel;
  int mag;  // stored
  RECT place;
  int shownMag;
};
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class StartSize : public ::testing::TestWithParam<FitCase> {};

TEST_P(StartSize, TheGraphAreaIsTheInstrumentScreenAtTheMagnificationTheDesktopHolds) {
  const FitCase& c = GetParam();
  apptest::RegistryFixture f(true, 0, true, true);
  MyFrame::MainWnd& window = *f.Registry().GetMainWnd();
  const HWND main = f.Registry().GetMainHwnd();
  ExecuteScpiLine(std::string("SYST:fpanel ") + (c.panel ? "ON" : "OFF"));
  window.SetDisplayMag(c.mag);
  compat_win::SetScreenSize(c.desktopWidth, c.desktopHeight);
  window.FitToWorkArea();
  compat_win::SetScreenSize(1024, 768);
  RECT place{};
  GetWindowRect(main, &place);
  EXPECT_TRUE(EqualRect(&place, &c.place)) << place.left << "," << place.top << "-" << place.right << ","
                                           << place.bottom;
  EXPECT_EQ(window.GetDisplayMag(), c.shownMag);
  ExecuteScpiLine("SYST:fpanel OFF");
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, StartSize,
    ::testing::Values(FitCase{"Stored125", 1024, 768, false, 125, RECT{112, 84, 912, 684}, 125},
                      FitCase{"PanelBeside", 1024, 768, true, 125, RECT{1, 132, 1023, 636}, 105},
                      FitCase{"SmallDesktop", 700, 500, false, 125, RECT{17, 0, 683, 499}, 104},
                      FitCase{"TinyDesktop", 600, 400, false, 125, RECT{0, 0, 640, 480}, 100},
                      FitCase{"Large", 1920, 1080, false, 200, RECT{320, 60, 1600, 1020}, 200}),
    [](const ::testing::TestParamInfo<FitCase>& row) { return std::string(row.param.name); });

// With the key panel shown, a window of 1374 x 868 leaves a graph area of
// 1024 x 868: automatic magnification 160 %, the width deciding.
TEST(MainWindowSize, AutomaticMagnificationLeavesTheKeyPanelOut) {
  apptest::RegistryFixture f(true, 0, true, true);
  MyFrame::MainWnd& window = *f.Registry().GetMainWnd();
  ExecuteScpiLine("SYST:fpanel ON");
  MoveWindow(f.Registry().GetMainHwnd(), 0, 0, 1374, 868, TRUE);
  window.SetAutoMag(true);
  EXPECT_EQ(window.GetDisplayMag(), 160);
  ExecuteScpiLine("SYST:fpanel OFF");
  MoveWindow(f.Registry().GetMainHwnd(), 0, 0, 1374, 868, TRUE);
  EXPECT_EQ(window.GetDisplayMag(), 181);
  window.SetAutoMag(false);
}

}  // namespace
