// The macro runtime's own windows in the program's registry, shown on
// SDL's offscreen driver and used with the host's mouse and keyboard: the
// macro dialog over the main window runs the macro chosen in it through
// the macro event window, and the editor opened by its soft key edits a
// module that the next run executes and that its Save stores with the
// program's save (:MMEM:STOR:PROG). Both windows are compared with
// reference images of what SDL shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"
#include "display/display.h"
#include "gdi/image.h"
#include "program/MainWnd.h"
#include "skeymenu/host_events.h"
#include "skeymenu/menu_driver.h"
#include "support/macro_runtime.h"
#include "testing/png_reference.h"
#include "testing/ui_script.h"
#include "vba/host/runtime.h"
#include "win/paint_hooks.h"

namespace macro_editor_test {

using apptest::OpenProjectWith;
using apptest::RegistryFixture;
using apptest::RuntimeClasses;
using hostevents::Clicked;
using hostevents::Dragged;
using hostevents::Pressed;
using hostevents::Push;
using hostevents::Settle;
using hostevents::Typed;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::Send;
using torva::test::UiScript;

constexpr int kMacroSetupKey = 67;

// Each macro leaves its own number in integer variable 3.
constexpr char kToolsModule[] =
    "Sub First()\n"
    "    SCPI.PROGram.VARiable.INTeger(3) = 1\n"
    "End Sub\n"
    "\n"
    "Sub Second()\n"
    "    SCPI.PROGram.VARiable.INTeger(3) = 2\n"
    "End Sub\n";

std::string TextOf(HWND hwnd) {
  std::string text(static_cast<size_t>(GetWindowTextLength(hwnd)) + 1, '\0');
  text.resize(static_cast<size_t>(GetWindowText(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

std::vector<std::string> ListEntries(HWND list) {
  std::vector<std::string> entries;
  for (LRESULT k = 0; k < SendMessage(list, LB_GETCOUNT, 0, 0); ++k) {
    std::string text(static_cast<size_t>(SendMessage(list, LB_GETTEXTLEN, static_cast<WPARAM>(k), 0)) + 1, '\0');
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text.data()));
    entries.push_back(text.c_str());
  }
  return entries;
}

// The program's registry with its main window shown on the offscreen
// driver, its macro host over the runtime, and a project "Torva" that
// holds Module1 (Main) and Tools.
class MacroWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(classes.ok);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    display = torva_display::OpenDisplay({});
    main = f.Registry().GetMainHwnd();
    display->Show(main);
    // The host window takes the main window's size by its first present.
    for (int pass = 0; pass < 50 && !HostShowsMain(); ++pass) {
      display->Present();
      Settle();
    }
    ASSERT_TRUE(HostShowsMain());
    Send(":DISP:CLOC OFF");
    OpenProjectWith(f, "Tools.bas", kToolsModule, vba);
    Send("PROG:VAR:INT3 0");
    Settle();
  }
  void TearDown() override {
    display.reset();
    ::unsetenv("SDL_VIDEODRIVER");
    f.End();
  }

  bool HostShowsMain() const {
    int width = 0, height = 0;
    display->HostPixels(width, height);
    RECT frame{};
    GetWindowRect(main, &frame);
    return width == frame.right - frame.left && height == frame.bottom - frame.top;
  }

  // The middle of a window where a click of the host lands on it.
  POINT CentreOf(HWND hwnd) const { return hostevents::CentreOf(hwnd, main); }

  // What SDL shows of the window's area, compared with the reference of
  // that name.
  std::string ComparedAsShown(HWND hwnd, const std::string& name) const {
    display->Present();
    int width = 0, height = 0;
    const std::vector<uint32_t> shown = display->HostPixels(width, height);
    RECT place{}, frame{};
    GetWindowRect(hwnd, &place);
    GetWindowRect(main, &frame);
    torva_gdi::Image image;
    const int left = place.left - frame.left, top = place.top - frame.top;
    image.width = std::min<int>(place.right - place.left, width - left);
    image.height = std::min<int>(place.bottom - place.top, height - top);
    if (left < 0 || top < 0 || image.width <= 0 || image.height <= 0) return "the window is not on the screen";
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        image.pixels.push_back(shown[static_cast<size_t>(top + y) * static_cast<size_t>(width) + (left + x)]);
    return torva::test::CompareWithReferencePng(image, MACRO_REFERENCE_DIR, MACRO_OUTPUT_DIR, name);
  }

  // The editor's window while it is shown.
  static HWND ShownEditor() {
    for (HWND top : compat_win::VisibleTopLevelWindows())
      if (TextOf(top) == std::string("Torva") + compat_vba::kEditorCaption) return top;
    return nullptr;
  }

  // Opens the editor with its keys; its code edit has the focus.
  HWND OpenEditor() {
    menus.Hardkey(kMacroSetupKey);
    menus.Click("VBA Editor Menu");
    menus.Click("Open Editor");
    HWND editor = ShownEditor();
    EXPECT_NE(editor, nullptr);
    return editor;
  }

  static std::string Clipboard() {
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
  }

  // A point of a window (in its own coordinates) in the main window's
  // client area, where the host's mouse lands on it.
  POINT At(HWND hwnd, int x, int y) const {
    RECT place{}, frame{};
    GetWindowRect(hwnd, &place);
    GetWindowRect(main, &frame);
    return POINT{place.left - frame.left + x, place.top - frame.top + y};
  }

  RuntimeClasses classes;  // before the registry
  RegistryFixture f{true, 0, true, true};
  MenuDriver menus{f};  // shows the main window
  BrellParts::IBrellVba* vba = nullptr;
  std::unique_ptr<torva_display::IDisplay> display;
  HWND main = nullptr;
};

// The dialog lists the project's macros over a disabled main window; the
// last one chosen with the keyboard and Run runs through the macro event
// window once the dialog closed; Close runs nothing.
TEST_F(MacroWindows, TheMacroDialogRunsTheMacroChosenInIt) {
  std::string caption, image;
  std::vector<std::string> listed;
  bool mainEnabled = true, forced = false;
  UiScript choose({[&] {
                     HWND dialog = UiScript::Dialog();
                     caption = TextOf(dialog);
                     listed = ListEntries(GetDlgItem(dialog, compat_vba::kMacrosList));
                     mainEnabled = IsWindowEnabled(main) != FALSE;
                     Push(Pressed(SDLK_DOWN));
                     Push(Pressed(SDLK_DOWN));
                   },
                   [&] {
                     image = ComparedAsShown(UiScript::Dialog(), "macro_dialog");
                     Push(Clicked(CentreOf(GetDlgItem(UiScript::Dialog(), IDOK))));
                   },
                   [] {},
                   [&] {  // the click did not reach it
                     forced = true;
                     EndDialog(UiScript::Dialog(), IDCANCEL);
                   }});
  vba->ShowMacrosDialog();
  EXPECT_FALSE(forced);
  EXPECT_EQ(caption, "Macros");
  EXPECT_EQ(listed, (std::vector<std::string>{"Torva.Module1.Main", "Torva.Tools.First", "Torva.Tools.Second"}));
  EXPECT_FALSE(mainEnabled);
  EXPECT_EQ(image, "");
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(Ask("PROG:VAR:INT3?"), "+0");  // not inside the dialog's caller
  RegistryFixture::Pump();
  EXPECT_EQ(Ask("PROG:VAR:INT3?"), "+2");

  Send("PROG:VAR:INT3 0");
  UiScript close({[&] {
                    Push(Pressed(SDLK_DOWN));
                    Push(Clicked(CentreOf(GetDlgItem(UiScript::Dialog(), IDCANCEL))));
                  },
                  [] {},
                  [&] {  // the click did not reach it
                    forced = true;
                    EndDialog(UiScript::Dialog(), IDCANCEL);
                  }});
  vba->ShowMacrosDialog();
  EXPECT_FALSE(forced);
  RegistryFixture::Pump();
  EXPECT_EQ(Ask("PROG:VAR:INT3?"), "+0");
  EXPECT_TRUE(IsWindowEnabled(main));
}

// Open Editor shows the modules; a module typed into (Tab, Return) is the
// one the next run executes, the editor's Save stores it at the project's
// path, and that file loaded again runs the edited code and shows it.
TEST_F(MacroWindows, AnEditedModuleIsRunAndStored) {
  const std::filesystem::path stored = f.home.Path() / "F" / "edited.vba";
  apptest::Ask("PROG:SEL:path \"F:\\edited.vba\"");
  menus.Hardkey(kMacroSetupKey);
  menus.Click("VBA Editor Menu");
  menus.Click("Open Editor");
  HWND editor = ShownEditor();
  ASSERT_NE(editor, nullptr);
  HWND modules = GetDlgItem(editor, compat_vba::kEditorModules);
  HWND code = GetDlgItem(editor, compat_vba::kEditorCode);
  EXPECT_EQ(ListEntries(modules), (std::vector<std::string>{"Torva.Module1", "Torva.Tools"}));
  ASSERT_EQ(GetFocus(), code);
  const std::string before = TextOf(code);
  ASSERT_EQ(before.rfind("Sub Main()\r\n", 0), 0u) << before;

  // Below the first line: a tab, the statement, Return.
  Push(Pressed(SDLK_DOWN));
  Push(Typed("\tSCPI.PROGram.VARiable.INTeger(3) = 7\r"));
  Settle();
  EXPECT_EQ(TextOf(code), "Sub Main()\r\n\tSCPI.PROGram.VARiable.INTeger(3) = 7\r\n" + before.substr(12));
  EXPECT_EQ(ComparedAsShown(editor, "macro_editor"), "");
  EXPECT_TRUE(vba->IsDirty());

  Send("PROG:SEL:NAME \"Torva.Module1.Main\"");
  Send("PROG:SEL:STAT RUN");
  RegistryFixture::Pump();
  EXPECT_EQ(Ask("PROG:VAR:INT3?"), "+7");

  Push(Clicked(CentreOf(GetDlgItem(editor, compat_vba::kEditorSave))));
  Settle();
  EXPECT_EQ(TextOf(GetDlgItem(editor, compat_vba::kEditorStatus)), "Torva saved");
  ASSERT_TRUE(std::filesystem::is_regular_file(stored));
  EXPECT_FALSE(vba->IsDirty());

  // Another project, then the stored one: the editor follows each.
  menus.Click("New Project");  // saved: nothing to ask
  EXPECT_EQ(ListEntries(modules), std::vector<std::string>{"Torva.Module1"});
  Send("PROG:VAR:INT3 0");
  Send("MMEM:LOAD:PROG \"F:\\edited.vba\"");
  EXPECT_EQ(ListEntries(modules), (std::vector<std::string>{"Torva.Module1", "Torva.Tools"}));
  EXPECT_NE(TextOf(code).find("INTeger(3) = 7"), std::string::npos) << TextOf(code);
  Send("PROG:SEL:NAME \"Torva.Module1.Main\"");
  Send("PROG:SEL:STAT RUN");
  RegistryFixture::Pump();
  EXPECT_EQ(Ask("PROG:VAR:INT3?"), "+7");

  menus.Click("Close Editor");
  EXPECT_EQ(ShownEditor(), nullptr);
}

}  // namespace macro_editor_test

