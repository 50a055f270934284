// The on-screen panel: every button presses its key, by a click on the
// window and by a click on the host display, the private key message, and
// the panel's picture.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "display/display.h"
#include "testing/gdi_canvas.h"
#include "testing/png_reference.h"
#include "ui/FKeyMgr.h"
#include "ui/FKeyWnd.h"

namespace {

// Stands in for the key receiver and keeps the scan codes in the order they arrive. The two Rpg
// callbacks are empty, so a call to them leaves no trace in keys.
class Recorder : public IfpkeyEvents {
 public:
  void OnKey(long scanCode) override { keys.push_back(static_cast<int>(scanCode)); }
  void OnRpgPush() override {}
  void OnRpgRotate(long) override {}
  std::vector<int> keys;
};

constexpr UINT kKeyMessage = WM_USER + 77;
constexpr int kPanelLeft = 300;  // the panel sits at the right of the main window

LRESULT MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) { return DefWindowProc(hwnd, msg, wParam, lParam); }

class Panel : public testing::Test {
 protected:
  // MoveWindow is followed by an explicit WM_SIZE with the same 350 x 400, so the panel's size
  // handler runs before a test sends it points, whatever the move itself sends.
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = &MainProc;
    wc.lpszClassName = "PanelTestMain";
    RegisterClass(&wc);
    main_ = CreateWindowEx(0, "PanelTestMain", "", WS_VISIBLE, 0, 0, kPanelLeft + 350, 400, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_TRUE(panel_.Create(main_));
    MoveWindow(panel_.GetHwnd(), kPanelLeft, 0, 350, 400, FALSE);
    SendMessage(panel_.GetHwnd(), WM_SIZE, 0, MAKELPARAM(350, 400));
  }
  void TearDown() override {
    panel_.Destroy();
    DestroyWindow(main_);
  }
  // Midpoint in the panel's client coordinates, by integer division: edges 10 and 31 give 20. A
  // click on the main window has to add kPanelLeft to x.
  static POINT Centre(const FKeys::FKeyRow& row) {
    return POINT{(row.rect.left + row.rect.right) / 2, (row.rect.top + row.rect.bottom) / 2};
  }
  static std::vector<int> TableScanCodes() {
    std::vector<int> codes;
    for (const FKeys::FKeyRow& row : FKeys::FKeyTable()) codes.push_back(row.scanCode);
    return codes;
  }
  HWND main_ = nullptr;
  // Declared before panel_, which is constructed from it: members are built in this order and
  // destroyed in reverse, so the sink outlives the panel.
  Recorder sink_;
  FKeys::CFKeyWnd panel_{sink_, kKeyMessage};
};

TEST_F(Panel, EveryButtonPressesItsKeyAndADragOffPressesNone) {
  for (const FKeys::FKeyRow& row : FKeys::FKeyTable()) {
    const POINT c = Centre(row);
    // SendMessage returns after the panel has handled the message, so keys can be read right after
    // the loop without pumping.
    SendMessage(panel_.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
    SendMessage(panel_.GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  }
  EXPECT_EQ(sink_.keys, TableScanCodes());
  sink_.keys.clear();
  const POINT c = Centre(FKeys::FKeyTable()[0]);
  SendMessage(panel_.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  // With the button still held, the pointer moves to y 395, near the bottom of the 400 high panel
  // and off the first key; the release there must record nothing.
  SendMessage(panel_.GetHwnd(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, 395));
  SendMessage(panel_.GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(c.x, 395));
  EXPECT_TRUE(sink_.keys.empty());
}

TEST_F(Panel, PrivateMessagePressesTheKeyOfItsScanCode) {
  PostMessage(panel_.GetHwnd(), kKeyMessage, 1, 0);  // the Meas/View key
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(sink_.keys, std::vector<int>{1});
}

TEST_F(Panel, ClicksOnTheHostDisplayReachTheButtons) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  torva_display::DisplayOptions options;
  options.width = 1024;
  options.height = 768;
  auto display = torva_display::OpenDisplay(options);
  // SDL picks its driver from the environment when it starts, so the variables are set before the
  // display opens; the test ends here if another driver answered.
  ASSERT_EQ(display->Describe(), "SDL offscreen");
  display->Show(main_);
  std::vector<SDL_Event> events;
  for (const FKeys::FKeyRow& row : FKeys::FKeyTable()) {
    const POINT c = Centre(row);
    for (Uint32 type : {Uint32(SDL_MOUSEBUTTONDOWN), Uint32(SDL_MOUSEBUTTONUP)}) {
      SDL_Event e{};
      e.type = type;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      // The host display shows main_, so x counts from the main window's left edge: a key centred
      // at 40 in the panel is clicked at 340.
      e.button.x = kPanelLeft + c.x;
      e.button.y = c.y;
      events.push_back(e);
    }
  }
  std::thread pusher([&] {
    for (SDL_Event& e : events) SDL_PushEvent(&e);
  });
  pusher.join();
  // A lost click must not hang the test: after five seconds the loop ends and the comparison below
  // shows which codes came.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG msg;
  while (sink_.keys.size() < FKeys::FKeyTable().size() && std::chrono::steady_clock::now() < limit) {
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  display.reset();
  ::unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(sink_.keys, TableScanCodes());
}

TEST_F(Panel, PanelMatchesItsReference) {
  torva_gdi_test::Canvas canvas(350, 400);
  // A pressed key shows pushed in.
  const POINT c = Centre(FKeys::FKeyTable()[46]);
  // The key is held while the panel is drawn and released afterwards. Row 46 needs a table of at
  // least 47 rows.
  SendMessage(panel_.GetHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  panel_.DrawPanel(canvas.dc());
  SendMessage(panel_.GetHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  EXPECT_EQ(torva::test::CompareWithReferencePng(canvas.Image(), TORVA_UI_REFERENCE_DIR, TORVA_UI_OUTPUT_DIR,
                                                 "front_panel"),
            "");
}

}  // namespace
