// The DIAGnostic commands in the program's own registry, the test thread
// being the UI thread: the service mode that remote sets switch on (and
// the status line's "Svc"), the items only the program reaches (the
// power-on test's pass flag and result boxes, the one-point test's units,
// the user tests of the display and the front panel), and the PLL status
// report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/ProgramContext.h"
#include "display/display.h"
#include "gdi/gdi.h"
#include "gdi/image.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "support/registry_fixture.h"
#include "testing/png_reference.h"
#include "testing/row_names.h"
#include "ui/StatusWnd.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ui/scpi/diag/DiagKit.h"
#include "ui/scpi/diag/DiagRoot.h"
#include "ui/scpi/disp/DispParts.h"

namespace {

using apptest::RegistryFixture;

class DiagRegistry : public ::testing::Test {
 protected:
  DiagRegistry() : f_(true, 0, true, true) {
    BrellEvent::SetServiceMode(false);
    Settle();
  }
  ~DiagRegistry() override { BrellEvent::SetServiceMode(false); }
  static void Settle() {
    for (int i = 0; i < 5; ++i) RegistryFixture::Pump();
  }
  static bool QueryBool(const std::string& path) {
    bool on = false;
    Scpi(path).Query() >> on;
    return on;
  }
  static std::string QueryText(const std::string& path) {
    std::string text;
    Scpi(path).Query() >> text;
    return text;
  }
  RegistryFixture f_;
};

// ---- service mode ------------------------------------------------------------

enum class Stream { kQuery, kLeafOnly, kRemote };
struct ModeRow {
  const char* name;
  Stream stream;
  const char* path;
  bool serviceMode;
};

class ServiceModeRule : public DiagRegistry, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(ServiceModeRule, OnlyASetThatAppliesTheAncestorsSwitchesItOn) {
  const ModeRow& row = GetParam();
  switch (row.stream) {
    case Stream::kQuery: QueryBool(row.path); break;
    case Stream::kLeafOnly: (ScpiLeafOnly(row.path) << false).Command(); break;
    case Stream::kRemote: (Scpi(row.path) << false).Command(); break;
  }
  EXPECT_EQ(BrellEvent::IsServiceMode(), row.serviceMode);
  (ScpiLeafOnly(row.path) << true).Command();
}

INSTANTIATE_TEST_SUITE_P(Sets, ServiceModeRule,
                         ::testing::Values(ModeRow{"Query", Stream::kQuery, "DIAG:SERV:IFC", false},
                                           ModeRow{"LeafOnlySet", Stream::kLeafOnly, "DIAG:SERV:IFC", false},
                                           ModeRow{"RemoteSet", Stream::kRemote, "DIAG:SERV:IFC", true},
                                           ModeRow{"RemoteSetOutsideService", Stream::kRemote,
                                                   "DIAG:DEB:LAPT:STAT", false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DiagRegistry, TheStatusLineShowsTheServiceModeAfterARemoteSet) {
  CStatusWnd* status = BrellDisp::StatusWindow();
  ASSERT_NE(status, nullptr);
  ShowWindow(f_.Registry().GetMainHwnd(), SW_SHOW);
  MoveWindow(f_.Registry().GetMainHwnd(), 0, 0, 1024, 768, TRUE);
  Scpi("DISP:CLOC").operator<<(false).Command();
  Settle();
  (Scpi("DIAG:SERV:IFC") << false).Command();
  Settle();
  EXPECT_TRUE(BrellEvent::IsServiceMode());
  const torva_gdi::Image line = torva_gdi::CaptureWindow(status->GetHwnd());
  EXPECT_EQ(torva::test::CompareWithReferencePng(line, TORVA_DIAG_REFERENCE_DIR, TORVA_DIAG_OUTPUT_DIR,
                                                 "diag_status_service"),
            "");
  (ScpiLeafOnly("DIAG:SERV:IFC") << true).Command();
}

// ---- items only the program reaches -----------------------------------------

TEST_F(DiagRegistry, ThePowerOnTestPassesAndShowsEachGroupsResultInABox) {
  Scpi("DIAG:SERV:TEST:EXEC").Command();
  EXPECT_TRUE(QueryBool("DIAG:SERV:TEST:passfail"));
  for (int group = 1; group <= 6; ++group) {
    SCOPED_TRACE(group);
    long bits = -1;
    Scpi("DIAG:SERV:TEST:STAT" + std::to_string(group)).Query() >> bits;
    EXPECT_EQ(bits, 0);
  }
  // Without a display the box goes to the standard error stream.
  ::testing::internal::CaptureStderr();
  Scpi("DIAG:SERV:TEST:display2").Command();
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("TEST RESULT: NOT TESTED"), std::string::npos);
}

TEST_F(DiagRegistry, TheOnePointTestStoresTheUnitOfEachTrace) {
  EXPECT_EQ(QueryText("DIAG:FPP:unit1"), "");
  Scpi("DIAG:FPP:MEAS").Command();
  const std::vector<std::string> expected = {"Hz", "dBm", "A", "Hz"};
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(QueryText("DIAG:FPP:unit" + std::to_string(i + 1)), expected[i]) << i + 1;
}

// A display that notes the colour in the middle of the shown window at
// every presentation.
class RecordingDisplay final : public torva_display::IDisplay {
 public:
  std::string Describe() const override { return "recording"; }
  void Show(HWND window) override { shown_ = window; }
  HWND Shown() const override { return shown_; }
  void Present() override {
    RECT client{};
    GetClientRect(shown_, &client);
    HDC dc = GetDC(shown_);
    colours.push_back(GetPixel(dc, client.right / 2, client.bottom / 2));
    ReleaseDC(shown_, dc);
    windows.push_back(shown_);
  }
  std::vector<COLORREF> colours;
  std::vector<HWND> windows;

 private:
  HWND shown_ = nullptr;
};

TEST_F(DiagRegistry, TheDisplayTestShowsFiveColoursThenTheInstrumentAgain) {
  HWND main = f_.Registry().GetMainHwnd();
  ShowWindow(main, SW_SHOW);
  Settle();
  const torva_gdi::Image before = torva_gdi::CaptureWindow(main);
  RecordingDisplay display;
  display.Show(main);
  f_.Registry().Context().display = &display;
  (Scpi("DIAG:SERV:TEST:DISP:INT") << 100L).Command();
  Scpi("DIAG:user_service:display").Command();
  f_.Registry().Context().display = nullptr;
  ASSERT_EQ(display.colours.size(), 6u);
  const std::vector<COLORREF> expected = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF, 0x000000};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(display.colours[i], expected[i]) << i;
    EXPECT_NE(display.windows[i], main) << i;
  }
  EXPECT_EQ(display.Shown(), main);
  EXPECT_FALSE(IsWindow(display.windows.front()));
  Settle();
  EXPECT_TRUE(torva_gdi::CaptureWindow(main) == before);
}

