// The front-panel keys: the key table, what each key does, the knob, the
// dialog and backlight rules and the key test, with a recording host and
// the program's own input queue.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ui/FKeyMgr.h"

namespace {

using FKeys::CFKeyMgr;

// One log for the fake host and the window procedure, so a test can compare host calls and typed
// keys as a single sequence. It is global because KeyRecorder is a plain function without access
// to the fixture.
std::vector<std::string> g_log;

void Note(std::string s) { g_log.push_back(std::move(s)); }

class FakeEntry : public FKeys::IEntryTarget {
 public:
  bool HasFocus() override { return focused; }
  bool IsVisible() override { return visible; }
  // Taking the focus changes the fake's state, so the next key press finds the entry focused and
  // takes the other path.
  void Focus() override {
    focused = true;
    Note("entry focus");
  }
  void Step(bool up, int mode, int count) override {
    Note("step " + std::string(up ? "up" : "down") + " mode " + std::to_string(mode) + " x" + std::to_string(count));
  }
  bool focused = false;
  bool visible = false;
};

class FakeHost : public FKeys::IFKeyHost {
 public:
  // The line is logged before the throw, so a failing command still shows up as attempted. The
  // failing path is compared without any argument: CommandEnum matches "PROG:SEL:STAT", not
  // "PROG:SEL:STAT RUN".
  void Command(std::string_view path) override {
    Note("cmd " + std::string(path));
    if (path == failing) throw ScpiException(-221);
  }
  void CommandBool(std::string_view path, bool v) override { Note("cmd " + std::string(path) + (v ? " ON" : " OFF")); }
  void CommandEnum(std::string_view path, std::string_view m) override {
    Note("cmd " + std::string(path) + " " + std::string(m));
    if (path == failing) throw ScpiException(-221);
  }
  void Refresh(std::string_view path) override { Note("refresh " + std::string(path)); }
  // The backlight state is answered without a log line, which would otherwise appear in the
  // expected log of each key that asks for it. Any other path is logged and answered with
  // messageShown.
  bool QueryBool(std::string_view path) override {
    if (path == "SYSTem:BACKlight:STATe") return backlight;
    Note("query " + std::string(path));
    return messageShown;
  }
  // Counts down by one per query, so that a loop waiting for a certain trace comes to an end; once
  // at 0 it stays there.
  long QueryInt(std::string_view path) override {
    Note("query " + std::string(path));
    return traces > 0 ? traces-- : 0;
  }
  bool IsTesterMode() override { return tester; }
  void BringMainWindowToFront() override { Note("front"); }
  void HardkeyToRootPage(int id) override { Note("root page " + std::to_string(id)); }
  void FocusSoftkeys() override { Note("focus soft keys"); }
  bool IsSoftkeyVisible() override { return softkeys; }
  bool HasActiveMarker() override { return marker; }
  void StepMarker(bool up, int kind) override { Note(std::string("marker ") + (up ? "up" : "down") + " kind " + std::to_string(kind)); }
  bool ViewHasFocus() override { return viewFocus; }
  bool MoveViewFocus() override {
    Note("move view focus");
    return canMove;
  }
  void SetDefaultViewFocus() override { Note("default view focus"); }
  bool IsEntryViewShown() override { return entryShown; }
  void CloseEntry() override { Note("close entry"); }
  bool IsActiveWindowForeground() override { return activeForeground; }
  void ShowError(int code) override { Note("status error " + std::to_string(ScpiErrorNumber(code))); }
  bool IsWideRangeEntry() override { return wide; }
  // Null unless hasEntry is set, so a test that wants a visible or focused entry must set hasEntry
  // as well as the flags in the entry.
  FKeys::IEntryTarget* Entry() override { return hasEntry ? &entry : nullptr; }

