// The numeric entry window on a scripted description: the typing grammar,
// steps and their acceleration, masking, focus, the frame's layout and
// the step buttons' key repeat on an injected clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EntryWnd/NumEntryWnd.h"
#include "entry_test_support.h"
#include "testing/row_names.h"

namespace {

using entrytest::HostWindow;
using entrytest::Pump;
using entrytest::ScriptedInfo;
using entrytest::TextOf;
using entrytest::ViewOf;

// The repeat clock of the step buttons, fired by the test.
class ManualClock : public EntryWnd::IRepeatClock {
 public:
  explicit ManualClock(std::vector<unsigned>* periods) : periods_(periods) {}
  void Start(unsigned periodMs, std::function<void()> tick) override {
    periods_->push_back(periodMs);
    tick_ = std::move(tick);
  }
  void Stop() override {
    periods_->push_back(0);
    tick_ = nullptr;
  }
  int KeyboardSpeed() override { return 8; }
  void Fire() {
    if (auto tick = tick_) tick();
  }

 private:
  std::vector<unsigned>* periods_;
  std::function<void()> tick_;
};

class NumEntry : public ::testing::Test {
 protected:
  explicit NumEntry(int height = 22) : host(400, height) {
    wnd.Create(host.hwnd, 7);
    MoveWindow(wnd.GetHwnd(), 0, 0, 400, height, FALSE);
    auto clock = std::make_unique<ManualClock>(&periods);
    clock_ = clock.get();
    wnd.Frame().SetRepeatClock(std::move(clock));
  }
  HWND Edit() const { return wnd.GetEditHwnd(); }
  void Type(const std::string& chars) {
    for (char c : chars) SendMessage(Edit(), WM_CHAR, static_cast<unsigned char>(c), 1);
  }
  void Key(WPARAM vk, bool repeat = false) {
    SendMessage(Edit(), WM_KEYDOWN, vk, repeat ? 0x40000001 : 1);
  }
  // Puts text into the field with the caret (or selection) given.
  void Field(const std::string& text, int start, int end) {
    SetWindowText(Edit(), text.c_str());
    SendMessage(Edit(), EM_SETSEL, static_cast<WPARAM>(start), end);
  }
  int Caret() { return ViewOf(Edit()).selEnd; }

