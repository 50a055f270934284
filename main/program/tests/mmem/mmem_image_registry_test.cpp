// The screen-image leaves in the program's own registry (the test thread
// being the UI thread), where the program's lower-case commands reach the
// tree: HCOP:capture holds the screen, a change of the screen follows,
// MMEM:STOR:doimage writes the held screen and the next save captures
// anew. A window of the test, painted one colour at a time, is the screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "gdi/image.h"
#include "base/ProgramContext.h"
#include "hardcopy/hcopy.h"
#include "support/registry_fixture.h"

namespace {

namespace fs = std::filesystem;
using torva_gdi::Image;

// The error a line ends with, 0 for none; the queued paints done after it.
int RunLine(const std::string& line) {
  int error = 0;
  try {
    ExecuteScpiLine(line);
  } catch (const ScpiException& e) {
    error = ScpiErrorNumber(e.code);
  }
  apptest::RegistryFixture::Pump();
  return error;
}

LRESULT TestScreenProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, msg, w, l); }

class ImageRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = TestScreenProc;
    wc.lpszClassName = "MmemImageTestScreen";
    RegisterClass(&wc);
    screen_ = CreateWindowEx(0, "MmemImageTestScreen", "", WS_POPUP | WS_VISIBLE, 0, 0, 16, 8, nullptr, nullptr,
                             nullptr, nullptr);
    f_.Registry().Context().hardcopy->SetWindow(screen_);
  }
  void TearDown() override {
    f_.Registry().Context().hardcopy->SetWindow(nullptr);
    DestroyWindow(screen_);
  }
  void Paint(COLORREF color) {
    HDC dc = GetDC(screen_);
    HBRUSH brush = CreateSolidBrush(color);
    const RECT all{0, 0, 16, 8};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(screen_, dc);
  }
  uint32_t Colour(const std::string& name) {
    const Image image = Png(name);
    return image.width == 16 && image.height == 8 ? image.At(5, 5) : 0xDEADu;
  }
  Image Png(const std::string& name) {
    Image image;
    std::string error;
    EXPECT_TRUE(torva_gdi::ReadPng(f_.home.Path() / "F" / name, image, error)) << name << ": " << error;
    return image;
  }
  apptest::RegistryFixture f_{true, 0, true, true};
  HWND screen_ = nullptr;
};

TEST_F(ImageRegistry, DoimageWritesTheHeldScreenAndTheNextSaveCapturesAnew) {
  Paint(RGB(200, 0, 0));
  ASSERT_EQ(RunLine("HCOP:capture"), 0);
  Paint(RGB(0, 0, 200));
  ASSERT_EQ(RunLine("MMEM:STOR:doimage \"F:\\held.png\""), 0);
  EXPECT_EQ(Colour("held.png"), 0xC80000u);
  ASSERT_EQ(RunLine("MMEM:STOR:doimage \"\\next.png\""), 0);
  EXPECT_EQ(Colour("next.png"), 0x0000C8u);
  // IMAGe drops a held capture: the screen as it is.
  ASSERT_EQ(RunLine("HCOP:capture"), 0);
  Paint(RGB(0, 200, 0));
  ASSERT_EQ(RunLine("MMEM:STOR:IMAG \"F:\\now.png\""), 0);
  EXPECT_EQ(Colour("now.png"), 0x00C800u);
  ASSERT_EQ(RunLine("MMEM:STOR:doimage \"F:\\later.png\""), 0);
  EXPECT_EQ(Colour("later.png"), 0x00C800u);
  // The hidden leaf refuses names as IMAGe does and writes nothing then.
  fs::create_directories(f_.home.Path() / "F" / "dir.png");
  struct Row {
    const char* name;
    int error;
  };
  for (const Row& row : {Row{"F:\\held.gif", -257}, Row{"held.png", -257}, Row{"F:\\none\\held.png", 71},
                         Row{"F:\\dir.png", 71}}) {
    EXPECT_EQ(RunLine(std::string("MMEM:STOR:doimage \"") + row.name + "\""), row.error) << row.name;
  }
  EXPECT_TRUE(fs::is_empty(f_.home.Path() / "F" / "dir.png"));
  EXPECT_FALSE(fs::exists(f_.home.Path() / "F" / "held.gif"));
  EXPECT_FALSE(fs::exists(f_.home.Path() / "F" / "none"));
}

// The automatic load at start-up (MMEM:autoload, the program's own
// command): OFF checks for "autoload.vba" (-256 without one), ON loads it
// through LOAD:PROGram, which refuses it while no macro runtime exists.
TEST(AutoLoad, ChecksForItsFileAndLoadsItThroughLoadProgram) {
  apptest::RegistryFixture f{true, 0, true, true};
  EXPECT_EQ(RunLine("MMEM:autoload OFF"), -256);
  EXPECT_EQ(RunLine("MMEM:autoload ON"), 0);
  fs::create_directories(f.home.Path() / "F");
  std::ofstream(f.home.Path() / "F" / "autoload.vba") << "project";
  EXPECT_EQ(RunLine("MMEM:autoload OFF"), 0);
  EXPECT_EQ(RunLine("MMEM:autoload ON"), 77);
}

}  // namespace
