// The program's own window shown on SDL's offscreen driver and used as a
// person at the instrument uses it: keys and text of the PC keyboard and
// clicks of the mouse go in as the host's events, and the settings and the
// screen they change come out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/brell_conf.h"
#include "display/display.h"
#include "skeymenu/host_events.h"
#include "skeymenu/menu_driver.h"
#include "testing/ui_script.h"
#include "ui/scpi/InputLock.h"
#include "ui/skeymenu/service/PasswordDlg.h"

namespace host_input_test {

using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::Send;
using hostevents::Clicked;
using hostevents::Pressed;
using hostevents::Push;
using hostevents::Settle;
using hostevents::Typed;
using torva::test::UiScript;

// Front-panel key ids.
constexpr int kScaleKey = 10;
constexpr int kSaveRecallKey = 70;
constexpr int kSystemKey = 71;
constexpr int kPanelOne = 43;

// The program's registry with its main window shown on the offscreen
// driver; the input locks decide what the display hands on.
class HostInput : public ::testing::Test {
 protected:
  HostInput() {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
    torva_display::DisplayOptions options;
    options.discards = [&locks = InputLockHooks::Of(f.Registry().Context())](UINT message) {
      return locks.Discards(message);
    };
    display = torva_display::OpenDisplay(options);
    display->Show(f.Registry().GetMainHwnd());
    Settle();
  }
  ~HostInput() override {
    display.reset();
    ::unsetenv("SDL_VIDEODRIVER");
    f.End();
  }
  void Type(const std::string& text) {
    Push(Typed(text));
    Settle();
  }
  // The point of a shown soft key in the main window's client area.
  POINT SoftKey(const std::string& label) {
    const POINT inKeys = menus.KeyPoint(label);
    RECT keys{}, main{};
    GetWindowRect(menus.Window(), &keys);
    GetWindowRect(f.Registry().GetMainHwnd(), &main);
    return POINT{inKeys.x + keys.left - main.left, inKeys.y + keys.top - main.top};
  }
  // The middle of the shown dialog's control in the main window's client
  // area.
  POINT DialogItem(int id) {
    return hostevents::CentreOf(GetDlgItem(UiScript::Dialog(), id), f.Registry().GetMainHwnd());
  }
  static std::string EditText(HWND edit) {
    char text[128] = {};
    GetWindowText(edit, text, sizeof text);
    return text;
  }
  // Control (or Alt) and a letter on the PC keyboard.
  static void Chord(SDL_Keycode letter, Uint16 mod = KMOD_LCTRL) {
    Push(Pressed(letter, mod, mod & KMOD_LALT ? static_cast<char>(letter) : 0));
  }
  void Control(SDL_Keycode letter) {
    Chord(letter);
    Settle();
  }
  static std::string Clipboard() {
    char* text = SDL_GetClipboardText();
    std::string out = text ? text : "";
    SDL_free(text);
    return out;
  }

  RegistryFixture f{true, 0, true, true};
  MenuDriver menus{f};
  std::unique_ptr<torva_display::IDisplay> display;
};

// ---- the PC keyboard types what its keys show ------------------------------------

// A value typed on the PC keyboard (after the panel's digits, when given)
// into the entry of a key of PN's Scale page.
struct TypedCase {
  const char* name;
  const char* key;
  const char* panel;     // digits pressed on the panel's number keys first
  const char* keyboard;  // then typed on the PC keyboard
  const char* leaf;      // under :DISP:PN1:TRAC:Y:SCAL
  const char* value;
};
void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.name; }

