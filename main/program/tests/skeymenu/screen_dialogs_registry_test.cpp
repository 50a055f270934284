// The pages' file dialog as a user meets it while a screen shows the
// program: the real dialog over the screen, driven through its own
// controls, and what the page does with the file chosen there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/BrellConst.h"
#include "gdi/image.h"
#include "skeymenu/menu_driver.h"
#include "testing/png_reference.h"
#include "testing/ui_script.h"
#include "ui/skeymenu/LayoutPictures.h"
#include "win/paint_hooks.h"

namespace screen_dialogs_test {

using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::Send;
using torva::test::UiScript;
using torva_gdi::Image;

// The control ids of the file dialog's list, name field and folder line.
constexpr int kFileList = 1120;
constexpr int kNameField = 1152;
constexpr int kFolderLine = 1091;
constexpr int kTypeList = 1136;

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// A screen shows the program's windows while the test runs.
class ScreenShown {
 public:
  ScreenShown() { compat_win::SetScreenShown(true); }
  ~ScreenShown() { compat_win::SetScreenShown(false); }
  ScreenShown(const ScreenShown&) = delete;
  ScreenShown& operator=(const ScreenShown&) = delete;
};

std::string TextOf(HWND hwnd) {
  char text[260] = "";
  GetWindowText(hwnd, text, sizeof text);
  return text;
}

// Clicks the row of the dialog's file list that reads text (twice: a
// double click).
void ClickRow(const std::string& text, bool twice) {
  HWND list = GetDlgItem(UiScript::Dialog(), kFileList);
  const LRESULT row =
      SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
  ASSERT_GE(row, 0) << text;
  const int height = static_cast<int>(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
  UiScript::Click(list, 5, static_cast<int>(row - SendMessage(list, LB_GETTOPINDEX, 0, 0)) * height + 3, twice);
}

// What the screen shows: the dialog's pixels where it lies, the main
// window's everywhere else.
void ExpectDialogOverTheScreen(HWND main, HWND dialog) {
  const Image screen = torva_gdi::CaptureScreen(main);
  const Image under = torva_gdi::CaptureWindow(main);
  const Image box = torva_gdi::CaptureWindow(dialog);
  RECT at{}, base{};
  GetWindowRect(dialog, &at);
  GetWindowRect(main, &base);
  ASSERT_EQ(screen.width, under.width);
  int wrong = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      const int dx = x - (at.left - base.left);
      const int dy = y - (at.top - base.top);
      const bool inside = dx >= 0 && dy >= 0 && dx < box.width && dy < box.height;
      wrong += screen.At(x, y) != (inside ? box.At(dx, dy) : under.At(x, y));
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_LT(box.width, screen.width);
}

// The Limit Test page's upper import in PN: the dialog opens in F:\ with
// no name and the CSV filter, drawn over the screen; a double click opens
// the lim folder, a click chooses up1.csv and Open imports it as the
// remote load of that file does.
TEST(ScreenDialogs, TheLimitImportDialogIsDrawnAndTheClickedFileIsImported) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  WriteFile(f.home / "F" / "lim" / "up1.csv", "1e3,-100,1e5,-140\n");
  WriteFile(f.home / "F" / "lim" / "up2.csv", "1e3,-90,1e5,-130\n");
  Send(":MMEM:PN:TRAC:LOAD:LIM:UPP \"F:\\lim\\up1.csv\"");
  const std::string expected = Ask(":CALC:PN:TRAC:LIM:UPP:SEGM:DATA?");
  Send(":CALC:PN:TRAC:LIM:UPP:SEGM:CLE");
  menus.ShowMode(inst_PN);
  menus.Hardkey(7);
  menus.Click("Limit Test");
  ScreenShown screen;
  HWND main = f.Registry().GetMainHwnd();
  std::string folder, name, caption;
  std::vector<std::string> types;
  Image dialog;
  UiScript script({[&] {
                     HWND box = UiScript::Dialog();
                     folder = TextOf(GetDlgItem(box, kFolderLine));
                     name = TextOf(GetDlgItem(box, kNameField));
                     caption = TextOf(box);
                     compat_win::ControlView view;
                     compat_win::GetControlView(GetDlgItem(box, 1136), view);
                     types = view.items;
                     dialog = torva_gdi::CaptureWindow(box);
                     ExpectDialogOverTheScreen(main, box);
                     EXPECT_FALSE(IsWindowEnabled(main));
                   },
                   [] { ClickRow("[lim]", true); },
                   [] { ClickRow("up1.csv", false); },
                   [] { UiScript::ClickItem(IDOK); }});
  menus.Click("Import\nUpper Limit Line ...");
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(caption, "Open");
  EXPECT_EQ(folder, "F:\\");
  EXPECT_EQ(name, "");
  EXPECT_EQ(types, std::vector<std::string>{"Limit Line Files (*.csv)"});
  EXPECT_EQ(torva::test::CompareWithReferencePng(dialog, MENU_REFERENCE_DIR, MENU_OUTPUT_DIR, "limit_import_dialog"),
            "");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:LIM:UPP:SEGM:DATA?"), expected);
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(UiScript::Dialog(), main);
  // The next upper import opens where this one chose, proposing "up1";
  // Escape cancels it and the line stays.
  std::string again, proposed;
  UiScript cancel({[&] {
                     again = TextOf(GetDlgItem(UiScript::Dialog(), kFolderLine));
                     proposed = TextOf(GetDlgItem(UiScript::Dialog(), kNameField));
                   },
                   [] { UiScript::Key(VK_ESCAPE); }});
  menus.Click("Import\nUpper Limit Line ...");
  EXPECT_TRUE(cancel.Done());
  EXPECT_EQ(again, "F:\\lim\\");
  EXPECT_EQ(proposed, "up1");
  EXPECT_EQ(Ask(":CALC:PN:TRAC:LIM:UPP:SEGM:DATA?"), expected);
  f.End();
}

// The pictures of the two window layouts the Allocate page offers are
// drawn in place of their names.
TEST(ScreenDialogs, TheAllocateKeysShowTheLayoutPictures) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_FP);
  Send(":DISP:FP:SPL D11_23");
  menus.Hardkey(7);
  menus.Click("Allocate");
  // The first layout: one wide window over two, the second four; the
  // other layouts keep their names.
  struct Picture {
    int id;
    bool splitTop;
  };
  for (const Picture& p : {Picture{218, false}, Picture{223, true}}) {
    SIZE size{};
    HBITMAP bitmap = SkeyMenu::LoadLayoutPicture(p.id, &size);
    ASSERT_NE(bitmap, nullptr) << p.id;
    const Image picture = torva_gdi::CaptureBitmap(bitmap);
    DeleteObject(bitmap);
    EXPECT_EQ(picture.width, size.cx);
    const int middle = size.cx / 2 - 1;
    const int lower = size.cy * 3 / 4;
    EXPECT_EQ(picture.At(middle, 0) == 0, !p.splitTop) << p.id;  // the top edge runs through
    EXPECT_EQ(picture.At(middle, size.cy / 4 + 2) == 0, false) << p.id;
    EXPECT_NE(picture.At(middle, lower), 0u) << p.id;  // a gap between the lower windows
    EXPECT_EQ(picture.At(0, lower), 0u) << p.id;
  }
  EXPECT_EQ(SkeyMenu::LoadLayoutPicture(213, nullptr), nullptr);
  menus.Title();  // drawn now
  EXPECT_EQ(torva::test::CompareWithReferencePng(torva_gdi::CaptureWindow(menus.Window()), MENU_REFERENCE_DIR,
                                                 MENU_OUTPUT_DIR, "allocate_page"),
            "");
  f.End();
}