  std::vector<unsigned> periods;  // outlives the window's clock
  HostWindow host;
  EntryWnd::CNumEntryWnd wnd;
  ScriptedInfo info;
  ManualClock* clock_ = nullptr;
};

struct TypedCase {
  const char* keys;  // '\r' is Enter
  double committed;
};

class Typing : public NumEntry, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(Typing, CommitsTheTypedNumber) {
  info.value = 7;
  wnd.Open(&info, true, false);
  EXPECT_EQ(TextOf(Edit()), "7Hz");
  for (char c : std::string(GetParam().keys)) {
    if (c == '\r')
      Key(VK_RETURN);
    else
      Type(std::string(1, c));
  }
  ASSERT_FALSE(info.sets.empty()) << GetParam().keys;
  EXPECT_DOUBLE_EQ(info.sets.back(), GetParam().committed) << GetParam().keys;
  EXPECT_DOUBLE_EQ(info.value, GetParam().committed);
}

INSTANTIATE_TEST_SUITE_P(Keys, Typing,
                         ::testing::Values(TypedCase{"1.5k", 1500}, TypedCase{"2m", 0.002}, TypedCase{"2 ", 2},
                                           TypedCase{"2e\r", 2}, TypedCase{"1.2.3\r", 1.23},
                                           TypedCase{"-5M", -5e6}, TypedCase{"12\b3\r", 13},
                                           TypedCase{"3u", 3e-6}, TypedCase{"\r", 7}), torva::test::RowName());

TEST_F(NumEntry, TheShownValueIsSelectedSoTheFirstDigitReplacesIt) {
  info.value = 12.5;
  wnd.Open(&info, true, false);
  EXPECT_EQ(GetFocus(), Edit());
  const auto view = ViewOf(Edit());
  EXPECT_EQ(view.selStart, 0);
  EXPECT_EQ(view.selEnd, 6);
  Type("4");
  EXPECT_EQ(TextOf(Edit()), "4");
  EXPECT_TRUE(info.sets.empty());  // nothing set before Enter
}

struct SignCase {
  const char* text;
  int start;
  int end;
  char key;
  const char* after;
  int caret;
};

class Signs : public NumEntry, public ::testing::WithParamInterface<SignCase> {};

TEST_P(Signs, SignAndPointRules) {
  const SignCase& c = GetParam();
  wnd.Open(&info, true, false);
  Field(c.text, c.start, c.end);
  Type(std::string(1, c.key));
  EXPECT_EQ(TextOf(Edit()), c.after) << c.text << " + " << c.key;
  EXPECT_EQ(Caret(), c.caret) << c.text << " + " << c.key;
}

INSTANTIATE_TEST_SUITE_P(Field, Signs,
                         ::testing::Values(SignCase{"12", 0, 0, '-', "-12", 1}, SignCase{"-12", 1, 1, '-', "12", 0},
                                           SignCase{"12", 0, 0, '\b', "-12", 1}, SignCase{"12", 2, 2, '-', "-12", 3},
                                           SignCase{"-12", 0, 0, '3', "-312", 2},
                                           SignCase{"1.5", 3, 3, '.', "1.5", 3}, SignCase{"1.5", 1, 2, '.', "1.5", 2},
                                           SignCase{"15", 1, 1, '.', "1.5", 2},
                                           // the unit goes before anything is typed
                                           SignCase{"15Hz", 4, 4, '\b', "15", 2},  // the backspace took the unit
                                           SignCase{"1 kHz", 5, 5, '0', "10", 2}), torva::test::RowName());

TEST_F(NumEntry, HeldUpStepsFasterAfterTwentyAndSixtyRepeats) {
  wnd.Open(&info, true, false);
  Key(VK_UP);
  for (int i = 0; i < 70; ++i) Key(VK_UP, true);
  ASSERT_EQ(info.factors.size(), 71u);
  std::vector<int> expected(20, 1);
  expected.insert(expected.end(), 41, 2);
  expected.insert(expected.end(), 10, 5);
  EXPECT_EQ(info.factors, expected);
  EXPECT_DOUBLE_EQ(info.value, 20 + 82 + 50);
  Key(VK_DOWN);  // a new press starts slow again
  EXPECT_EQ(info.factors.back(), 1);
  EXPECT_DOUBLE_EQ(info.value, 151);
  EXPECT_EQ(TextOf(Edit()), "151Hz");
}

TEST_F(NumEntry, KnobAndPageSteps) {
  info.value = 95;
  info.hi = 100;
  wnd.Open(&info, true, false);
  wnd.Step(true, 2, 6);  // stops at the first step that changes nothing
  EXPECT_EQ(info.factors, (std::vector<int>{5, 5}));
  EXPECT_DOUBLE_EQ(info.value, 100);
  Key(VK_NEXT);
  EXPECT_DOUBLE_EQ(info.value, 90);
  Key(VK_PRIOR);
  EXPECT_DOUBLE_EQ(info.value, 100);
  EXPECT_EQ(TextOf(Edit()), "100Hz");
}

TEST_F(NumEntry, StepsWithoutApplyWaitForEnter) {
  info.value = 5;
  wnd.Open(&info, false, false);
  Key(VK_UP);
  Key(VK_UP);
  EXPECT_TRUE(info.sets.empty());
  EXPECT_EQ(TextOf(Edit()), "7Hz");
  Key(VK_RETURN);
  EXPECT_EQ(info.sets, (std::vector<double>{7}));
}

TEST_F(NumEntry, SecuredValuesAreMasked) {
  info.value = 1234;
  info.secured = true;
  wnd.Open(&info, true, false);
  EXPECT_EQ(ViewOf(Edit()).text, "******");
  info.secured = false;
  wnd.Refresh(true);
  EXPECT_EQ(ViewOf(Edit()).text, "1234Hz");
}

TEST_F(NumEntry, EnterKeepsTheEntryOpenAndEscapeClosesIt) {
  info.value = 3;
  wnd.Open(&info, true, false);
  EXPECT_TRUE(IsWindowVisible(wnd.GetHwnd()));
  EXPECT_TRUE(wnd.HasFocus());
  Type("8");
  Key(VK_RETURN);
  EXPECT_DOUBLE_EQ(info.value, 8);
  EXPECT_TRUE(IsWindowVisible(wnd.GetHwnd()));
  EXPECT_EQ(GetFocus(), host.hwnd);  // the focus goes back
  EXPECT_NE(std::find(host.notes.begin(), host.notes.end(), NM_RETURN), host.notes.end());
  wnd.Open(&info, true, false);
  Key(VK_ESCAPE);
  EXPECT_FALSE(IsWindowVisible(wnd.GetHwnd()));
  EXPECT_EQ(GetFocus(), host.hwnd);
}

TEST_F(NumEntry, LosingTheFocusDropsTheTypingAndARefreshWaitsForIt) {
  info.value = 3;
  wnd.Open(&info, true, false);
  Type("99");
  info.value = 4;  // changed elsewhere
  wnd.Refresh(false);
  EXPECT_EQ(TextOf(Edit()), "99");  // the user is typing
  SetFocus(host.hwnd);
  EXPECT_EQ(TextOf(Edit()), "4Hz");
  EXPECT_TRUE(info.sets.empty());
}

TEST_F(NumEntry, FrameLayoutFollowsTheTitle) {
  MoveWindow(wnd.GetHwnd(), 0, 0, 400, 30, FALSE);
  wnd.Open(&info, true, false);
  auto& frame = wnd.Frame();
  using F = EntryWnd::CNumEntryFrm;
  const RECT close = frame.GetButtonRect(F::kClose);
  EXPECT_EQ(close.right - close.left, 24);
  EXPECT_EQ(close.bottom - close.top, 24);
  const RECT coarse = frame.GetButtonRect(F::kCoarseUp);
  const RECT fine = frame.GetButtonRect(F::kFineDown);
  EXPECT_EQ(coarse.right - coarse.left, 38);
  EXPECT_EQ(coarse.bottom - coarse.top, 12);
  EXPECT_EQ(fine.right - fine.left, 19);
  EXPECT_EQ(coarse.right, close.left - 3);
  EXPECT_EQ(fine.right, coarse.left - 3);
  EXPECT_EQ(frame.GetEditArea().left, 3);
  EXPECT_EQ(frame.GetEditArea().right, fine.left - 3);
  info.title = "Span";
  wnd.Relayout();
  SIZE size{};
  HDC hdc = GetDC(wnd.GetHwnd());
  SelectObject(hdc, wnd.GetEditFont());
  GetTextExtentPoint32(hdc, "Span", 4, &size);
  ReleaseDC(wnd.GetHwnd(), hdc);
  ASSERT_GT(size.cx, 0);
  EXPECT_EQ(frame.GetEditArea().left, size.cx + 12);
}

TEST_F(NumEntry, StepButtonsRepeatTheirKeyOnTheClock) {
  wnd.Open(&info, true, false);
  wnd.Relayout();
  const RECT up = wnd.Frame().GetButtonRect(EntryWnd::CNumEntryFrm::kFineUp);
  const LPARAM at = MAKELPARAM((up.left + up.right) / 2, (up.top + up.bottom) / 2);
  SendMessage(wnd.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  Pump();
  EXPECT_EQ(info.factors.size(), 1u);  // one step at once
  EXPECT_EQ(periods, (std::vector<unsigned>{500}));
  clock_->Fire();  // 500 ms
  Pump();
  EXPECT_EQ(periods, (std::vector<unsigned>{500, 100}));  // then 1000 / (8 + 2)
  for (int i = 0; i < 30; ++i) {
    clock_->Fire();
    Pump();
  }
  // The edit saw one press and 31 repeats: twenty steps by 1, the rest by 2.
  ASSERT_EQ(info.factors.size(), 32u);
  EXPECT_EQ(info.factors[19], 1);
  EXPECT_EQ(info.factors[20], 2);
  EXPECT_DOUBLE_EQ(info.value, 20 + 2 * 12);
  SendMessage(wnd.GetHwnd(), WM_LBUTTONUP, 0, at);
  EXPECT_EQ(periods.back(), 0u);  // stopped
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_KEYUP, WM_KEYUP, PM_REMOVE));
  EXPECT_EQ(msg.wParam, VK_UP);
  EXPECT_EQ(msg.hwnd, Edit());
  Pump();
  clock_->Fire();  // a stopped clock steps nothing
  Pump();
  EXPECT_EQ(info.factors.size(), 32u);
}

TEST_F(NumEntry, TheCloseButtonHidesAndAPressDraggedOffReleasesTheKey) {
  wnd.Open(&info, true, false);
  wnd.Relayout();
  const RECT down = wnd.Frame().GetButtonRect(EntryWnd::CNumEntryFrm::kFineDown);
  SendMessage(wnd.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(down.left + 2, down.top + 2));
  SendMessage(wnd.GetHwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(1, 1));
  EXPECT_EQ(periods, (std::vector<unsigned>{500, 0}));
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_KEYUP, WM_KEYUP, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, VK_DOWN);
  SendMessage(wnd.GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
  Pump();
  EXPECT_DOUBLE_EQ(info.value, -1);
  const RECT close = wnd.Frame().GetButtonRect(EntryWnd::CNumEntryFrm::kClose);
  const LPARAM at = MAKELPARAM(close.left + 2, close.top + 2);
  SendMessage(wnd.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessage(wnd.GetHwnd(), WM_LBUTTONUP, 0, at);
  EXPECT_FALSE(IsWindowVisible(wnd.GetHwnd()));
  EXPECT_EQ(GetFocus(), host.hwnd);
}

}  // namespace