class KeyboardEntry : public HostInput, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(KeyboardEntry, TheValueIsWhatTheKeysShow) {
  const TypedCase& c = GetParam();
  Send(":DISP:PN1:TRAC:Y:SCAL:RLEV -20");
  menus.ShowMode(inst_PN);
  menus.Hardkey(kScaleKey);
  menus.Click(c.key);
  for (const char* d = c.panel; *d; ++d) menus.Hardkey(kPanelOne + (*d - '1'));
  Type(c.keyboard);
  EXPECT_EQ(Ask(std::string(":DISP:PN1:TRAC:Y:SCAL:") + c.leaf + "?"), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyboardEntry,
    ::testing::Values(TypedCase{"PointAfterAPanelDigit", "Scale/Div", "1", ".5\r", "PDIV", "+1.50000000000E+000"},
                      TypedCase{"Negative", "Reference Value", "", "-50\r", "RLEV", "-5.00000000000E+001"},
                      TypedCase{"Exponent", "Reference Value", "", "-1e1\r", "RLEV", "-1.00000000000E+001"},
                      TypedCase{"ExponentSign", "Scale/Div", "", "5e-1\r", "PDIV", "+5.00000000000E-001"},
                      TypedCase{"PlusMakesPositive", "Reference Value", "", "-5+\r", "RLEV", "+5.00000000000E+000"},
                      TypedCase{"KeypadStyleSign", "Reference Value", "2", "-\r", "RLEV", "-2.00000000000E+000"},
                      // an emptied field holds no number: the value stays
                      TypedCase{"EmptiedFieldKeepsTheValue", "Reference Value", "", "\x7f\r", "RLEV",
                                "-2.00000000000E+001"},
                      TypedCase{"LoneSignKeepsTheValue", "Reference Value", "", "-\r", "RLEV", "-2.00000000000E+001"}),
    [](const ::testing::TestParamInfo<TypedCase>& row) { return std::string(row.param.name); });

// A character the entry has no place for is refused on the status line and
// leaves the field as it was; the number typed around it goes in.
TEST_F(HostInput, ACharacterTheEntryRefusesIsShownAsRefused) {
  menus.ShowMode(inst_PN);
  menus.Hardkey(kScaleKey);
  menus.Click("Scale/Div");
  menus.Hardkey(kPanelOne);
  HWND edit = GetFocus();
  ASSERT_EQ(EditText(edit), "1");
  Send(":DISP:MESS:CLE");
  for (const char* refused : {"x", ":", "\\"}) {
    Type(refused);
    EXPECT_EQ(EditText(edit), "1") << refused;
    EXPECT_EQ(menus.StatusText(), "Invalid character in number") << refused;
    Send(":DISP:MESS:CLE");
  }
  Type(".5\r");
  EXPECT_EQ(Ask(":DISP:PN1:TRAC:Y:SCAL:PDIV?"), "+1.50000000000E+000");
  EXPECT_EQ(menus.StatusText(), "");
}

// ---- Control and Alt keys in the entries ---------------------------------------------

// In the numeric entry Control and a letter select, copy, cut, undo and
// paste (the clipboard's number typed through the entry's grammar); a
// chord without a meaning, and Alt with a letter, type nothing.
TEST_F(HostInput, ControlKeysEditTheNumericEntry) {
  menus.ShowMode(inst_PN);
  menus.Hardkey(kScaleKey);
  menus.Click("Scale/Div");
  HWND edit = GetFocus();
  const std::string shown = EditText(edit);
  ASSERT_FALSE(shown.empty());
  Control(SDLK_c);
  EXPECT_EQ(Clipboard(), shown);
  SDL_SetClipboardText("2.5\nanything");
  Control(SDLK_v);
  EXPECT_EQ(EditText(edit), "2.5");
  Control(SDLK_a);
  Control(SDLK_x);
  EXPECT_EQ(EditText(edit), "");
  EXPECT_EQ(Clipboard(), "2.5");
  Control(SDLK_z);
  EXPECT_EQ(EditText(edit), "2.5");
  Control(SDLK_q);
  Chord(SDLK_e, KMOD_LALT);
  Settle();
  EXPECT_EQ(EditText(edit), "2.5");
  Type("\r");
  EXPECT_EQ(Ask(":DISP:PN1:TRAC:Y:SCAL:PDIV?"), "+2.50000000000E+000");
}

// The string entry and a file dialog's name field take the same keys.
TEST_F(HostInput, ControlKeysEditTheStringEntry) {
  ScpiItem* label = FindScpiNodeByPath("PROG:SKEY:ITEM1:LAB");
  ASSERT_NE(label, nullptr);
  ScpiEntry::GetEntryCtrl()->OpenStrEntry(ScpiEntry::GetStrEntry(label));
  Settle();
  HWND edit = GetFocus();
  ASSERT_EQ(EditText(edit), "User Label 1");
  Control(SDLK_a);
  Control(SDLK_x);
  EXPECT_EQ(EditText(edit), "");
  Type("Sweep");
  Control(SDLK_z);
  EXPECT_EQ(EditText(edit), "");
  Control(SDLK_v);
  Control(SDLK_v);
  EXPECT_EQ(EditText(edit), "User Label 1User Label 1");
  Control(SDLK_z);
  Chord(SDLK_x, KMOD_LALT);
  Settle();
  EXPECT_EQ(EditText(edit), "User Label 1");
  Type("\r");
  EXPECT_EQ(Ask("PROG:SKEY:ITEM1:LAB?"), "\"User Label 1\"");
}

TEST_F(HostInput, ControlKeysEditTheFileName) {
  constexpr int kNameField = 1152;
  const std::string path = "F:\\Pasted.csv";
  SDL_SetClipboardText(path.c_str());
  menus.ShowMode(inst_SP);
  menus.Hardkey(kSaveRecallKey);
  std::string cut, pasted;
  UiScript script({[] {
                     SetFocus(GetDlgItem(UiScript::Dialog(), kNameField));
                     Chord(SDLK_a);
                     Chord(SDLK_x);
                   },
                   [&] {
                     cut = EditText(GetDlgItem(UiScript::Dialog(), kNameField));
                     Chord(SDLK_z);
                     Chord(SDLK_a);
                     SDL_SetClipboardText(path.c_str());
                     Chord(SDLK_v);
                   },
                   [&] {
                     pasted = EditText(GetDlgItem(UiScript::Dialog(), kNameField));
                     Push(Clicked(DialogItem(IDOK)));
                   },
                   [] {},
                   [] { EndDialog(UiScript::Dialog(), IDCANCEL); }});  // the click did not reach it
  Push(Clicked(SoftKey("Save\nData Trace ...")));
  Settle();
  EXPECT_EQ(cut, "");
  EXPECT_EQ(pasted, path);
  EXPECT_TRUE(std::filesystem::is_regular_file(f.home.Path() / "F" / "Pasted.csv"));
}

// ---- dialogs opened by a click take the mouse and the keyboard --------------------

// The file dialog of a soft key clicked with the mouse: the path typed on
// the PC keyboard (drive, backslashes, capitals, an underscore) lands in
// its name field as typed, and a click on its Save button saves there.
TEST_F(HostInput, AFileDialogOpenedByAClickTakesTheTypedPathAndTheClickOnSave) {
  constexpr int kNameField = 1152;
  const std::string path = "F:\\Sub_Dir\\Trace1.csv";
  std::filesystem::create_directories(f.home.Path() / "F" / "Sub_Dir");
  menus.ShowMode(inst_SP);
  menus.Hardkey(kSaveRecallKey);
  std::string typed;
  UiScript script({[] {
                     SetFocus(GetDlgItem(UiScript::Dialog(), kNameField));
                     Push(Typed(std::string(12, '\b')));
                   },
                   [&path] { Push(Typed(path)); },
                   [this, &typed] {
                     typed = EditText(GetDlgItem(UiScript::Dialog(), kNameField));
                     Push(Clicked(DialogItem(IDOK)));
                   },
                   [] {},
                   [] { EndDialog(UiScript::Dialog(), IDCANCEL); }});  // the click did not reach it
  Push(Clicked(SoftKey("Save\nData Trace ...")));
  Settle();
  EXPECT_EQ(typed, path);
  EXPECT_TRUE(std::filesystem::is_regular_file(f.home.Path() / "F" / "Sub_Dir" / "Trace1.csv"));
  EXPECT_EQ(UiScript::Dialog(), f.Registry().GetMainHwnd());
}

// With the keyboard locked, locking the mouse too asks first: the question
// opened by a click on the soft key is answered with the mouse.
TEST_F(HostInput, UnderTheKeyboardLockTheLockQuestionIsAnsweredWithTheMouse) {
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Misc Setup");
  menus.Click("Key Lock");
  Send(":SYST:KLOC:KBD ON");
  std::string caption;
  UiScript script({[this, &caption] {
                     caption = EditText(UiScript::Dialog());
                     Push(Clicked(DialogItem(IDOK)));
                   },
                   [] {},
                   [] { EndDialog(UiScript::Dialog(), IDCANCEL); }});  // the click did not reach it
  Push(Clicked(SoftKey("Touch Screen &\nMouse Lock")));
  Settle();
  EXPECT_EQ(caption, "Key Lock");
  EXPECT_EQ(Ask(":SYST:KLOC:MOUS?"), "1");
  Send(":SYST:KLOC:KBD OFF;:SYST:KLOC:MOUS OFF");
}

// The access code is typed with capitals (the settings hold "Wob") and
// Return answers the dialog.
TEST_F(HostInput, TheAccessCodeIsTypedWithItsCapitals) {
  ASSERT_TRUE(brell_conf_set_service_code("Wob"));
  menus.ShowMode(inst_PN);
  menus.Hardkey(kSystemKey);
  menus.Click("Service Menu");
  std::string typed;
  UiScript script({[] { Push(Typed("Wob")); },
                   [&typed] {
                     typed = EditText(GetDlgItem(UiScript::Dialog(), SkeyMenu::Service::CPasswordDlg::kEdit));
                     Push(Typed("\r"));
                   },
                   [] {},
                   [] { EndDialog(UiScript::Dialog(), IDCANCEL); }});  // Return did not answer it
  {
    menutest::BoxRecorder wrong;
    Push(Clicked(SoftKey("Service Function")));
    Settle();
    EXPECT_TRUE(wrong.Shown().empty());
  }
  EXPECT_EQ(typed, "Wob");
  EXPECT_TRUE(menus.Key("Service Functions").enabled);
}

}  // namespace host_input_test