// Presses reach the key test from a window of the test, as the panel's
// events reach the program while a modal loop runs.
constexpr UINT kPanelKey = WM_USER + 7;
constexpr UINT kSecondTest = WM_USER + 8;
struct PanelEvents {
  IfpkeyEvents* keys = nullptr;
  int secondTestCode = 0;
};

LRESULT PanelEventProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* events = reinterpret_cast<PanelEvents*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (events && msg == kPanelKey) {
    events->keys->OnKey(static_cast<long>(wParam));
    return 0;
  }
  if (events && msg == kSecondTest) {
    try {
      Scpi("DIAG:user_service:fpanel").Command();
    } catch (const ScpiException& e) {
      events->secondTestCode = e.code;
    }
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(DiagRegistry, ThreePresetKeysEndTheFrontPanelTestAndASecondOneIsRefused) {
  BrellParts::IPanelHardware* panel = f_.Registry().GetFpKeySink();
  ASSERT_NE(panel, nullptr);
  PanelEvents events{panel->KeySink()};
  ASSERT_NE(events.keys, nullptr);
  WNDCLASS wc{};
  wc.lpfnWndProc = &PanelEventProc;
  wc.lpszClassName = "DiagPanelEvents";
  RegisterClass(&wc);
  HWND window = CreateWindowEx(0, "DiagPanelEvents", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&events));
  PostMessage(window, kSecondTest, 0, 0);
  for (int i = 0; i < 3; ++i) PostMessage(window, kPanelKey, 59, 0);
  Scpi("DIAG:user_service:fpanel").Command();
  DestroyWindow(window);
  EXPECT_EQ(events.secondTestCode, ScpiErrorCode(-200));
}

