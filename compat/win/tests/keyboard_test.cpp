#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "win/win.h"

namespace {

// Every message a recording window receives, as "name:wParam".
std::vector<std::string> g_seenKeys;

std::string Name(UINT msg) {
  switch (msg) {
    case WM_KEYDOWN: return "down";
    case WM_KEYUP: return "up";
    case WM_CHAR: return "char";
    case WM_CANCELMODE: return "cancel";
    case WM_SYSKEYDOWN: return "sysdown";
    case WM_SYSKEYUP: return "sysup";
    case WM_CLOSE: return "close";
    case WM_MOUSELEAVE: return "leave";
    case WM_COMMAND: return "command";
    default: return "";
  }
}

LRESULT Recorder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const std::string name = Name(msg);
  if (!name.empty()) g_seenKeys.push_back(name + ":" + std::to_string(wParam));
  if (msg == WM_CLOSE) return 0;  // recorded, the window stays
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

void Press(BYTE vk) { keybd_event(vk, 0, 0, 0); }
void Release(BYTE vk) { keybd_event(vk, 0, KEYEVENTF_KEYUP, 0); }

class Keyboard : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Recorder;
    wc.lpszClassName = "KeyboardTestWindow";
    RegisterClass(&wc);
    g_seenKeys.clear();
  }
  void TearDown() override {
    SetFocus(nullptr);
    for (HWND w : made_)
      if (IsWindow(w)) DestroyWindow(w);
    Pump();
  }
  HWND Top() {
    HWND w = CreateWindowEx(0, "KeyboardTestWindow", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                            nullptr, nullptr);
    made_.push_back(w);
    return w;
  }
  HWND Child(HWND parent) {
    return CreateWindowEx(0, "KeyboardTestWindow", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr, nullptr,
                          nullptr);
  }
  std::vector<HWND> made_;
};

TEST_F(Keyboard, AltF4ClosesTheProgramsOwnTopLevelWindowOfTheFocus) {
  HWND top = Top();
  HWND child = Child(top);
  SetForegroundWindow(top);
  SetFocus(child);
  Press(static_cast<BYTE>(VK_MENU));
  Press(static_cast<BYTE>(VK_F4));
  Release(static_cast<BYTE>(VK_F4));
  Release(static_cast<BYTE>(VK_MENU));
  Pump();
  // The keys reach the focus window as system keys; the close goes to its
  // top-level window in this process, after the keys already queued.
  const std::vector<std::string> want{"sysdown:18", "sysdown:115", "sysup:115", "sysup:18", "close:0"};
  EXPECT_EQ(g_seenKeys, want);
  EXPECT_TRUE(IsWindow(top));
  EXPECT_GE(GetKeyState(static_cast<int>(VK_MENU)), 0) << "Alt is up again";
}

TEST_F(Keyboard, ShiftAltTabCyclesBackwardsThroughTheProgramsWindows) {
  HWND a = Top();
  HWND b = Top();
  HWND c = Top();
  SetFocus(nullptr);
  struct Row {
    bool shift;
    HWND expect;
  };
  SetForegroundWindow(a);
  for (const Row& row : {Row{true, c}, Row{true, b}, Row{false, c}, Row{false, a}}) {
    if (row.shift) Press(static_cast<BYTE>(VK_SHIFT));
    Press(static_cast<BYTE>(VK_MENU));
    Press(static_cast<BYTE>(VK_TAB));
    Release(static_cast<BYTE>(VK_TAB));
    Release(static_cast<BYTE>(VK_MENU));
    if (row.shift) Release(static_cast<BYTE>(VK_SHIFT));
    Pump();
    EXPECT_EQ(GetForegroundWindow(), row.expect);
  }
}

TEST_F(Keyboard, SynthesisedKeysWithoutAProgramWindowAreDropped) {
  SetFocus(nullptr);
  HWND top = Top();
  DestroyWindow(top);
  Press('A');
  Release('A');
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_TRUE(g_seenKeys.empty());
}

