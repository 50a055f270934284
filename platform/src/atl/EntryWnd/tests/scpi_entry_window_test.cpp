// The entry windows on SCPI leaves: what the user types goes through the
// leaf like the remote command, and the field shows what the leaf kept;
// and the rendered windows against their reference images.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../../ScpiMgr/tests/scpi_test_support.h"
#include "EntryWnd/NumEntryWnd.h"
#include "EntryWnd/StrEntryWnd.h"
#include "entry_test_support.h"
#include "gdi/image.h"
#include "testing/png_reference.h"

namespace {

using namespace scpitest;
using entrytest::HostWindow;
using entrytest::TextOf;

class SecuredLeaf : public RealLeaf {
 public:
  bool IsSecured() const override { return true; }
};

class ScpiEntryWindow : public ::testing::Test {
 protected:
  ScpiEntryWindow() : host(400, 22) {
    root = std::make_unique<Node>();
    ScpiMgr::SetRoot(root.get());
    freq = &root->Add<RealLeaf>("FREQuency");
    freq->min_ = 0;
    freq->max_ = 1e9;
    freq->res_ = 1;
    freq->SetUnit("Hz");
    secret = &root->Add<SecuredLeaf>("SECRet");
    secret->max_ = 1e9;
    secret->SetUnit("Hz");
    InitTree(*root);
    wnd.Create(host.hwnd, 3);
    MoveWindow(wnd.GetHwnd(), 0, 0, 400, 22, FALSE);
  }
  void Type(const std::string& chars) {
    for (char c : chars) SendMessage(wnd.GetEditHwnd(), WM_CHAR, static_cast<unsigned char>(c), 1);
  }

  std::unique_ptr<Node> root;
  RealLeaf* freq = nullptr;
  SecuredLeaf* secret = nullptr;
  HostWindow host;
  EntryWnd::CNumEntryWnd wnd;
};

TEST_F(ScpiEntryWindow, TypedValuesGoThroughTheLeafAndTheFieldShowsWhatItKept) {
  wnd.Open(ScpiEntry::GetNumEntry(freq), true, false);
  EXPECT_EQ(TextOf(wnd.GetEditHwnd()), "0Hz");
  Type("1M");
  EXPECT_DOUBLE_EQ(freq->value_, 1e6);
  EXPECT_EQ(TextOf(wnd.GetEditHwnd()), "1MHz");
  {
    CerrCapture quiet;
    Type("5G");  // beyond the leaf's range: refused
  }
  EXPECT_DOUBLE_EQ(freq->value_, 1e6);
  EXPECT_EQ(TextOf(wnd.GetEditHwnd()), "1MHz");
  SendMessage(wnd.GetEditHwnd(), WM_KEYDOWN, VK_UP, 1);  // the third significant digit
  EXPECT_DOUBLE_EQ(freq->value_, 1.01e6);
  EXPECT_EQ(freq->applies, 2);
}

TEST_F(ScpiEntryWindow, SecuredLeavesShowStars) {
  secret->value_ = 1e6;
  wnd.Open(ScpiEntry::GetNumEntry(secret), true, false);
  EXPECT_EQ(TextOf(wnd.GetEditHwnd()), "1MHz");
  EXPECT_EQ(entrytest::ViewOf(wnd.GetEditHwnd()).text, "****");
}

std::string Compare(const torva_gdi::Image& image, const std::string& name) {
  return torva::test::CompareWithReferencePng(image, TORVA_ENTRY_REFERENCE_DIR, TORVA_ENTRY_OUTPUT_DIR, name);
}

void PaintAll(HWND hwnd) {
  InvalidateRect(hwnd, nullptr, FALSE);
  entrytest::Pump();
}

TEST_F(ScpiEntryWindow, RenderedNumericEntry) {
  freq->value_ = 12.5e6;
  freq->SetLabel("Center");
  MoveWindow(host.hwnd, 0, 0, 400, 60, FALSE);
  MoveWindow(wnd.GetHwnd(), 0, 0, 400, 30, FALSE);
  wnd.Open(ScpiEntry::GetNumEntry(freq), true, false);
  PaintAll(wnd.GetHwnd());
  PaintAll(wnd.GetEditHwnd());
  EXPECT_EQ(Compare(torva_gdi::CaptureWindow(host.hwnd), "num_entry_focused"), "");
  SetFocus(host.hwnd);
  PaintAll(wnd.GetHwnd());
  PaintAll(wnd.GetEditHwnd());
  EXPECT_EQ(Compare(torva_gdi::CaptureWindow(host.hwnd), "num_entry_idle"), "");
}

class LabelText : public EntryMgr::IStrEntryInfo {
 public:
  void SetValue(const std::string&) override {}
  std::string GetValue() override { return "Trace 1"; }
  int GetMaxLength() override { return 20; }
  std::string GetTitle() override { return "Label"; }
};

TEST(StrEntryRendering, KeyboardWithAHotKey) {
  HostWindow host(640, 80);
  EntryWnd::CStrEntryWnd wnd;
  wnd.Create(host.hwnd, 4);
  MoveWindow(wnd.GetHwnd(), 0, 0, 640, 80, FALSE);
  LabelText text;
  wnd.ShowEntry(&text, true);
  SendMessage(wnd.GetEditHwnd(), WM_KEYDOWN, VK_DOWN, 1);
  SendMessage(wnd.GetEditHwnd(), WM_KEYDOWN, VK_RIGHT, 1);
  PaintAll(wnd.GetHwnd());
  PaintAll(wnd.GetEditHwnd());
  EXPECT_EQ(Compare(torva_gdi::CaptureWindow(host.hwnd), "str_entry_keyboard"), "");
}

}  // namespace