// A load entered on the front panel that fails shows its message on the
// status line instead of reaching the entry.
TEST_F(DiagRegistry, AFailedLoadFromTheStringEntryBecomesAStatusMessage) {
  CStatusWnd* status = BrellDisp::StatusWindow();
  ASSERT_NE(status, nullptr);
  ScpiItem* load = FindScpiNodeByPath("DIAG:SERV:KELVO:CPLD:LOAD");
  ASSERT_NE(load, nullptr);
  ScpiMgr::ScpiStrEntry* entry = ScpiEntry::GetStrEntry(load);
  ASSERT_NE(entry, nullptr);
  entry->SetValue("F:\\x.xsvf");
  Settle();
  EXPECT_EQ(status->GetText(), "Execution error");
  EXPECT_TRUE(status->IsError());
}

// ---- the service kit -------------------------------------------------------

struct HoldRow {
  const char* name;
  BrellDiag::SweepHold::Kind kind;
  bool continuousAfter;
};

class SweepHoldScope : public DiagRegistry, public ::testing::WithParamInterface<HoldRow> {};

TEST_P(SweepHoldScope, StopsTheSweepAndRestoresItsInitiationOnEveryExit) {
  (Scpi("INIT:instr:CONT") << true).Command();
  try {
    BrellDiag::SweepHold hold(GetParam().kind);
    EXPECT_EQ(QueryBool("INIT:instr:CONT"), GetParam().kind == BrellDiag::SweepHold::kAbort);
    throw ScpiException(ScpiErrorCode(-224));
  } catch (const ScpiException&) {
  }
  EXPECT_EQ(QueryBool("INIT:instr:CONT"), GetParam().continuousAfter);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SweepHoldScope,
                         ::testing::Values(HoldRow{"Restore", BrellDiag::SweepHold::kRestore, true},
                                           HoldRow{"Stop", BrellDiag::SweepHold::kStop, false},
                                           HoldRow{"Abort", BrellDiag::SweepHold::kAbort, true}),
                         [](const auto& row) { return std::string(row.param.name); });

constexpr BrellDiag::ChoiceCode kSupplies[] = {{"P3_3V", 0}, {"P2_5V", 1}, {"P1_8V", 2}, {"P2_5VH", 4}};

TEST_F(DiagRegistry, AChoiceTableGivesTheLeafsChoicesAndEachNamesCode) {
  // An item that declares the error, as the leaves of a choice list do.
  std::unique_ptr<ScpiItem> item = BrellDiag::Action({}, nullptr, {scpi_errors::kIllegalParameterValue});
  item->Init();
  ScpiItem* root = item.get();
  EXPECT_EQ(BrellDiag::ChoicesOf(kSupplies), "P3_3V|P2_5V|P1_8V|P2_5VH");
  EXPECT_EQ(BrellDiag::CodeOf(kSupplies, "P2_5VH", *root), 4);
  EXPECT_EQ(BrellDiag::CodeOf(kSupplies, "p1_8v", *root), 2);
  try {
    BrellDiag::CodeOf(kSupplies, "P5V", *root);
    ADD_FAILURE() << "a name outside the table has no code";
  } catch (const ScpiException& e) {
    EXPECT_EQ(e.code, ScpiErrorCode(-224));
  }
}