namespace macro_editor_test {

// ---- the PC keyboard's Control and Alt keys ------------------------------------

// Control and a letter edit through the host's clipboard and undo; Alt and
// a letter types nothing. The project follows each edit that compiles and
// keeps its macros through one that does not.
TEST_F(MacroWindows, ControlKeysEditTheModuleAndAltTypesNothing) {
  HWND editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  HWND code = GetDlgItem(editor, compat_vba::kEditorCode);
  HWND status = GetDlgItem(editor, compat_vba::kEditorStatus);
  ASSERT_EQ(GetFocus(), code);
  const std::string module = TextOf(code);
  const std::string all = "\"Torva.Module1.Main,Torva.Tools.First,Torva.Tools.Second\"";
  std::string unixLines = module;
  for (size_t at = unixLines.find("\r\n"); at != std::string::npos; at = unixLines.find("\r\n", at))
    unixLines.erase(at, 1);

  Push(Pressed(SDLK_a, KMOD_LCTRL));
  Push(Pressed(SDLK_c, KMOD_LCTRL));
  Settle();
  EXPECT_EQ(TextOf(code), module);
  EXPECT_EQ(Clipboard(), unixLines);
  EXPECT_EQ(Ask("PROG:CAT?"), all);

  Push(Pressed(SDLK_x, KMOD_LCTRL));
  Settle();
  EXPECT_EQ(TextOf(code), "");
  EXPECT_EQ(Ask("PROG:CAT?"), "\"Torva.Tools.First,Torva.Tools.Second\"");

  Push(Pressed(SDLK_z, KMOD_LCTRL));
  Settle();
  EXPECT_EQ(TextOf(code), module);
  EXPECT_EQ(Ask("PROG:CAT?"), all);

  // The module twice defines Main twice: the text stays with its error,
  // and the project keeps Main.
  Push(Pressed(SDLK_a, KMOD_LCTRL));
  Push(Pressed(SDLK_RIGHT));
  Push(Pressed(SDLK_v, KMOD_LCTRL));
  Settle();
  EXPECT_EQ(TextOf(code), module + module);
  EXPECT_NE(TextOf(status).find(" in Module1"), std::string::npos) << TextOf(status);
  EXPECT_NE(TextOf(status).find("(line "), std::string::npos) << TextOf(status);
  EXPECT_EQ(Ask("PROG:CAT?"), all);

  Push(Pressed(SDLK_z, KMOD_LCTRL));
  Push(Pressed(SDLK_c, KMOD_LALT, 'c'));
  Push(Pressed(SDLK_q, KMOD_LCTRL));
  Settle();
  EXPECT_EQ(TextOf(code), module);
  EXPECT_EQ(TextOf(status), "Torva.Module1 (changed)");
  EXPECT_EQ(Ask("PROG:CAT?"), all);
}

// A half-typed line stays in the editor with its error and line, while a
// run takes the module's last text that compiled; the line completed is
// what the next run executes.
TEST_F(MacroWindows, TextThatDoesNotCompileStaysInTheEditorWhileTheLastTextThatCompiledRuns) {
  HWND editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  HWND code = GetDlgItem(editor, compat_vba::kEditorCode);
  HWND status = GetDlgItem(editor, compat_vba::kEditorStatus);
  // New lines 2 and 3 below Sub Main(): the first complete, the second not.
  Push(Pressed(SDLK_END));
  Push(Typed("\rSCPI.PROGram.VARiable.INTeger(3) = 7"));
  Push(Typed("\rSCPI.PROGram.VARiable.INTeger(3) = "));
  Settle();
  EXPECT_EQ(TextOf(status), "Syntax error (line 3) in Module1; runs its last text that compiled");
  EXPECT_EQ(Ask("PROG:CAT?"), "\"Torva.Module1.Main,Torva.Tools.First,Torva.Tools.Second\"");
  Send("PROG:SEL:NAME \"Torva.Module1.Main\"");
  Send("PROG:SEL:STAT RUN");
  RegistryFixture::Pump();
  EXPECT_EQ(Ask("PROG:VAR:INT3?"), "+7");

  // A save, from this module or another, stores the text that compiled
  // and keeps saying which module and line do not.
  const std::string savedWithDraft =
      "Syntax error (line 3) in Module1; Torva saved with the last text of each module that compiles";
  const std::filesystem::path stored = f.home.Path() / "F" / "drafted.vba";
  apptest::Ask("PROG:SEL:path \"F:\\drafted.vba\"");
  Push(Clicked(CentreOf(GetDlgItem(editor, compat_vba::kEditorSave))));
  Settle();
  EXPECT_EQ(TextOf(status), savedWithDraft);
  EXPECT_TRUE(std::filesystem::is_regular_file(stored));

  // Away to another module and back: the text waits with its error.
  SendMessage(GetDlgItem(editor, compat_vba::kEditorModules), LB_SETCURSEL, 1, 0);
  SendMessage(editor, WM_COMMAND, MAKEWPARAM(compat_vba::kEditorModules, LBN_SELCHANGE),
              reinterpret_cast<LPARAM>(GetDlgItem(editor, compat_vba::kEditorModules)));
  EXPECT_EQ(TextOf(code).rfind("Sub First()", 0), 0u);
  std::filesystem::remove(stored);
  Push(Clicked(CentreOf(GetDlgItem(editor, compat_vba::kEditorSave))));
  Settle();
  EXPECT_EQ(TextOf(status), savedWithDraft);
  EXPECT_TRUE(std::filesystem::is_regular_file(stored));
  SendMessage(GetDlgItem(editor, compat_vba::kEditorModules), LB_SETCURSEL, 0, 0);
  SendMessage(editor, WM_COMMAND, MAKEWPARAM(compat_vba::kEditorModules, LBN_SELCHANGE),
              reinterpret_cast<LPARAM>(GetDlgItem(editor, compat_vba::kEditorModules)));
  EXPECT_NE(TextOf(code).find("INTeger(3) = \r\n"), std::string::npos) << TextOf(code);
  EXPECT_EQ(TextOf(status), "Syntax error (line 3) in Module1; runs its last text that compiled");

  SetFocus(code);
  Push(Pressed(SDLK_DOWN));
  Push(Pressed(SDLK_DOWN));
  Push(Pressed(SDLK_END));
  Push(Typed("9"));
  Settle();
  EXPECT_EQ(TextOf(status), "Torva.Module1 (changed)");
  Send("PROG:SEL:STAT RUN");
  RegistryFixture::Pump();
  EXPECT_EQ(Ask("PROG:VAR:INT3?"), "+9");
}

// ---- the editor's place and its scroll bar ----------------------------------------

// With the panel shown the editor lies beside the soft keys, at each size
// the program fits its window to a screen, and follows the window when the
// host resizes it while the editor shows.
TEST_F(MacroWindows, TheEditorLiesBesideTheSoftKeysAndThePanel) {
  ExecuteScpiLine("SYST:fpanel ON");
  MyFrame::MainWnd& window = *f.Registry().GetMainWnd();
  HWND keys = menus.Window();
  const auto besideTheKeys = [&](HWND editor) {
    RECT place{}, frame{}, keyPlace{};
    GetWindowRect(editor, &place);
    GetWindowRect(main, &frame);
    GetWindowRect(keys, &keyPlace);
    return place.left >= frame.left && place.top >= frame.top && place.bottom <= frame.bottom &&
           place.right <= keyPlace.left && place.right - place.left >= (keyPlace.left - frame.left) / 2;
  };
  const std::pair<int, int> screens[] = {{1024, 768}, {1280, 1024}, {1920, 1080}, {2560, 1440}};
  for (const auto& [width, height] : screens) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    compat_win::SetScreenSize(width, height);
    window.FitToWorkArea();
    Settle();
    HWND editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(besideTheKeys(editor));
    EXPECT_TRUE(menus.Key("Close Editor").enabled);
    menus.Click("Close Editor");
    ASSERT_EQ(ShownEditor(), nullptr);
  }
  HWND editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  RECT frame{};
  GetWindowRect(main, &frame);
  MoveWindow(main, frame.left, frame.top, 640 + 350, 480, TRUE);
  // The host's loop follows the windows when it idles.
  SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    PostQuitMessage(0);
  });
  vba->RunMessageLoop();
  EXPECT_TRUE(besideTheKeys(editor));
}