  // The defaults describe an idle instrument: backlight on, soft keys visible, program in front,
  // no dialog-like entry open. Each test gets a new host and sets only what differs.
  bool backlight = true, tester = false, softkeys = true, marker = false, viewFocus = false, canMove = true;
  bool entryShown = false, activeForeground = true, wide = false, hasEntry = false, messageShown = false;
  long traces = 0;
  std::string failing;
  FakeEntry entry;
};

// A top-level window with the focus that records the keys it gets, as
// "down:<vk>", "up:<vk>", "sys:<vk>" and "char:<c>", through a loop that
// translates keys into characters.
LRESULT KeyRecorder(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Key releases fall to the default branch and leave no line, so the expected logs contain
  // presses and characters only.
  switch (msg) {
    case WM_KEYDOWN: Note("down:" + std::to_string(wParam)); return 0;
    // Passed on after logging, because DefWindowProc is what turns Alt+F4 into the WM_CLOSE that
    // the Entry Off test expects.
    case WM_SYSKEYDOWN: Note("sys:" + std::to_string(wParam)); return DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_CHAR: Note(std::string("char:") + static_cast<char>(wParam)); return 0;
    // Answered here, since the default handling would destroy the window while later cases still
    // need it.
    case WM_CLOSE: Note("close"); return 0;
    default: return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

class Keys : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = &KeyRecorder;
    wc.lpszClassName = "FKeyRecorder";
    // The class stays registered after the first test. Later calls find the name taken and fail,
    // and CreateWindowEx goes on using the first registration.
    RegisterClass(&wc);
    window_ = CreateWindowEx(0, "FKeyRecorder", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                             nullptr);
    // Synthesised keyboard input goes to the foreground window's focus, so without these two calls
    // the keys would land in another window.
    SetForegroundWindow(window_);
    SetFocus(window_);
    // Handles the messages caused by creating and activating the window first; clearing the log
    // afterwards gives the test an empty start.
    Pump();
    g_log.clear();
  }
  void TearDown() override {
    SetFocus(nullptr);
    DestroyWindow(window_);
    Pump();
  }
  // Works off what is queued and returns without waiting. TranslateMessage has to come before the
  // dispatch: it produces the WM_CHAR messages behind the "char:" lines.
  static void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessage(&msg);
    }
  }
  // The log of one key press, with the input it synthesised.
  std::vector<std::string> Key(int scanCode) {
    // Clearing first limits the result to this press. The Pump after OnKey is needed because
    // synthesised keys wait in the input queue until they are fetched, so their lines follow those
    // of the host calls.
    g_log.clear();
    mgr_.OnKey(scanCode);
    Pump();
    return g_log;
  }
  HWND window_ = nullptr;
  FakeHost host_;
  // Declared after host_, which it is built on: members are constructed in this order and
  // destroyed in reverse.
  CFKeyMgr mgr_{host_};
};

using Log = std::vector<std::string>;

TEST(KeyTable, ScanCodesIdsAndLabelsAgreeBothWays) {
  std::set<int> scans, ids;
  for (const FKeys::FKeyRow& row : FKeys::FKeyTable()) {
    // insert reports false for a value already present, so a duplicate scan code or key id fails
    // here. Without duplicates the two lookups below can be exact inverses.
    EXPECT_TRUE(scans.insert(row.scanCode).second) << row.scanCode;
    EXPECT_TRUE(ids.insert(row.keyId).second) << row.keyId;
    EXPECT_EQ(CFKeyMgr::ScanCodeToKeyId(row.scanCode), row.keyId);
    EXPECT_EQ(CFKeyMgr::KeyIdToScanCode(row.keyId), row.scanCode);
  }
  // Pins the table's size; adding or removing a key means changing this number too.
  EXPECT_EQ(FKeys::FKeyTable().size(), 52u);
  struct Row {
    int scan;
    const char* label;
  };
  for (const Row& r : {Row{53, "+/-/BS"}, Row{27, "Focus"}, Row{35, "Help"}, Row{59, "Preset"}, Row{1, "Meas/\nView"}})
    EXPECT_STREQ(CFKeyMgr::LabelOfScanCode(r.scan), r.label) << r.scan;
  for (int unknown : {0, 7, 62, 200}) {
    EXPECT_EQ(CFKeyMgr::ScanCodeToKeyId(unknown), FKeys::kUnknownKeyId);
    EXPECT_EQ(CFKeyMgr::LabelOfScanCode(unknown), nullptr);
  }
  // An unknown key id maps to scan code 0, which is itself one of the unknown scan codes tested
  // above, so the two lookups cannot turn it into a real key.
  EXPECT_EQ(CFKeyMgr::KeyIdToScanCode(5), 0);
}

