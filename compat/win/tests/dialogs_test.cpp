// The controls the dialogs are made of (list box, push button, label), the
// message box and the file dialog drawn as modal windows while a screen
// shows the program, answered by keys and clicks from inside their loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_home.h"
#include "testing/ui_script.h"
#include "win/commdlg.h"
#include "win/dialog.h"
#include "win/paint_hooks.h"
#include "win/win.h"

namespace dialogs_test {

using torva::test::UiScript;

// The WM_COMMAND notifications a parent window received, as "id:code".
struct Parent {
  Parent() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Parent::Proc;
    wc.lpszClassName = "DialogsTestParent";
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, wc.lpszClassName, "", WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~Parent() { DestroyWindow(hwnd); }
  static LRESULT Proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Parent*>(GetWindowLongPtr(h, GWLP_USERDATA));
    if (msg == WM_COMMAND && self)
      self->seen.push_back(std::to_string(LOWORD(wParam)) + ":" + std::to_string(HIWORD(wParam)));
    return DefWindowProc(h, msg, wParam, lParam);
  }
  HWND Child(const char* cls, DWORD style, int id, int height = 80) {
    return CreateWindowEx(0, cls, "", WS_CHILD | WS_VISIBLE | style, 0, 0, 100, height, hwnd,
                          reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  HWND hwnd;
  std::vector<std::string> seen;
};

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

std::vector<std::string> Items(HWND list) {
  compat_win::ControlView view;
  EXPECT_TRUE(compat_win::GetControlView(list, view));
  return view.items;
}

void Add(HWND list, const char* text) { SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)); }

TEST(ListBox, SortsCaseBlindFindsWithWrapAndKeepsTheSelectionOnItsRow) {
  Parent parent;
  HWND list = parent.Child("LISTBOX", LBS_SORT | LBS_NOTIFY, 5);
  for (const char* text : {"up2.csv", "Beta", "[..]", "alpha", "UP1.csv"}) Add(list, text);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"[..]", "alpha", "Beta", "UP1.csv", "up2.csv"}));
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("up")), 3);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, 3, reinterpret_cast<LPARAM>("up")), 4);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRING, 4, reinterpret_cast<LPARAM>("up")), 3);  // wraps
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("beta")), 2);
  EXPECT_EQ(SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("bet")), LB_ERR);
  EXPECT_EQ(SendMessage(list, LB_SETCURSEL, 3, 0), 3);
  Add(list, "aardvark");  // before the selection: it moves down a row
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 4);
  SendMessage(list, LB_DELETESTRING, 4, 0);
  EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), -1);
  char text[32] = "";
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(text)), 4);
  EXPECT_STREQ(text, "[..]");
  EXPECT_EQ(SendMessage(list, LB_GETTEXT, 9, reinterpret_cast<LPARAM>(text)), LB_ERR);
  EXPECT_TRUE(parent.seen.empty());  // programmatic changes notify nobody
}

// A user's selection notifies only when it changed; a double click also
// notifies LBN_DBLCLK; rows beyond the last are no row.
TEST(ListBox, UserSelectionNotifiesTheParent) {
  struct Row {
    const char* what;
    std::function<void(HWND)> act;
    int selected;
    std::vector<std::string> seen;
  };
  const std::vector<Row> rows = {
      {"click row 2", [](HWND l) { UiScript::Click(l, 5, 2 * 16 + 3); }, 2, {"5:1"}},
      {"click below the rows", [](HWND l) { UiScript::Click(l, 5, 70); }, -1, {}},
      {"down twice", [](HWND l) { PostMessage(l, WM_KEYDOWN, VK_DOWN, 0); PostMessage(l, WM_KEYDOWN, VK_DOWN, 0); }, 1,
       {"5:1", "5:1"}},
      {"end", [](HWND l) { PostMessage(l, WM_KEYDOWN, VK_END, 0); }, 3, {"5:1"}},
      {"double click row 0", [](HWND l) { UiScript::Click(l, 5, 3, true); }, 0, {"5:1", "5:2"}},
  };
  for (const Row& row : rows) {
    Parent parent;
    HWND list = parent.Child("LISTBOX", LBS_NOTIFY, 5);
    for (const char* text : {"a", "b", "c", "d"}) Add(list, text);
    row.act(list);
    Pump();
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), row.selected) << row.what;
    EXPECT_EQ(parent.seen, row.seen) << row.what;
  }
}

