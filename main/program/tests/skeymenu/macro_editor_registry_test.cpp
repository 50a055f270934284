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
#include <vector>

#include "display/display.h"
#include "gdi/image.h"
#include "skeymenu/host_events.h"
#include "skeymenu/menu_driver.h"
#include "support/macro_runtime.h"
#include "testing/png_reference.h"
#include "testing/ui_script.h"
#include "vba/runtime.h"
#include "win/paint_hooks.h"

namespace macro_editor_test {

using apptest::OpenProjectWith;
using apptest::RegistryFixture;
using apptest::RuntimeClasses;
using hostevents::Clicked;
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