struct KeyCase {
  const char* name;
  int scan;
  Log expect;
};

class KeyActions : public Keys, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyActions, KeyDoesWhatTheTableSays) { EXPECT_EQ(Key(GetParam().scan), GetParam().expect); }

const std::string kVkUp = std::to_string(VK_UP), kVkReturn = std::to_string(VK_RETURN);

// Each name becomes part of a test name, so it must be unique and made of letters and digits. A
// digit's virtual key equals its character code, hence 55 for "7". In the last case Shift arrives
// as "down:", while Alt, and Tab pressed with Alt held, arrive as "sys:".
INSTANTIATE_TEST_SUITE_P(
    Table, KeyActions,
    testing::Values(KeyCase{"WindowNext", 2, {"front", "cmd DISP:next"}},
                    KeyCase{"TraceNext", 10, {"front", "cmd DISP:instr:next"}},
                    KeyCase{"WindowMax", 18, {"front", "refresh DISP:MAX"}},
                    KeyCase{"TraceMax", 26, {"front", "refresh DISP:instr:MAX"}},
                    KeyCase{"MeasView", 1, {"front", "root page 8", "focus soft keys"}},
                    KeyCase{"Preset", 59, {"front", "root page 72", "focus soft keys"}},
                    KeyCase{"StartCenter", 3, {"front", "root page 13"}},
                    KeyCase{"System", 51, {"cmd HCOP:capture", "front", "root page 71"}},
                    KeyCase{"Help", 35, {"cmd SYST:openhelp"}},
                    KeyCase{"MacroRun", 48, {"cmd PROG:SEL:STAT RUN"}},
                    KeyCase{"MacroBreak", 56, {}},
                    KeyCase{"Unknown", 62, {}},
                    KeyCase{"Up", 30, {"down:" + std::to_string(VK_UP)}},
                    KeyCase{"Left", 6, {"down:" + std::to_string(VK_LEFT)}},
                    KeyCase{"Enter", 38, {"down:" + std::to_string(VK_RETURN), "char:\r"}},
                    KeyCase{"x1", 61, {"down:" + std::to_string(VK_RETURN), "char:\r"}},
                    KeyCase{"Seven", 4, {"down:55", "char:7"}},
                    KeyCase{"Point", 60, {"down:" + std::to_string(VK_DECIMAL), "char:."}},
                    KeyCase{"Backspace", 53, {"down:" + std::to_string(VK_BACK), "char:\b"}},
                    KeyCase{"UnitWithoutEntryIsEnter", 13, {"down:" + std::to_string(VK_RETURN), "char:\r"}},
                    KeyCase{"FocusWithoutViewFocusIsShiftAltTab", 27,
                            {"down:" + std::to_string(VK_SHIFT), "sys:" + std::to_string(VK_MENU),
                             "sys:" + std::to_string(VK_TAB)}}),
    [](const testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.name); });

TEST_F(Keys, TraceNextInTesterModeSkipsToTheThirdTrace) {
  host_.tester = true;
  // Three rounds of command and query are expected, and the answer 3 ends them. One round more
  // would add a further command and query to the log.
  host_.traces = 5;  // answers 5, 4, 3
  EXPECT_EQ(Key(10), (Log{"front", "cmd DISP:instr:next", "query DISP:instr:#TRAC", "cmd DISP:instr:next",
                          "query DISP:instr:#TRAC", "cmd DISP:instr:next", "query DISP:instr:#TRAC"}));
}