TEST(Button, ClicksByMouseSpaceAndMessageButNotWhenDisabledOrReleasedOutside) {
  struct Row {
    const char* what;
    bool enabled;
    std::function<void(HWND)> act;
    std::vector<std::string> seen;
  };
  const std::vector<Row> rows = {
      {"click", true, [](HWND b) { UiScript::Click(b, 10, 10); }, {"9:0"}},
      {"released outside", true,
       [](HWND b) {
         PostMessage(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
         PostMessage(b, WM_LBUTTONUP, 0, MAKELPARAM(150, 10));
       },
       {}},
      {"space", true, [](HWND b) { PostMessage(b, WM_KEYDOWN, VK_SPACE, 0); PostMessage(b, WM_KEYUP, VK_SPACE, 0); },
       {"9:0"}},
      {"BM_CLICK", true, [](HWND b) { SendMessage(b, BM_CLICK, 0, 0); }, {"9:0"}},
      {"disabled click", false, [](HWND b) { UiScript::Click(b, 10, 10); }, {}},
  };
  for (const Row& row : rows) {
    Parent parent;
    HWND button = parent.Child("BUTTON", BS_PUSHBUTTON, 9, 23);
    EnableWindow(button, row.enabled);
    row.act(button);
    Pump();
    EXPECT_EQ(parent.seen, row.seen) << row.what;
    EXPECT_EQ(SendMessage(button, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << row.what;
  }
}

TEST(Static, ANewTextRepaintsTheLabel) {
  Parent parent;
  HWND label = parent.Child("STATIC", SS_LEFT, 3, 16);
  Pump();
  RECT update{};
  ASSERT_FALSE(GetUpdateRect(label, &update, FALSE));
  SetWindowText(label, "F:\\lim\\");
  EXPECT_TRUE(GetUpdateRect(label, &update, FALSE));
}

// One painter per kind of control: a control's WM_PAINT runs the painter of
// its own kind and no other; without one the paint only validates it.
struct PainterCase {
  const char* className;
  compat_win::ControlKind kind;
};

std::vector<HWND>& Painted() {
  static std::vector<HWND> painted;
  return painted;
}

// Records the control and validates it, as BeginPaint would.
void RecordingPainter(HWND hwnd) {
  Painted().push_back(hwnd);
  RECT update{};
  bool erase = false;
  compat_win::TakeUpdateRegion(hwnd, update, erase);
}

class ControlPainters : public ::testing::TestWithParam<PainterCase> {
 protected:
  ~ControlPainters() override {
    for (int k = 0; k < compat_win::kControlKindCount; ++k)
      compat_win::SetControlPainter(static_cast<compat_win::ControlKind>(k), nullptr);
    Painted().clear();
  }
  static void Repaint(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, FALSE);
    UpdateWindow(hwnd);
  }
};

TEST_P(ControlPainters, AControlPaintsWithThePainterOfItsKindAlone) {
  const PainterCase& c = GetParam();
  Parent parent;
  HWND control = parent.Child(c.className, 0, 7, 16);
  Repaint(control);
  RECT update{};
  EXPECT_FALSE(GetUpdateRect(control, &update, FALSE)) << "without a painter the paint validates the control";
  for (int k = 0; k < compat_win::kControlKindCount; ++k)
    if (k != static_cast<int>(c.kind))
      compat_win::SetControlPainter(static_cast<compat_win::ControlKind>(k), &RecordingPainter);
  Repaint(control);
  EXPECT_TRUE(Painted().empty()) << "another kind's painter painted it";
  compat_win::SetControlPainter(c.kind, &RecordingPainter);
  EXPECT_EQ(compat_win::GetControlPainter(c.kind), &RecordingPainter);
  Repaint(control);
  EXPECT_EQ(Painted(), std::vector<HWND>{control});
}

INSTANTIATE_TEST_SUITE_P(Kinds, ControlPainters,
                         ::testing::Values(PainterCase{"BUTTON", compat_win::ControlKind::Button},
                                           PainterCase{"STATIC", compat_win::ControlKind::Static},
                                           PainterCase{"LISTBOX", compat_win::ControlKind::ListBox},
                                           PainterCase{"EDIT", compat_win::ControlKind::Edit},
                                           PainterCase{"SCROLLBAR", compat_win::ControlKind::ScrollBar}),
                         [](const ::testing::TestParamInfo<PainterCase>& row) {
                           return std::string(row.param.className);
                         });

// The screen shows the program for the test's duration; no hook answers.
class OnScreen : public ::testing::Test {
 protected:
  OnScreen() {
    compat_win::SetScreenShown(true);
    owner_ = CreateWindowEx(0, "STATIC", "main", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
  }
  ~OnScreen() override {
    DestroyWindow(owner_);
    compat_win::SetScreenShown(false);
  }
  HWND owner_;
};

// The texts of the dialog's buttons in order, and the one with the focus.
std::vector<std::string> Buttons(HWND dialog, std::string& focused) {
  std::vector<std::string> out;
  for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
    if (HWND b = GetDlgItem(dialog, id)) {
      char text[16] = "";
      GetWindowText(b, text, sizeof text);
      out.push_back(text);
      if (GetFocus() == b) focused = text;
    }
  return out;
}

TEST_F(OnScreen, AMessageBoxIsAModalWindowAnsweredByItsKeysAndButtons) {
  struct Row {
    UINT type;
    std::vector<std::string> buttons;
    std::string focused;
    std::vector<UiScript::Step> input;
    int answer;
  };
  const auto key = [](BYTE vk) { return [vk] { UiScript::Key(vk); }; };
  const std::vector<Row> rows = {
      {MB_OK, {"OK"}, "OK", {key(VK_ESCAPE)}, IDOK},
      {MB_OKCANCEL | MB_ICONERROR, {"OK", "Cancel"}, "OK", {[] { UiScript::ClickItem(IDCANCEL); }}, IDCANCEL},
      {MB_YESNOCANCEL | MB_ICONQUESTION, {"Cancel", "&Yes", "&No"}, "&Yes", {key(VK_ESCAPE)}, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, {"&Yes", "&No"}, "&No", {key(VK_RETURN)}, IDNO},
      // Escape does not answer a box without Cancel; Tab moves to No.
      {MB_YESNO, {"&Yes", "&No"}, "&Yes", {key(VK_ESCAPE), key(VK_TAB), key(VK_SPACE)}, IDNO},
  };
  for (const Row& row : rows) {
    std::vector<std::string> buttons;
    std::string focused, caption;
    std::vector<UiScript::Step> steps{[&] {
      HWND box = UiScript::Dialog();
      buttons = Buttons(box, focused);
      char text[32] = "";
      GetWindowText(box, text, sizeof text);
      caption = text;
      EXPECT_FALSE(IsWindowEnabled(owner_));
    }};
    steps.insert(steps.end(), row.input.begin(), row.input.end());
    UiScript script(steps);
    EXPECT_EQ(MessageBox(owner_, "Replace the file?", "Save As", row.type), row.answer) << row.type;
    EXPECT_TRUE(script.Done()) << row.type;
    EXPECT_EQ(buttons, row.buttons) << row.type;
    EXPECT_EQ(focused, row.focused) << row.type;
    EXPECT_EQ(caption, "Save As");
    EXPECT_TRUE(IsWindowEnabled(owner_));
  }
}

// A script whose click answered its box keeps a guard step; the guard
// belongs to that box and never acts on the box shown next, whose own
// script answers it.
TEST_F(OnScreen, TheStepsLeftOfAScriptDieWithItsDialog) {
  bool guarded = false;
  UiScript first({[] { UiScript::ClickItem(IDNO); }, [&] {
                    guarded = true;
                    EndDialog(UiScript::Dialog(), IDCANCEL);
                  }});
  EXPECT_EQ(MessageBox(owner_, "q", "c", MB_YESNOCANCEL), IDNO);
  UiScript second({[] { UiScript::ClickItem(IDYES); }});
  EXPECT_EQ(MessageBox(owner_, "q", "c", MB_YESNOCANCEL), IDYES);
  EXPECT_FALSE(guarded);
  EXPECT_FALSE(first.Done());
  EXPECT_TRUE(second.Done());
}

// Without a screen nothing is drawn and the answer comes at once.
TEST(OffScreen, AMessageBoxIsAnsweredAtOnce) {
  ASSERT_FALSE(compat_win::ScreenShown());
  EXPECT_EQ(MessageBox(nullptr, "q", "c", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBox(nullptr, "q", "c", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBox(nullptr, "q", "c", MB_OKCANCEL), IDOK);
  OPENFILENAMEW ofn{};
  wchar_t file[260] = L"";
  ofn.lpstrFile = file;
  ofn.nMaxFile = 260;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
}

// The file dialog in a home with F:\lim\up1.csv, F:\lim\note.txt and the
// folder F:\lim\old; message boxes are recorded and answered by `reply`.
class FileDialogOnScreen : public OnScreen {
 protected:
  FileDialogOnScreen() {
    std::filesystem::create_directories(home_ / "F" / "lim" / "old");
    std::filesystem::create_directories(home_ / "C");
    std::ofstream(home_ / "F" / "lim" / "up1.csv") << "1,2\n";
    std::ofstream(home_ / "F" / "lim" / "note.txt") << "x\n";
    self_ = this;
    previous_ = compat_win::SetMessageBoxHook([](HWND, const char* text, const char*, UINT) {
      self_->boxes.push_back(text);
      return self_->reply;
    });
  }
  ~FileDialogOnScreen() override { compat_win::SetMessageBoxHook(previous_); }

  static constexpr const wchar_t* kLimitFilters = L"Limit Line Files (*.csv)\0*.csv\0All Files (*.*)\0*.*\0";
  BOOL Run(bool save, const std::vector<UiScript::Step>& steps, const wchar_t* folder = L"F:\\lim",
           const wchar_t* filters = kLimitFilters) {
    std::fill(std::begin(file), std::end(file), L'\0');
    ofn = OPENFILENAMEW{};
    ofn.lpstrFilter = filters;
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrInitialDir = folder;
    ofn.lpstrDefExt = L"csv";
    ofn.hwndOwner = owner_;
    ofn.Flags = save ? OFN_NOREADONLYRETURN | OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
    const std::filesystem::path cwd = std::filesystem::current_path();
    UiScript script(steps);
    const BOOL chosen = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    return chosen;
  }
  static HWND Item(int id) { return GetDlgItem(UiScript::Dialog(), id); }
  static std::string Text(int id) {
    char text[260] = "";
    GetWindowText(Item(id), text, sizeof text);
    return text;
  }
  static void SetName(const char* name) { SetWindowText(Item(1152), name); }
  static void ClickRow(const std::string& text, bool twice = false) {
    const LRESULT row = SendMessage(Item(1120), LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_GE(row, 0) << text;
    UiScript::Click(Item(1120), 5, static_cast<int>(row) * 16 + 3, twice);
  }

  static inline FileDialogOnScreen* self_ = nullptr;
  torva::test::TempHome home_;
  compat_win::MessageBoxFn previous_;
  OPENFILENAMEW ofn{};
  wchar_t file[260] = L"";
  std::vector<std::string> boxes;
  int reply = IDOK;
};

TEST_F(FileDialogOnScreen, ListsTheFolderAndAFileChosenInTheListIsAnswered) {
  std::vector<std::string> listed, others;
  std::string folderLine;
  const BOOL chosen = Run(false, {[&] {
                                    folderLine = Text(1091);
                                    listed = Items(Item(1120));
                                  },
                                  [] { UiScript::Click(Item(1136), 5, 16 + 3); },
                                  [&] { others = Items(Item(1120)); },
                                  [] { ClickRow("[old]", true); },
                                  [] { ClickRow("[..]", true); },
                                  [] { ClickRow("[..]", true); },
                                  [] { ClickRow("[lim]", true); },
                                  [] { UiScript::Click(Item(1136), 5, 3); },
                                  [] { ClickRow("up1.csv"); },
                                  [] { UiScript::ClickItem(IDOK); }});
  EXPECT_TRUE(chosen);
  EXPECT_EQ(folderLine, "F:\\lim\\");
  EXPECT_EQ(listed, (std::vector<std::string>{"[-C-]", "[-F-]", "[..]", "[old]", "up1.csv"}));
  EXPECT_EQ(others, (std::vector<std::string>{"[-C-]", "[-F-]", "[..]", "[old]", "note.txt", "up1.csv"}));
  EXPECT_EQ(std::wstring(file), L"F:\\lim\\up1.csv");
  EXPECT_EQ(ofn.nFilterIndex, 1u);
  EXPECT_TRUE(boxes.empty());
}

// A typed name is checked when OK is pressed: refused names say why and
// keep the dialog open; saving over a file asks first.
TEST_F(FileDialogOnScreen, RefusesNamesTheFlagsForbidAndAsksBeforeReplacing) {
  struct Row {
    bool save;
    const char* typed;
    int reply;
    std::vector<std::string> boxes;
    const wchar_t* answer;  // null: the dialog was cancelled in the end
  };
  const std::vector<Row> rows = {
      {false, "\\..\\outside.csv", IDOK, {"\\..\\outside.csv\nThe name is not a file of the instrument."}, nullptr},
      {false, "missing", IDOK, {"F:\\lim\\missing.csv\nFile not found.\nCheck the file name and try again."}, nullptr},
      {true, "up1", IDNO, {"F:\\lim\\up1.csv already exists.\nDo you want to replace it?"}, nullptr},
      {true, "up1", IDYES, {"F:\\lim\\up1.csv already exists.\nDo you want to replace it?"}, L"F:\\lim\\up1.csv"},
      {true, "new", IDOK, {}, L"F:\\lim\\new.csv"},
  };
  for (const Row& row : rows) {
    boxes.clear();
    reply = row.reply;
    bool stillOpen = false;
    std::vector<UiScript::Step> steps{[&] { SetName(row.typed); }, [] { UiScript::ClickItem(IDOK); }};
    if (!row.answer)
      steps.push_back([&] {
        stillOpen = true;
        UiScript::Key(VK_ESCAPE);
      });
    const BOOL chosen = Run(row.save, steps);
    EXPECT_EQ(chosen != FALSE, row.answer != nullptr) << row.typed;
    EXPECT_EQ(stillOpen, row.answer == nullptr) << row.typed;
    EXPECT_EQ(boxes, row.boxes) << row.typed;
    if (row.answer) {
      EXPECT_EQ(std::wstring(file), row.answer) << row.typed;
    }
  }
}

// A typed name without extension takes the extension of the type chosen
// in the list (the first of its patterns), or the default extension when
// that type names none ("*.*").
TEST_F(FileDialogOnScreen, ATypedNameTakesTheExtensionOfTheChosenType) {
  struct Row {
    const wchar_t* filters;
    int typeRow;  // 0-based row of the type list clicked
    const wchar_t* answer;
  };
  const wchar_t* const notes = L"Limit Line Files (*.csv)\0*.csv\0Notes (*.txt;*.log)\0*.txt;*.log\0";
  for (const Row& row : {Row{notes, 0, L"F:\\lim\\shot.csv"}, Row{notes, 1, L"F:\\lim\\shot.txt"},
                         Row{kLimitFilters, 1, L"F:\\lim\\shot.csv"}}) {
    const BOOL chosen = Run(true,
                            {[&] { UiScript::Click(Item(1136), 5, row.typeRow * 16 + 3); },
                             [] { SetName("shot"); },
                             [] { UiScript::ClickItem(IDOK); }},
                            L"F:\\lim", row.filters);
    EXPECT_TRUE(chosen) << row.typeRow;
    EXPECT_EQ(std::wstring(file), row.answer) << row.typeRow;
    EXPECT_EQ(ofn.nFilterIndex, static_cast<DWORD>(row.typeRow + 1));
  }
}

// A folder named in the field opens; an unusable initial folder gives F:\.
TEST_F(FileDialogOnScreen, ATypedFolderOpensAndAMissingInitialFolderFallsBackToTheDataDrive) {
  std::string first, second;
  const BOOL chosen = Run(false,
                          {[&] { first = Text(1091); },
                           [] { SetName("lim\\old"); },
                           [] { UiScript::Key(static_cast<BYTE>(VK_RETURN)); },
                           [&] {
                             second = Text(1091);
                             UiScript::ClickItem(IDCANCEL);
                           }},
                          L"F:\\gone");
  EXPECT_FALSE(chosen);
  EXPECT_EQ(first, "F:\\");
  EXPECT_EQ(second, "F:\\lim\\old\\");
}

// A dialog that is not modal is made hidden with its children and drawn
// as a dialog; its close (Alt+F4, WM_CLOSE) reaches the handler as
// IDCANCEL and leaves the window to whoever made it.
TEST(OwnDialog, ADialogBesideTheProgramGetsItsCloseAsCancel) {
  struct Handler final : compat_win::ModalDialog {
    void OnCommand(HWND, int id, WORD, HWND control) override {
      if (!control) ids.push_back(id);  // not the edit's focus notification
    }
    HWND FirstFocus(HWND dialog) override { return GetDlgItem(dialog, 5); }
    std::vector<int> ids;
  } handler;
  HWND dialog = compat_win::CreateOwnDialog(handler, "Beside", RECT{10, 10, 210, 110}, [](HWND d) {
    compat_win::AddControl(d, "EDIT", "", WS_TABSTOP, RECT{5, 25, 150, 45}, 5);
  });
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));
  compat_win::ControlView view;
  ASSERT_TRUE(compat_win::GetControlView(dialog, view));
  EXPECT_EQ(view.kind, compat_win::ControlKind::Dialog);
  EXPECT_EQ(view.text, "Beside");
  RECT place{};
  GetWindowRect(dialog, &place);
  EXPECT_EQ(place.left, 10);
  EXPECT_EQ(place.bottom, 110);
  ShowWindow(dialog, SW_SHOW);
  SetFocus(dialog);
  EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 5));
  PostMessage(dialog, WM_CLOSE, 0, 0);
  Pump();
  EXPECT_EQ(handler.ids, std::vector<int>{IDCANCEL});
  EXPECT_TRUE(IsWindow(dialog));
  DestroyWindow(dialog);
}

}  // namespace dialogs_test