// The System page's screen dump: the type chosen in the dialog decides
// the extension of a name typed without one, and the image is written in
// that type's format; the next dump keeps to the type chosen then, not
// to the extension remembered from the last file.
TEST(ScreenDialogs, TheScreenDumpsChosenTypeDecidesTheExtensionAndTheFormat) {
  RegistryFixture f(true, 0, true, true);
  MenuDriver menus(f);
  menus.ShowMode(inst_PN);
  menus.Hardkey(71);
  ScreenShown screen;
  struct Row {
    int typeRow;  // 0 BMP, 1 PNG
    const char* typed;
    const char* written;
    const char* magic;
    const char* notWritten;
  };
  for (const Row& row : {Row{1, "shot2", "shot2.png", "\x89PNG", "shot2.bmp"},
                         Row{0, "shot3", "shot3.bmp", "BM", "shot3.png"}}) {
    SCOPED_TRACE(row.typed);
    UiScript script({[&] { UiScript::Click(GetDlgItem(UiScript::Dialog(), kTypeList), 5, row.typeRow * 16 + 3); },
                     [&] { SetWindowText(GetDlgItem(UiScript::Dialog(), kNameField), row.typed); },
                     [] { UiScript::ClickItem(IDOK); }});
    menus.Click("Dump\nScreen Image ...");
    EXPECT_TRUE(script.Done());
    std::ifstream in(f.home / "F" / row.written, std::ios::binary);
    std::string head(4, '\0');
    in.read(head.data(), 4);
    EXPECT_TRUE(head.starts_with(row.magic)) << row.written;
    EXPECT_FALSE(std::filesystem::exists(f.home / "F" / row.notWritten));
  }
  f.End();
}

}  // namespace screen_dialogs_test
