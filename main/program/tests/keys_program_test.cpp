// Local operation in the whole program: the registry's panel hardware, the
// on-screen panel and the keyboard lock, with every key action running
// through the program's own SCPI tree.
#include <gtest/gtest.h>

#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiStream.h"
#include "program/Cbrell_instances.h"
#include "support/registry_fixture.h"
#include "ui/FKeyMgr.h"
#include "ui/UiUtil.h"

namespace {

using apptest::RegistryFixture;

bool Backlight() {
  bool on = false;
  Scpi("SYST:BACK:STAT").Query() >> on;
  return on;
}

void SetBacklight(bool on) { (Scpi("SYST:BACK:STAT") << on).Command(); }

// Clicks the panel button of the scan code in the registry's on-screen panel.
void ClickPanel(HWND panel, int scanCode) {
  for (const FKeys::FKeyRow& row : FKeys::FKeyTable())
    if (row.scanCode == scanCode) {
      const LPARAM at = MAKELPARAM((row.rect.left + row.rect.right) / 2, (row.rect.top + row.rect.bottom) / 2);
      SendMessage(panel, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessage(panel, WM_LBUTTONUP, 0, at);
    }
}

TEST(ProgramKeys, PanelKeysAndClicksWakeTheBacklightThroughTheTreeUnlessLocked) {
  RegistryFixture f(true, 0, true, true);
  BrellParts::IPanelHardware* panel = f.Registry().GetFpKeySink();
  ASSERT_NE(panel, nullptr);
  IfpkeyEvents* keys = panel->KeySink();
  ASSERT_NE(keys, nullptr);
  HWND onScreen = f.Registry().GetFKeyWnd()->GetHwnd();
  ASSERT_NE(onScreen, nullptr);

  SetBacklight(false);
  keys->OnKey(59);  // Preset: only wakes the display
  EXPECT_TRUE(Backlight());

  SetBacklight(false);
  ClickPanel(onScreen, 59);
  EXPECT_TRUE(Backlight()) << "the on-screen panel presses the same key";

  (Scpi("SYST:KLOC:KBD") << true).Command();
  SetBacklight(false);
  keys->OnKey(59);
  ClickPanel(onScreen, 59);
  EXPECT_FALSE(Backlight()) << "locked keys do nothing";
  (Scpi("SYST:KLOC:KBD") << false).Command();
  keys->OnKey(59);
  EXPECT_TRUE(Backlight());
  f.End();
}

TEST(ProgramKeys, ADialogOfTheProgramSetsTheKeysDialogFlag) {
  RegistryFixture f(true, 0, true, true);
  auto* keys = dynamic_cast<FKeys::CFKeyMgr*>(f.Registry().GetFpKeySink()->KeySink());
  ASSERT_NE(keys, nullptr);
  EXPECT_FALSE(keys->IsDialogOpen());
  {
    DialogUtil::UseDialogBox_ outer;
    DialogUtil::UseDialogBox_ inner;
    EXPECT_TRUE(keys->IsDialogOpen());
  }
  EXPECT_FALSE(keys->IsDialogOpen());
  f.End();
}

long AverageCount() {
  long count = 0;
  Scpi("SENS:PN:AVER:COUN").Query() >> count;
  return count;
}

// The knob reaches the numeric entry that the entry control opened: the
// key manager steps the registry's entry window, which sets the leaf.
TEST(ProgramKeys, TheKnobStepsTheOpenNumericEntry) {
  RegistryFixture f(true, 0, true, true);
  IfpkeyEvents* keys = f.Registry().GetFpKeySink()->KeySink();
  ASSERT_NE(keys, nullptr);
  ScpiMgr::IEntryCtrl* entries = ScpiEntry::GetEntryCtrl();
  ASSERT_NE(entries, nullptr);
  (Scpi("SENS:PN:AVER:COUN") << 10L).Command();

  ScpiMgr::ScpiNumEntry entry;
  entry.Attach(FindScpiNodeByPath("SENS:PN:AVER:COUN"));
  entries->OpenNumEntry(&entry);
  keys->OnRpgRotate(1);
  EXPECT_EQ(AverageCount(), 11);
  keys->OnRpgRotate(-1);
  keys->OnRpgRotate(-1);
  EXPECT_EQ(AverageCount(), 9);
  entries->CloseEntry();
  f.End();
}

}  // namespace