TEST_F(DiagRegistry, TheFirstChannelIsZeroAndEveryOtherOne) {
  for (const char* path : {"DIAG:SERV:KELVO:A4:CHAN1", "DIAG:SERV:KELVO:A5:CHAN2"}) {
    SCOPED_TRACE(path);
    ScpiItem* channel = FindScpiNodeByPath(path);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(BrellDiag::ChannelOf(*channel), std::string(path).back() == '1' ? 0 : 1);
  }
}

// ---- PLL status report ------------------------------------------------------

// A simulated controller whose PLL status word the test chooses and whose
// A3 message log holds control bytes and a NUL.
class PllStatusCtrl final : public CDummyMeasCtrl {
 public:
  explicit PllStatusCtrl(int& word) : word_(word) {}
  AnaHw::Status GetPllStatus(int* status, bool) override {
    *status = word_;
    return 0;
  }
  AnaHw::Status A3Log(int* count, char* buffer) override {
    static constexpr char kLog[] = "lock\x01ok\r\nA3 \"ready\"\n\0tail";
    std::copy(std::begin(kLog), std::end(kLog), buffer);
    *count = static_cast<int>((sizeof kLog + 3) / 4);
    return 0;
  }

 private:
  int& word_;
};

class PllStatusFactory final : public AnaHw::IHwControllerFactory {
 public:
  explicit PllStatusFactory(int& word) : word_(word) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return std::make_unique<PllStatusCtrl>(word_); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return nullptr; }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return nullptr; }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return nullptr; }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int) override { return nullptr; }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return nullptr; }

 private:
  int& word_;
};

struct PllRow {
  int word;
  const char* text;
};

class PllStatusReport : public DiagRegistry, public ::testing::WithParamInterface<PllRow> {};

TEST_P(PllStatusReport, ShowsTheFirstConditionOrClearsTheLine) {
  CStatusWnd* status = BrellDisp::StatusWindow();
  ASSERT_NE(status, nullptr);
  int word = 0;
  PllStatusFactory factory(word);
  AnaHw::HwControllersScope controllers(f_.Registry().Context(), false, &factory);
  ShowStatusMessage("earlier message", false, false, false);
  word = GetParam().word;
  unsigned reported = 0xDEAD;
  EXPECT_EQ(BrellDiag::ReportPllStatus(&reported), S_OK);
  EXPECT_EQ(reported, static_cast<unsigned>(GetParam().word));
  EXPECT_EQ(status->GetText(), GetParam().text);
  EXPECT_FALSE(status->IsError());
}

INSTANTIATE_TEST_SUITE_P(Words, PllStatusReport,
                         ::testing::Values(PllRow{0x0000, ""}, PllRow{0x0001, "PLL Loop Open"},
                                           PllRow{0x0002, "PLL Loop Open"}, PllRow{0x0300, "Unlock Local"},
                                           PllRow{0x1004, "PLL Frequency Range Over"},
                                           PllRow{0x2008, "PLL Frequency Range Over"},
                                           PllRow{0x0008, "PLL Input Over"}, PllRow{0x0020, "PLL Filter Overflow"},
                                           PllRow{0x0031, "PLL Loop Open"}, PllRow{0x4000, ""}),
                         torva::test::RowName());

// The A3 log answers its whole text with its line feeds; other control
// bytes become blanks and the text ends at the first NUL.
TEST_F(DiagRegistry, TheA3LogKeepsItsLinesAndBlanksOtherControlBytes) {
  int word = 0;
  PllStatusFactory factory(word);
  AnaHw::HwControllersScope controllers(f_.Registry().Context(), false, &factory);
  EXPECT_EQ(QueryText("DIAG:MISC:A3:LOG"), "lock ok \nA3 \"ready\"\n");
}

}  // namespace