TEST_F(Keys, FirstKeyWithTheBacklightOffOnlyWakesIt) {
  host_.backlight = false;
  EXPECT_EQ(Key(2), (Log{"cmd SYSTem:BACKlight:STATe ON"}));
  // The fake only logs the ON command and does not change its own flag, so the test switches the
  // backlight on by hand before the second press.
  host_.backlight = true;
  EXPECT_EQ(Key(2), (Log{"front", "cmd DISP:next"}));
}

TEST_F(Keys, DisabledKeysAndKnobDoNothing) {
  mgr_.EnableKeys(false);
  EXPECT_EQ(Key(2), Log{});
  // The press before left the log empty, so a line found after these two calls can come only from
  // the knob.
  mgr_.OnRpgRotate(3);
  mgr_.OnRpgPush();
  Pump();
  EXPECT_EQ(g_log, Log{});
  mgr_.EnableKeys(true);
  EXPECT_EQ(Key(2), (Log{"front", "cmd DISP:next"}));
}

TEST_F(Keys, WhileADialogIsOpenOnlyKeyboardKeysAndCaptureAct) {
  mgr_.SetDialogFlag(true);
  for (int scan : {2, 10, 18, 1, 3, 48}) EXPECT_EQ(Key(scan), Log{}) << scan;
  // With no dialog open the same key also brings the window to the front and opens root page 71;
  // here only the capture is left.
  EXPECT_EQ(Key(51), (Log{"cmd HCOP:capture"}));
  EXPECT_EQ(Key(19), (Log{"down:" + std::to_string(VK_ESCAPE), "char:\x1b"})) << "Entry Off presses Escape";
  EXPECT_EQ(Key(4), (Log{"down:55", "char:7"}));
}

TEST_F(Keys, EntryOffCases) {
  struct Case {
    bool activeForeground, dialog, entryShown, message;
    Log expect;
  };
  const std::string esc = std::to_string(VK_ESCAPE);
  // The message status is queried only in the last two rows, where neither a dialog nor the entry
  // view settles the matter. Without a message the soft-key state is refreshed as well. The loop
  // sets all four flags for every row, so no row depends on the one before.
  const Case cases[] = {
      // Alt+F4 reaches the program's own focus window and closes its
      // top-level window: nothing goes to the host.
      {false, false, false, false, {"sys:" + std::to_string(VK_MENU), "sys:" + std::to_string(VK_F4), "close"}},
      {true, true, false, false, {"down:" + esc, "char:\x1b"}},
      {true, false, true, false, {"front", "close entry", "cmd DISP:MESS:CLE"}},
      {true, false, false, true, {"front", "query DISP:MESS:status", "cmd DISP:MESS:CLE"}},
      {true, false, false, false, {"front", "query DISP:MESS:status", "refresh DISP:SKEY:STAT", "cmd DISP:MESS:CLE"}},
  };
  for (const Case& c : cases) {
    host_.activeForeground = c.activeForeground;
    mgr_.SetDialogFlag(c.dialog);
    host_.entryShown = c.entryShown;
    host_.messageShown = c.message;
    EXPECT_EQ(Key(19), c.expect);
  }
}

TEST_F(Keys, UnitKeysTypeTheWantedCaseWhateverCapsLock) {
  host_.hasEntry = true;
  host_.entry.focused = true;
  struct Case {
    bool wide;
    bool caps;
    int scan;
    std::string ch;
  };
  // The wide-range flag selects the letter: scan code 13 types G or n, 29 types M or u, 45 types k
  // or m. Each must come out in that case with Caps Lock on or off.
  const Case cases[] = {{true, false, 13, "char:G"}, {true, true, 13, "char:G"}, {false, false, 13, "char:n"},
                        {false, true, 13, "char:n"}, {true, true, 29, "char:M"}, {false, true, 29, "char:u"},
                        {true, false, 45, "char:k"}, {false, true, 45, "char:m"}};
  for (const Case& c : cases) {
    // A Caps Lock press toggles, so it is sent only when the state differs from the wanted one.
    // The Pump then takes its messages out of the queue before Key starts a new log.
    if (CFKeyMgr::IsCapsLockOn() != c.caps) CFKeyMgr::SendKey(static_cast<BYTE>(VK_CAPITAL));
    Pump();
    host_.wide = c.wide;
    const Log log = Key(c.scan);
    // Only characters are compared, because the Shift or Caps Lock presses needed to reach the
    // wanted case may vary with the keyboard state.
    std::vector<std::string> chars;
    for (const std::string& line : log)
      if (line.rfind("char:", 0) == 0) chars.push_back(line);
    EXPECT_EQ(chars, Log{c.ch}) << c.scan << " wide " << c.wide << " caps " << c.caps;
  }
  // Caps Lock belongs to the keyboard, not to the fixture, and would carry over into later tests,
  // so it is left off.
  if (CFKeyMgr::IsCapsLockOn()) CFKeyMgr::SendKey(static_cast<BYTE>(VK_CAPITAL));
  Pump();
}