TEST_F(Keyboard, CapsLockTogglesOnPressAndDownBitFollowsTheKey) {
  const bool before = (GetKeyState(static_cast<int>(VK_CAPITAL)) & 1) != 0;
  Press(static_cast<BYTE>(VK_CAPITAL));
  EXPECT_LT(GetKeyState(static_cast<int>(VK_CAPITAL)), 0);
  Release(static_cast<BYTE>(VK_CAPITAL));
  EXPECT_GE(GetKeyState(static_cast<int>(VK_CAPITAL)), 0);
  EXPECT_NE((GetKeyState(static_cast<int>(VK_CAPITAL)) & 1) != 0, before);
  Press(static_cast<BYTE>(VK_CAPITAL));
  Release(static_cast<BYTE>(VK_CAPITAL));
  EXPECT_EQ((GetKeyState(static_cast<int>(VK_CAPITAL)) & 1) != 0, before);
  Pump();
}

TEST_F(Keyboard, MouseLeaveIsPostedOnceWhenThePointerMovesElsewhere) {
  HWND a = Top();
  HWND b = Top();
  HWND childOfA = Child(a);
  TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, a, 0};
  ASSERT_TRUE(TrackMouseEvent(&tme));
  compat_win::NotifyPointerOver(childOfA);  // still inside a
  Pump();
  EXPECT_TRUE(g_seenKeys.empty());
  compat_win::NotifyPointerOver(b);
  compat_win::NotifyPointerOver(nullptr);
  Pump();
  EXPECT_EQ(g_seenKeys, std::vector<std::string>{"leave:0"});
  g_seenKeys.clear();
  ASSERT_TRUE(TrackMouseEvent(&tme));
  tme.dwFlags = TME_CANCEL;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  compat_win::NotifyPointerOver(b);
  Pump();
  EXPECT_TRUE(g_seenKeys.empty());
}

