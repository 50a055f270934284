/*
 * Checks the status line in two layers: the list of items that StatusItems builds from a
 * StatusState, and the window that shows it. The item tests start from Sample(), change a field or
 * two and look up the resulting text and colours. The window tests hand CStatusWnd a source that
 * copies the fixture's state on each read, so changing that state is how they change what the
 * window will show next. The security level and the diagnostic position live outside the test
 * objects, so each test that sets one puts it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/BrellAppEvents.h"
#include "testing/gdi_canvas.h"
#include "testing/png_reference.h"
#include "ui/StatusWnd.h"
#include "ui/UiUtil.h"

namespace {

using BrellUi::StatusItem;
using BrellUi::StatusState;
using BrellUi::TrigState;

// PALETTERGB sets a flag in the high byte, so these values differ from RGB with the same
// components. The comparisons are on the whole COLORREF, so the expected colours need the same
// macro.
constexpr COLORREF kWhite = PALETTERGB(255, 255, 255);
constexpr COLORREF kGrey = PALETTERGB(128, 128, 128);
constexpr COLORREF kDarkGrey = PALETTERGB(64, 64, 64);
constexpr COLORREF kBlue = PALETTERGB(64, 64, 128);
constexpr COLORREF kRed = PALETTERGB(128, 32, 32);

// A source the test sets; counts its reads.
class FixedSource : public BrellUi::IStatusSource {
 public:
  // Keeps references, not copies. The state and the counter must outlive the window that owns this
  // source.
  explicit FixedSource(StatusState& state, int& reads) : state_(state), reads_(reads) {}
  void Read(StatusState& s) override {
    s = state_;
    ++reads_;
  }

 private:
  StatusState& state_;
  int& reads_;
};

// The common starting point. Several tests rely on its exact values, so a change here shows in
// their expected texts.
StatusState Sample() {
  StatusState s;
  // tm_year counts from 1900 and tm_mon from zero, so 11 is December and the clock reads
  // 2026-12-03 09:05. The 59 seconds are not shown.
  s.localTime.tm_year = 2026 - 1900;
  s.localTime.tm_mon = 11;
  s.localTime.tm_mday = 3;
  s.localTime.tm_hour = 9;
  s.localTime.tm_min = 5;
  s.localTime.tm_sec = 59;
  s.attenuation = 10;
  s.hasActive = true;
  s.activeType = inst_PN;
  // Waiting with source 2 reads as "Meas" in the mode item, the same word as a running measurement
  // with source 1.
  s.trigState = TrigState::Waiting;
  s.trigSource = 2;
  // Index 0 feeds the Ctrl item and index 1 the Pow item. Only the second is on, and it is
  // limited, which makes it red while Ctrl stays dark grey.
  s.sourceLevel[0] = 1.5;
  s.sourceLevel[1] = 12;
  s.sourceOn[1] = true;
  s.sourceLimited[1] = true;
  return s;
}

std::vector<std::string> Texts(const std::vector<StatusItem>& items) {
  std::vector<std::string> texts;
  for (const StatusItem& item : items) texts.push_back(item.text);
  return texts;
}

// Matches at the start of the text only, as rfind from position 0 can find nothing later. The
// first match wins, so "Pow" finds "Pow 12 V". The pointer leads into the caller's vector and is
// valid only as long as that is; null means no match.
const StatusItem* Find(const std::vector<StatusItem>& items, const std::string& prefix) {
  for (const StatusItem& item : items)
    if (item.text.rfind(prefix, 0) == 0) return &item;
  return nullptr;
}

TEST(StatusItems, IndicatorsInOrderWithTheClockAndTheMessage) {
  const StatusState s = Sample();
  // The arguments after the state are display update, clock, message and whether the message is an
  // error. As no error it gets the grey background checked below; with the last argument true it
  // is red.
  const auto items = BrellUi::StatusItems(s, true, true, "Sweep done", false);
  EXPECT_EQ(Texts(items),
            (std::vector<std::string>{"Sweep done", "2026-12-03 09:05", "Svc", "Stop", "ExtRef2", "ExtRef1",
                                      "Attn 10dB", "Pow 12 V", "Ctrl 1.5 V", "Cor", "Phase Noise: Meas"}));
  EXPECT_EQ(items[0].group, 0);
  EXPECT_EQ(items[0].backColour, kGrey);
  EXPECT_EQ(Find(items, "Pow")->backColour, kRed);  // on, clamped
  EXPECT_EQ(Find(items, "Ctrl")->backColour, kDarkGrey);  // off
  EXPECT_EQ(Find(items, "Attn")->backColour, kBlue);
}

TEST(StatusItems, StatesAndColours) {
  struct Case {
    const char* what;
    void (*change)(StatusState&);
    const char* text;
    // Zero in both colours means that the case checks only the text.
    COLORREF textColour, backColour;
  };
  const Case cases[] = {
      {"service", [](StatusState& s) { s.serviceMode = true; }, "Svc", kWhite, kRed},
      {"macro runs", [](StatusState& s) { s.programRunning = true; }, "Run", kWhite, kBlue},
      {"ref 2 locked", [](StatusState& s) { s.extRef2 = 1; }, "ExtRef2", kWhite, kBlue},
      {"ref 1 unlocked", [](StatusState& s) { s.extRef1 = 2; }, "Unlock1", kWhite, kRed},
      {"ref 1 off", [](StatusState&) {}, "ExtRef1", kGrey, kDarkGrey},
      {"BB dims the attenuator", [](StatusState& s) { s.activeType = inst_BB; }, "Attn", kGrey, kDarkGrey},
      {"power in limits", [](StatusState& s) { s.sourceLimited[1] = false; }, "Pow", kWhite, kBlue},
      {"correction", [](StatusState& s) { s.correction = true; }, "Cor", kWhite, kBlue},
      {"idle", [](StatusState& s) { s.trigState = TrigState::Idle; }, "Phase Noise: Hold", 0, 0},
      {"bus", [](StatusState& s) { s.trigSource = 3; }, "Phase Noise: Bus", 0, 0},
      {"manual", [](StatusState& s) { s.trigSource = 6; }, "Phase Noise: Man", 0, 0},
      {"unknown source", [](StatusState& s) { s.trigSource = 9; }, "Phase Noise: ---", 0, 0},
      {"running", [](StatusState& s) { s.trigState = TrigState::Running; s.trigSource = 1; }, "Phase Noise: Meas", 0,
       0},
      {"TR runs on video",
       [](StatusState& s) {
         s.activeType = inst_TR;
         s.trigState = TrigState::Running;
         s.trigSource = 5;
       },
       "Transient: WVideo", 0, 0},
      {"USER", [](StatusState& s) { s.activeType = inst_ZZ; }, "?????????: Meas", 0, 0},
      {"position", [](StatusState& s) { s.showPosition = true; s.position[0] = 1.5; }, " 1.500000 , 0.000000 ",
       kWhite, kDarkGrey},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh sample, so the changes do not add up.
    StatusState s = Sample();
    c.change(s);
    const auto items = BrellUi::StatusItems(s, true, true, "", false);
    const StatusItem* item = Find(items, c.text);
    // Has to be an ASSERT, since the item is dereferenced right after.
    ASSERT_NE(item, nullptr) << c.what;
    if (c.textColour || c.backColour) {
      EXPECT_EQ(item->textColour, c.textColour) << c.what;
      EXPECT_EQ(item->backColour, c.backColour) << c.what;
    }
  }
}

// The program's source reads the diagnostic position values and their
// switch from the event state (the switch itself: the event tests).
TEST(StatusItems, TheProgramSourceReadsTheDiagnosticPosition) {
  auto source = BrellUi::MakeProgramStatusSource([] { return nullptr; }, [] { return false; });
  BrellEvent::SetPosition(2.25, -7.5);
  StatusState s;
  // Set to true beforehand so that the false expected after the read can only come from the source
  // overwriting it.
  s.showPosition = true;
  source->Read(s);
  EXPECT_FALSE(s.showPosition);
  EXPECT_EQ(s.position[0], 2.25);
  EXPECT_EQ(s.position[1], -7.5);
  // The read has just switched the position off, so it is turned on by hand to see its item.
  s.showPosition = true;
  const auto items = BrellUi::StatusItems(s, true, true, "", false);
  EXPECT_NE(Find(items, " 2.250000 , -7.500000 "), nullptr);
  // The first list asks for the clock and the second does not. If the position were added beside
  // the clock, the first would be one item longer.
  EXPECT_EQ(Texts(items).size(), Texts(BrellUi::StatusItems(s, true, false, "", false)).size())
      << "the position stands in the clock's place";
  // The position is kept in the event state, outside this test, so it goes back to zero.
  BrellEvent::SetPosition(0, 0);
}

TEST(StatusItems, UpdateOffShowsOnlyItsSignSimulationAndTheMessage) {
  StatusState s = Sample();
  s.simulation = true;
  // The clock is asked for here, yet with the update off neither it nor the indicators appear. The
  // message is red because it is passed as an error.
  const auto items = BrellUi::StatusItems(s, false, true, "Error -222", true);
  EXPECT_EQ(Texts(items), (std::vector<std::string>{"Error -222", "Update Off", "Sim"}));
  EXPECT_EQ(items[0].backColour, kRed);
  EXPECT_EQ(items[1].backColour, kRed);
  // Without an active instrument and the clock: no mode item, no time.
  s.hasActive = false;
  EXPECT_EQ(Texts(BrellUi::StatusItems(s, true, false, "", false)),
            (std::vector<std::string>{"Svc", "Stop", "ExtRef2", "ExtRef1", "Attn 10dB", "Pow 12 V", "Ctrl 1.5 V",
                                      "Cor", "Sim"}));
}

TEST(StatusItems, SecurityLevelsMaskTheValues) {
  struct Case {
    int level;
    const char* attn;
    const char* pow;
  };
  // At level 3 the digits of "10dB" become two asterisks. In "12 V" the space is masked too, which
  // gives three asterisks and then the V.
  const Case cases[] = {{0, "Attn 10dB", "Pow 12 V"}, {1, "Attn 10dB", "Pow 12 V"}, {3, "Attn **dB", "Pow ***V"}};
  for (const Case& c : cases) {
    UiUtil::SetSecurityLevel(c.level);
    const auto items = BrellUi::StatusItems(Sample(), true, false, "", false);
    // The level is global, so it is reset before the checks. The items already hold finished text
    // and are not affected.
    UiUtil::SetSecurityLevel(0);
    EXPECT_NE(Find(items, c.attn), nullptr) << c.level;
    EXPECT_NE(Find(items, c.pow), nullptr) << c.level;
  }
}

// The window: the message rules, the clock timer and what a paint shows.
class StatusWindow : public ::testing::Test {
 protected:
  // The source takes references to state and reads, which are declared before wnd and so are built
  // before it and destroyed after it.
  StatusWindow() : wnd(std::make_unique<FixedSource>(state, reads)) {
    state = Sample();
    WNDCLASS wc{};
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "StatusTestParent";
    // The result is not looked at: the class may still be registered from an earlier test, and
    // that registration serves as well.
    RegisterClass(&wc);
    parent = CreateWindowEx(0, "StatusTestParent", "", WS_VISIBLE, 0, 0, 640, 20, nullptr, nullptr, nullptr, nullptr);
    HWND hwnd = wnd.Create(parent);
    MoveWindow(hwnd, 0, 0, 640, 20, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    // Clears the update region left by creating and showing the window, so that a pending paint
    // seen later was caused by the test.
    ValidateRect(hwnd, nullptr);
  }
  ~StatusWindow() override {
    wnd.Destroy();
    DestroyWindow(parent);
  }
  bool PaintPending() {
    RECT rc{};
    // The FALSE asks for the region without erasing the background, and asking does not validate
    // it, so the paint stays pending.
    return GetUpdateRect(wnd.GetHwnd(), &rc, FALSE) && !IsRectEmpty(&rc);
  }

  StatusState state;
  int reads = 0;
  HWND parent = nullptr;
  CStatusWnd wnd;
};

// The flags of ShowMessage are sticky, then forced, and the result tells whether the text was
// taken. A sticky message refuses another sticky one unless that is forced, but a plain one
// replaces it. An error refuses the plain message that follows it.
TEST_F(StatusWindow, StickyAndErrorRules) {
  EXPECT_TRUE(wnd.ShowMessage("first", true, false));
  EXPECT_FALSE(wnd.ShowMessage("second", true, false));  // sticky over sticky
  EXPECT_EQ(wnd.GetText(), "first");
  EXPECT_TRUE(wnd.ShowMessage("forced", true, true));
  EXPECT_TRUE(wnd.ShowMessage("plain", false, false));
  EXPECT_TRUE(wnd.ShowError("bad", false, false, 0));
  EXPECT_FALSE(wnd.ShowMessage("info", false, false));  // an error stays
  EXPECT_EQ(wnd.GetText(), "bad");
  EXPECT_TRUE(PaintPending());
  wnd.ClearMessage();
  EXPECT_EQ(wnd.GetText(), "");
  EXPECT_FALSE(wnd.IsError());
}

TEST_F(StatusWindow, TheClockTimerRepaintsWhileUpdatesAreOn) {
  EXPECT_FALSE(wnd.IsClockOn());
  wnd.EnableClock(true);
  EXPECT_TRUE(wnd.IsClockOn());
  // Drops any repaint that switching the clock on has asked for, so the next check sees the
  // timer's effect alone.
  ValidateRect(wnd.GetHwnd(), nullptr);
  SendMessage(wnd.GetHwnd(), WM_TIMER, CStatusWnd::kClockTimer, 0);
  EXPECT_TRUE(PaintPending());
  UpdateWindow(wnd.GetHwnd());
  EXPECT_GT(reads, 0);
  // Display update off: the timer repaints nothing.
  wnd.SetUpdateState(false);
  ValidateRect(wnd.GetHwnd(), nullptr);
  SendMessage(wnd.GetHwnd(), WM_TIMER, CStatusWnd::kClockTimer, 0);
  EXPECT_FALSE(PaintPending());
  wnd.EnableClock(false);
  EXPECT_FALSE(wnd.IsClockOn());
  // WM_CLOSE stops the clock and leaves the window.
  wnd.EnableClock(true);
  // DefWindowProc would answer WM_CLOSE by destroying the window, so the window has to handle the
  // message itself to survive it.
  SendMessage(wnd.GetHwnd(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(wnd.GetHwnd()));
}

// A refresh (what follows every remote set) paints the line again exactly
// when an item would read otherwise: after a change of the state, of the
// security level alone, of the clock's minute; not after nothing, nor
// after a second the clock does not show.
TEST_F(StatusWindow, ARefreshPaintsWhenAnItemWouldReadOtherwise) {
  wnd.EnableClock(true);
  // Tells whether a refresh asked for a paint. The answer is taken before UpdateWindow, because
  // painting validates the window; the paint then makes the present items the baseline for the
  // next call.
  const auto refreshed = [this](const char* what) {
    ValidateRect(wnd.GetHwnd(), nullptr);
    wnd.Refresh();
    const bool pending = PaintPending();
    UpdateWindow(wnd.GetHwnd());
    return ::testing::AssertionResult(pending) << what;
  };
  UpdateWindow(wnd.GetHwnd());
  EXPECT_FALSE(refreshed("nothing changed"));
  state.sourceLevel[1] = 13;
  EXPECT_TRUE(refreshed("the power source's level"));
  EXPECT_FALSE(refreshed("nothing changed since"));
  UiUtil::SetSecurityLevel(3);
  // Kept in a variable so that the level is back at zero before a check can fail. Setting it back
  // changes the texts again, which the next refresh must notice.
  const bool masked = refreshed("the security level");
  UiUtil::SetSecurityLevel(0);
  EXPECT_TRUE(masked);
  EXPECT_TRUE(refreshed("the security level back"));
  state.localTime.tm_sec = 1;
  EXPECT_FALSE(refreshed("a second the clock does not show"));
  state.localTime.tm_min = 6;
  EXPECT_TRUE(refreshed("the clock's minute"));
  state.trigState = TrigState::Idle;
  EXPECT_TRUE(refreshed("the trigger state"));
}

TEST_F(StatusWindow, PaintMatchesItsReference) {
  // The end items run from the right edge inwards; what does not fit is left out.
  torva_gdi_test::Canvas canvas(800, 60);
  wnd.EnableClock(true);
  wnd.ShowError("Error -222, Data out of range", false, false, 0);
  // Three strips, each 20 pixels high: the full width with an error, a narrower one where items
  // have to be dropped, and the line with the update off and the simulation sign.
  wnd.PaintTo(canvas.dc(), RECT{0, 0, 800, 20});
  wnd.PaintTo(canvas.dc(), RECT{0, 20, 560, 40});
  state.simulation = true;
  wnd.SetUpdateState(false);
  wnd.ClearMessage();
  wnd.PaintTo(canvas.dc(), RECT{0, 40, 800, 60});
  // An empty string means that the picture matches; otherwise the result is the text the failure
  // shows.
  EXPECT_EQ(torva::test::CompareWithReferencePng(canvas.Image(), TORVA_UI_REFERENCE_DIR, TORVA_UI_OUTPUT_DIR,
                                                 "status_line"),
            "");
}

}  // namespace