TEST_F(Keys, DigitsFocusAVisibleEntryFirst) {
  host_.hasEntry = true;
  host_.entry.visible = true;
  EXPECT_EQ(Key(36), (Log{"entry focus", "down:49", "char:1"}));
  EXPECT_EQ(Key(36), (Log{"down:49", "char:1"})) << "already focused";
  // With the entry focused Up and Down page the entry's step.
  EXPECT_EQ(Key(30), (Log{"down:" + std::to_string(VK_PRIOR)}));
  EXPECT_EQ(Key(14), (Log{"down:" + std::to_string(VK_NEXT)}));
}

TEST_F(Keys, FocusKeyMovesAmongViewsThenLeavesThem) {
  host_.viewFocus = true;
  EXPECT_EQ(Key(27), (Log{"move view focus"}));
  // When the focus cannot move any further among the views, the key restores the default view and
  // then leaves with Shift+Alt+Tab.
  host_.canMove = false;
  EXPECT_EQ(Key(27), (Log{"move view focus", "default view focus", "down:" + std::to_string(VK_SHIFT),
                          "sys:" + std::to_string(VK_MENU), "sys:" + std::to_string(VK_TAB)}));
  EXPECT_EQ(GetForegroundWindow(), window_) << "the program's only window stays in front";
}

TEST_F(Keys, KnobStepsByTarget) {
  struct Case {
    bool entryFocus, softkeys, marker;
    long detents;
    Log expect;
  };
  const std::string up = "down:" + std::to_string(VK_UP), down = "down:" + std::to_string(VK_DOWN);
  // A focused entry wins over visible soft keys, and these win over a marker; with none of them
  // arrow keys are sent. The sign gives the direction. Turning faster counts for more: 1 detent is
  // 1 step, 2 are 3, and 3 or 7 are 6. The entry gets one call with the count, while markers and
  // arrow keys are repeated once per step.
  const Case cases[] = {
      {true, true, true, 1, {"step up mode 0 x1"}},
      {true, false, false, -2, {"step down mode 1 x3"}},
      {true, false, false, 7, {"step up mode 2 x6"}},
      {false, true, true, 2, {up, up, up}},
      {false, true, false, -1, {down}},
      {false, false, true, 1, {"marker up kind 1"}},
      {false, false, true, -2, {"marker down kind 2", "marker down kind 2", "marker down kind 2"}},
      {false, false, true, 3, Log(6, "marker up kind 5")},
      {false, false, false, 1, {up}},
  };
  // Set for all rows, so the focus flag alone decides whether the entry is the target.
  host_.hasEntry = true;
  for (const Case& c : cases) {
    host_.entry.focused = c.entryFocus;
    host_.softkeys = c.softkeys;
    host_.marker = c.marker;
    g_log.clear();
    mgr_.OnRpgRotate(c.detents);
    Pump();
    EXPECT_EQ(g_log, c.expect) << c.detents;
  }
  g_log.clear();
  mgr_.OnRpgPush();
  Pump();
  EXPECT_EQ(g_log, (Log{"down:" + kVkReturn, "char:\r"}));
}