// A dialog whose procedure ends it with the command it gets.
LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND) {
    EndDialog(hwnd, static_cast<INT_PTR>(wParam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(Keyboard, ModalDialogServesCrossThreadSendsAndEndsOnItsKeys) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &DialogProc;
  wc.lpszClassName = "KeyboardTestDialog";
  RegisterClass(&wc);
  HWND owner = Top();
  HWND executor = Top();  // stands for the executor window on this thread
  struct Row {
    BYTE key;
    bool alt;
    INT_PTR result;
  };
  for (const Row& row : {Row{static_cast<BYTE>(VK_ESCAPE), false, IDCANCEL}, Row{static_cast<BYTE>(VK_RETURN), false, IDOK},
                         Row{static_cast<BYTE>(VK_F4), true, IDCANCEL}}) {
    HWND dialog = CreateWindowEx(0, "KeyboardTestDialog", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    LRESULT answered = 0;
    bool ownerDisabledDuringLoop = false;
    std::thread port([&] {
      answered = SendMessage(executor, WM_NULL, 0, 0) + 7;  // served by the dialog's loop
      ownerDisabledDuringLoop = !IsWindowEnabled(owner);
      if (row.alt) Press(static_cast<BYTE>(VK_MENU));
      Press(row.key);
      Release(row.key);
      if (row.alt) Release(static_cast<BYTE>(VK_MENU));
    });
    const INT_PTR result = RunModalDialog(dialog, owner);
    port.join();
    EXPECT_EQ(result, row.result) << int(row.key);
    EXPECT_EQ(answered, 7);
    EXPECT_TRUE(ownerDisabledDuringLoop);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_FALSE(IsWindow(dialog));
    Pump();
  }
}

// The host's keyboard: a key whose character comes as text makes no
// character in the loop, the others (Return) do; text arrives once, in
// the program's code page; Shift held is in the key's flags.
TEST_F(Keyboard, HostKeysAndTextMakeEachCharacterOnce) {
  HWND w = Top();
  auto translateAndPump = [] {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  };
  compat_win::HostKey(w, VK_SHIFT, false, false);
  compat_win::HostKey(w, 'W', false, true);
  compat_win::HostText(w, "W");
  compat_win::HostKey(w, 'W', true, true);
  compat_win::HostKey(w, VK_SHIFT, true, false);
  compat_win::HostText(w, "\xC2\xB5\xCE\x94");  // micro sign, capital delta
  compat_win::HostKey(w, VK_RETURN, false, false);
  translateAndPump();
  EXPECT_EQ(g_seenKeys, (std::vector<std::string>{"down:16", "down:87", "char:87", "up:87", "up:16", "char:181",
                                                   "char:196", "down:13", "char:13"}));
  EXPECT_EQ(GetKeyState(static_cast<int>(VK_SHIFT)) & 0x8000, 0);
  compat_win::HostKey(w, VK_RETURN, true, false);
  Pump();
}

// A key held with Control never types what it shows: a letter makes its
// control character (what the edits take as their commands), next before
// the keys after it; any other key none; Control released before the key
// is translated still counts.
TEST_F(Keyboard, ControlAndALetterMakeItsControlCharacterAndNothingElseTypes) {
  HWND w = Top();
  compat_win::HostKey(w, VK_CONTROL, false, false);
  compat_win::HostKey(w, 'C', false, false);
  compat_win::HostKey(w, '7', false, false);
  compat_win::HostKey(w, VK_SPACE, false, false);
  compat_win::HostKey(w, VK_CONTROL, true, false);
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  EXPECT_EQ(g_seenKeys, (std::vector<std::string>{"down:17", "down:67", "char:3", "down:55", "down:32", "up:17"}));
  for (WPARAM key : {WPARAM{'C'}, WPARAM{'7'}, WPARAM{VK_SPACE}}) compat_win::HostKey(w, key, true, false);
  Pump();
}

// A modal dialog takes the mouse from the window that held the capture
// (the button whose click opened it), which is told by WM_CANCELMODE.
TEST_F(Keyboard, AModalDialogEndsTheMouseCapture) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &DialogProc;
  wc.lpszClassName = "KeyboardTestDialog";
  RegisterClass(&wc);
  HWND owner = Top();
  HWND button = Child(owner);
  SetCapture(button);
  HWND dialog = CreateWindowEx(0, "KeyboardTestDialog", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
  PostMessage(dialog, WM_COMMAND, IDOK, 0);  // ends it from inside its loop
  EXPECT_EQ(RunModalDialog(dialog, owner), IDOK);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(std::count(g_seenKeys.begin(), g_seenKeys.end(), "cancel:0"), 1);
}

}  // namespace

namespace {

// A key pressed on another thread, released at once, is reported as
// pressed to the first poll only; a key held is reported as down until it
// is released.
TEST(AsyncKeyState, APressFromAnotherThreadIsReportedOnceUntilRead) {
  GetAsyncKeyState(static_cast<int>(VK_CANCEL));  // forget an earlier press
  EXPECT_EQ(GetAsyncKeyState(static_cast<int>(VK_CANCEL)), 0);
  std::thread([] {
    keybd_event(static_cast<BYTE>(VK_CANCEL), 0, 0, 0);
    keybd_event(static_cast<BYTE>(VK_CANCEL), 0, KEYEVENTF_KEYUP, 0);
  }).join();
  EXPECT_EQ(GetAsyncKeyState(static_cast<int>(VK_CANCEL)), 1);
  EXPECT_EQ(GetAsyncKeyState(static_cast<int>(VK_CANCEL)), 0);

  keybd_event(static_cast<BYTE>(VK_F8), 0, 0, 0);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(static_cast<int>(VK_F8))), 0x8001u);
  EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState(static_cast<int>(VK_F8))), 0x8000u);
  keybd_event(static_cast<BYTE>(VK_F8), 0, KEYEVENTF_KEYUP, 0);
  EXPECT_EQ(GetAsyncKeyState(static_cast<int>(VK_F8)), 0);
}

}  // namespace