// A drag of the code's scroll-bar thumb scrolls the module; the caret
// stays where it was.
TEST_F(MacroWindows, DraggingTheScrollBarThumbScrolls) {
  std::string lines;
  for (int n = 1; n <= 300; ++n) lines += "' line " + std::to_string(n) + "\n";
  SDL_SetClipboardText(lines.c_str());
  HWND editor = OpenEditor();
  ASSERT_NE(editor, nullptr);
  HWND code = GetDlgItem(editor, compat_vba::kEditorCode);
  Push(Pressed(SDLK_v, KMOD_LCTRL));
  Push(Pressed(SDLK_a, KMOD_LCTRL));
  Push(Pressed(SDLK_LEFT));
  Settle();
  UpdateWindow(code);
  ASSERT_GT(SendMessage(code, EM_GETLINECOUNT, 0, 0), 300);
  ASSERT_EQ(SendMessage(code, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  RECT client{};
  GetClientRect(code, &client);
  const int bar = client.right - compat_win::kEditScrollBarSize / 2;
  Push(Dragged(At(code, bar, 4), At(code, bar, 4 + (client.bottom - compat_win::kEditScrollBarSize) / 2)));
  Settle();
  const LRESULT first = SendMessage(code, EM_GETFIRSTVISIBLELINE, 0, 0);
  EXPECT_GT(first, 100);
  EXPECT_LT(first, 250);
  DWORD from = 1, to = 1;
  SendMessage(code, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  EXPECT_EQ(from, 0u);
  EXPECT_EQ(to, 0u);
}

}  // namespace macro_editor_test