TEST_F(Keys, ScpiErrorOfAKeyIsShownOnTheStatusLine) {
  // The exception raised inside the host must not leave OnKey; its code goes to ShowError as the
  // last line of the log. The second half checks the same for a command with an enum argument.
  host_.failing = "DISP:next";
  EXPECT_EQ(Key(2), (Log{"front", "cmd DISP:next", "status error -221"}));
  host_.failing = "PROG:SEL:STAT";
  EXPECT_EQ(Key(48), (Log{"cmd PROG:SEL:STAT RUN", "status error -221"}));
}

class TestView : public FKeys::IKeyTestView {
 public:
  void Show(const std::string& text) override { shown.push_back(text); }
  // Only notes the end. Leaving test mode is a separate step, which the test takes itself with
  // EndKeyTest.
  void End() override { ended = true; }
  std::vector<std::string> shown;
  bool ended = false;
};

TEST_F(Keys, KeyTestShowsKeysAndEndsOnThreePresetsInARow) {
  TestView view;
  mgr_.BeginKeyTest(view);
  // The 2 breaks the run: after it only two Presets follow each other, so the test goes on.
  for (int scan : {59, 2, 59, 59}) mgr_.OnKey(scan);
  EXPECT_FALSE(view.ended);
  mgr_.OnRpgRotate(-2);
  mgr_.OnRpgPush();
  mgr_.OnKey(7);  // not in the table
  // The knob and the unknown key came in between, so the earlier two Presets no longer count and
  // three new ones are needed. The third ends the test without being shown, which is why the
  // expected list closes with two Preset lines.
  for (int i = 0; i < 3; ++i) mgr_.OnKey(59);
  EXPECT_TRUE(view.ended);
  EXPECT_EQ(view.shown, (Log{"[    Key Code = 0x3b ( Preset )    ]", "[    Key Code = 0x2 ( Window_Next )    ]",
                             "[    Key Code = 0x3b ( Preset )    ]", "[    Key Code = 0x3b ( Preset )    ]",
                             "[    RPG ROTATE LEFT  2    ]", "[    RPG PUSH    ]",
                             "[    Key Code = 0x7 ( unknown key )    ]", "[    Key Code = 0x3b ( Preset )    ]",
                             "[    Key Code = 0x3b ( Preset )    ]"}));
  mgr_.EndKeyTest();
  EXPECT_TRUE(g_log.empty()) << "no key acted during the test";
}

// The panel's key events as the board server delivers them: on the UI
// thread, here through a window message that another thread posts while
// the test dialog's modal loop runs.
constexpr UINT kPanelKey = WM_USER + 5;
// Lets the window procedure reach the fixture's manager. While it is null, panel messages get the
// default handling.
CFKeyMgr* g_panelTarget = nullptr;

LRESULT PanelEventProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kPanelKey && g_panelTarget) {
    g_panelTarget->OnKey(static_cast<long>(wParam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(Keys, KeyTestDialogRunsModallyUntilThreePresets) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &PanelEventProc;
  wc.lpszClassName = "PanelEvents";
  RegisterClass(&wc);
  HWND events = CreateWindowEx(0, "PanelEvents", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  g_panelTarget = &mgr_;
  // PostMessage only queues: the message is handled by the thread that created the window, so
  // OnKey runs on the test's thread inside the dialog's loop. Keys posted before the dialog is up
  // wait in the queue.
  std::thread board([events] {
    for (int scan : {2, 59, 59, 59}) PostMessage(events, kPanelKey, static_cast<WPARAM>(scan), 0);
  });
  // Returns once the dialog has ended, which takes the three Presets in a row; the 2 sent ahead of
  // them must not switch windows.
  mgr_.RunKeyTest(window_);
  board.join();
  // Cleared before the window goes, so no late message can reach the manager through the pointer.
  g_panelTarget = nullptr;
  DestroyWindow(events);
  Pump();
  EXPECT_TRUE(g_log.empty()) << "the keys went to the test, not to their actions";
  // A modal dialog disables its owner while it runs, so the window must accept input again
  // afterwards.
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_EQ(Key(2), (Log{"front", "cmd DISP:next"})) << "keys act again after the test";
}

}  // namespace
