// What a soft key, a value entered, a remote set or a preset changes is on
// the screen before the next event is handled: the program's own registry,
// its screen captured right after the event and compared with a full
// redraw of the state it has then. Remote sets come over the loopback raw
// socket, served by the test thread as the program's loop serves them.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "gdi/image.h"
#include "skeymenu/menu_driver.h"
#include "telsock/LanPorts.h"
#include "testing/lan_client.h"

namespace screen_follows_test {

using apptest::RegistryFixture;
using menutest::Ask;
using menutest::MenuDriver;
using menutest::Send;
using torva_gdi::Image;

constexpr int kScaleKey = 10;
constexpr int kTriggerKey = 19;

class ScreenFollows : public ::testing::Test {
 protected:
  ScreenFollows() {
    Send(":DISP:CLOC OFF");
    main_ = f.Registry().GetMainHwnd();
  }
  ~ScreenFollows() override { f.End(); }

  // The screen as it is shown now.
  Image Shown() const { return torva_gdi::CaptureScreen(main_); }
  // The screen after every window drew the present state again.
  Image Redrawn() const {
    RedrawWindow(main_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return torva_gdi::CaptureScreen(main_);
  }
  // A click on the shown soft key, handled as its messages arrive and
  // nothing after them.
  void PressSoftKey(const std::string& label) {
    const POINT at = menus.KeyPoint(label);
    SendMessage(menus.Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessage(menus.Window(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
  }
  // A message over the raw socket and its answer line, served by this
  // thread (the UI thread) while the client waits.
  std::string Remote(const std::string& message) {
    LanSessionPool* pool = f.Registry().Context().socket;
    if (!client_) {
      pool->SetListenPort(0);
      EXPECT_TRUE(pool->Enable());
      client_ = std::make_unique<torva::test::LanClient>(pool->ListeningPort());
    }
    auto answer = std::async(std::launch::async, [&] { return client_->Query(message + "\n"); });
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      MSG msg;
      // Only the executor's sends are served: no paint runs on its own.
      PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
      std::this_thread::yield();
    }
    return answer.get();
  }

  RegistryFixture f{true, 0, true, true};
  MenuDriver menus{f};
  HWND main_ = nullptr;
  std::unique_ptr<torva::test::LanClient> client_;
};

// The band marker's range becomes the X axis: the graph shows the new axis
// at once, not at the next sweep.
TEST_F(ScreenFollows, ASoftKeyActionIsDrawnBeforeTheNextEvent) {
  menus.ShowMode(inst_PN);
  Send(":INIT:PN:CONT OFF");
  menus.SweepOnce("PN");
  Send(":CALC:PN:TRAC:BDM:X:STAT ON;:CALC:PN:TRAC:BDM:X:STAR 1e4;:CALC:PN:TRAC:BDM:X:STOP 1e5");
  menus.Hardkey(kScaleKey);
  menus.Click("X Axis");
  const Image before = Redrawn();
  PressSoftKey("Band Marker ->\nXAxis");
  const Image shown = Shown();
  EXPECT_EQ(Ask(":DISP:PN1:TRAC:X:SCAL:LEFT?"), "+1.00000000000E+004");
  EXPECT_NE(shown, before);
  EXPECT_TRUE(shown == Redrawn());
}

// Deleting a limit line from its page takes it off the graph at once.
TEST_F(ScreenFollows, ALimitLineDeletedFromItsPageLeavesTheGraphAtOnce) {
  menus.ShowMode(inst_PN);
  Send(":INIT:PN:CONT OFF");
  menus.SweepOnce("PN");
  Send(":CALC:PN:TRAC:LIM:UPP:SEGM:DATA 1e3,-60,1e6,-60;:CALC:PN:TRAC:LIM:STAT ON");
  menus.Hardkey(7);
  menus.Click("Limit Test");
  const Image before = Redrawn();
  PressSoftKey("Delete\nUpper Limit Line");
  const Image shown = Shown();
  EXPECT_NE(shown, before);
  EXPECT_TRUE(shown == Redrawn());
}

// A value entered on the panel's keys is drawn as soon as Enter is handled.
TEST_F(ScreenFollows, AnEnteredValueIsDrawnWhenEnterIsHandled) {
  menus.ShowMode(inst_PN);
  Send(":INIT:PN:CONT OFF");
  menus.SweepOnce("PN");
  menus.Hardkey(kScaleKey);
  menus.Click("Scale/Div");
  const Image before = Redrawn();
  menus.Type("5");
  const Image shown = Shown();
  EXPECT_EQ(Ask(":DISP:PN1:TRAC:Y:SCAL:PDIV?"), "+5.00000000000E+000");
  EXPECT_NE(shown, before);
  EXPECT_TRUE(shown == Redrawn());
}

// With a page open, remote sets change what its keys show; the keys and
// the status line show it when the next query is answered.
struct RemoteCase {
  const char* name;
  inst_type mode;
  int hardkey;
  const char* page;  // a key of the hardkey's page to open first, or ""
  const char* set;
};
void PrintTo(const RemoteCase& c, std::ostream* out) { *out << c.name; }

class RemoteSets : public ScreenFollows, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteSets, TheOpenPageAndTheStatusLineShowARemoteSet) {
  const RemoteCase& c = GetParam();
  menus.ShowMode(c.mode);
  Send(std::string(":INIT:") + BrellModes::kModes[c.mode].name + ":CONT OFF;:ABOR");
  menus.Hardkey(c.hardkey);
  if (*c.page) menus.Click(c.page);
  const Image before = Redrawn();
  EXPECT_EQ(Remote(std::string(c.set) + ";*OPC?"), "+1\n");
  const Image shown = Shown();
  EXPECT_NE(shown, before);
  EXPECT_TRUE(shown == Redrawn());
}

INSTANTIATE_TEST_SUITE_P(
    Sets, RemoteSets,
    ::testing::Values(RemoteCase{"Continuous", inst_PN, kTriggerKey, "", ":INIT:PN:CONT ON"},
                      RemoteCase{"BasebandFormat", inst_BB, 9, "", ":CALC:BB:TRAC:FORM DBMHz"},
                      RemoteCase{"Attenuator", inst_PN, kScaleKey, "", ":SENS:ATT:LEV 20"}),
    [](const ::testing::TestParamInfo<RemoteCase>& row) { return std::string(row.param.name); });

// After a reset the status line's attenuator is the one the reset set.
TEST_F(ScreenFollows, AfterAResetTheStatusLineShowsTheResetAttenuator) {
  menus.ShowMode(inst_PN);
  EXPECT_EQ(Remote(":SENS:ATT:LEV 30;*OPC?"), "+1\n");
  const Image attenuated = Shown();
  EXPECT_TRUE(attenuated == Redrawn());
  EXPECT_EQ(Remote("*RST;*OPC?"), "+1\n");
  const Image shown = Shown();
  EXPECT_EQ(Ask(":SENS:ATT:LEV?"), "+5.00000000000E+000");
  EXPECT_NE(shown, attenuated);
  EXPECT_TRUE(shown == Redrawn());
}

}  // namespace screen_follows_test
