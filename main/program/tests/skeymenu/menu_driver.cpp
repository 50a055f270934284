#include "skeymenu/menu_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MenuMgr/MenuMgr.h"
#include "ScpiMgr/ScpiMenu.h"
#include "base/BrellEvent.h"
#include "base/BrellModes.h"
#include "base/ProgramContext.h"
#include "com/oleauto.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "program/CApplication.h"
#include "base/RegistryParts.h"
#include "base/StatusLine.h"
#include "ui/FKeyMgr.h"
#include "ui/UiUtil.h"

namespace menutest {
namespace {

// Runs what is queued for the UI thread as the message loop does: key
// presses become characters too.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

}  // namespace

std::string KeyName(const std::string& label) {
  const size_t value = label.find("\n[");
  return value == std::string::npos ? label : label.substr(0, value);
}

// Through the Application object's STRING port: the program's parser,
// answers formatted as a remote client reads them.
std::string Ask(const std::string& line) {
  brell_com_entries::CApplication* app = static_cast<Cbrell_instances*>(BrellContext::Registry())->GetApplication();
  compat_com::CBstr response;
  EXPECT_EQ(app->Parse(compat_com::CBstr(line).Get(), response.Receive()), S_OK) << line;
  std::string answer = response.Get() ? response.Utf8() : std::string();
  while (!answer.empty() && answer.back() == '\n') answer.pop_back();
  Pump();  // what the command posted
  return answer;
}

void Send(const std::string& line) { EXPECT_EQ(Ask(line + ";:SYST:ERR?"), "+0,\"No error\"") << line; }

std::string WindowOf(inst_type mode) { return std::string(BrellModes::kModes[mode].name) + "1"; }

// The main window shown as the start-up leaves it, so that the soft-key
// window is laid out and drawn.
MenuDriver::MenuDriver(apptest::RegistryFixture& fixture) : fixture_(fixture) {
  ShowWindow(fixture_.Registry().GetMainHwnd(), SW_SHOW);
  MoveWindow(fixture_.Registry().GetMainHwnd(), 0, 0, 1024, 768, TRUE);
  UpdateWindow(fixture_.Registry().GetMainHwnd());
  Pump();
}

MenuMgr::IMenuMgr& MenuDriver::Manager() {
  BrellParts::IMenuTree* tree = fixture_.Registry().GetSoftkeyTree();
  return *tree->Manager();
}

HWND MenuDriver::Window() { return fixture_.Registry().GetSkeyWnd()->GetHwnd(); }

void MenuDriver::Hardkey(int keyId) {
  const int scanCode = FKeys::CFKeyMgr::KeyIdToScanCode(keyId);
  ASSERT_NE(scanCode, 0) << keyId;
  fixture_.Registry().GetFpKeySink()->KeySink()->OnKey(scanCode);
  Pump();
}

void MenuDriver::Paint() {
  InvalidateRect(Window(), nullptr, FALSE);
  UpdateWindow(Window());
}

int MenuDriver::IndexOf(const std::string& label) {
  Paint();
  MenuMgr::IMenuMgr& mgr = Manager();
  for (int i = 0; i < mgr.GetKeyCount(); ++i)
    if (KeyName(mgr.GetKeyLabel(i)) == label) return i;
  return -1;
}

// The row of a key is found by pressing the mouse button at a height and
// moving away before releasing it: the pressed key becomes the selected
// one without acting (each press repaints the window). Heights are tried
// a key's smallest height apart until one lands in the key, then one by
// one upwards to its top edge; the click lands just below that edge.
POINT MenuDriver::KeyPoint(const std::string& label) {
  const int key = IndexOf(label);
  if (key < 0) {
    ADD_FAILURE() << "no key " << label << " on " << Title();
    return POINT{-1, -1};
  }
  RECT client{};
  GetClientRect(Window(), &client);
  const int x = client.right / 2;
  MenuMgr::IMenuMgr& mgr = Manager();
  const auto pressSelects = [&](int y) {
    mgr.SetSelected(key == 0 ? 1 : 0);
    SendMessage(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessage(Window(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, -1000));
    SendMessage(Window(), WM_LBUTTONUP, 0, MAKELPARAM(x, -1000));
    return mgr.GetSelected() == key;
  };
  constexpr int kSmallestKeyHeight = 16;
  for (int y = 0; y < client.bottom; y += kSmallestKeyHeight) {
    if (!pressSelects(y)) continue;
    int top = y;
    while (top > 0 && top > y - kSmallestKeyHeight + 1 && pressSelects(top - 1)) --top;
    return POINT{x, top + 4};
  }
  ADD_FAILURE() << "key " << label << " is not in the window";
  return POINT{-1, -1};
}

void MenuDriver::Click(const std::string& label) {
  const POINT at = KeyPoint(label);
  if (at.y < 0) return;
  const LPARAM middle = MAKELPARAM(at.x, at.y);
  SendMessage(Window(), WM_LBUTTONDOWN, MK_LBUTTON, middle);
  SendMessage(Window(), WM_LBUTTONUP, 0, middle);
  Pump();
}

void MenuDriver::Type(const std::string& digits) {
  IfpkeyEvents* keys = fixture_.Registry().GetFpKeySink()->KeySink();
  for (char digit : digits) {
    // The number keys' ids are 42 ... 51 for 0 ... 9.
    keys->OnKey(FKeys::CFKeyMgr::KeyIdToScanCode(42 + (digit - '0')));
    Pump();
  }
  keys->OnKey(FKeys::CFKeyMgr::KeyIdToScanCode(36));
  Pump();
}

void MenuDriver::Knob() {
  fixture_.Registry().GetFpKeySink()->KeySink()->OnRpgRotate(1);
  Pump();
}

void MenuDriver::SweepOnce(const std::string& mode) {
  Send(":TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT OFF;:ABOR;:INIT:" + mode + ":IMM");
  auto* meas = dynamic_cast<CMeas*>(fixture_.Registry().get_meas_instance());
  CInstrBase* instr = meas ? meas->FindInstr(mode + "1") : nullptr;
  ASSERT_NE(instr, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!instr->GetTrigSys().IsIdle() && std::chrono::steady_clock::now() < deadline) {
    Pump();
    std::this_thread::yield();
  }
  EXPECT_TRUE(instr->GetTrigSys().IsIdle()) << "no sweep end";
}

// The soft keys follow the active window; the mode's instrument sweeps
// too (USER has no trigger), as the pages of a shown mode expect.
void MenuDriver::ShowMode(inst_type mode) {
  if (mode != inst_ZZ) Send(":TRIG:MODE " + WindowOf(mode));
  Send(":DISP:WIND:ACT " + WindowOf(mode));
}

std::string MenuDriver::Title() {
  Paint();
  return Manager().GetTitle();
}

std::vector<ShownKey> MenuDriver::Keys() {
  Paint();
  MenuMgr::IMenuMgr& mgr = Manager();
  std::vector<ShownKey> keys;
  for (int i = 0; i < mgr.GetKeyCount(); ++i)
    keys.push_back({KeyName(mgr.GetKeyLabel(i)), mgr.IsKeyEnabled(i), mgr.IsKeyChecked(i), mgr.IsKeyRadio(i),
                    mgr.GetKeyKind(i) == 1});
  return keys;
}

ShownKey MenuDriver::Key(const std::string& label) {
  for (const ShownKey& key : Keys())
    if (key.label == label) return key;
  ADD_FAILURE() << "no key " << label;
  return {};
}

std::string MenuDriver::FullLabel(const std::string& label) {
  const int key = IndexOf(label);
  return key < 0 ? std::string() : Manager().GetKeyLabel(key);
}

int MenuDriver::Selected() {
  Paint();
  return Manager().GetSelected();
}

std::string MenuDriver::StatusText() {
  auto* line = dynamic_cast<BrellEvent::CStatusLine*>(&fixture_.Registry().GetStatusWnd()->Line());
  return line ? line->GetText() : std::string();
}

namespace {

std::string OneLine(const std::string& label) {
  std::string out;
  for (char c : label) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

using Outside = std::function<bool(const MenuMgr::MenuPage&)>;

void Describe(const MenuMgr::MenuPage& page, const std::string& titles, const Outside& outside,
              std::vector<std::string>& out) {
  std::vector<std::pair<const MenuMgr::MenuPage*, std::string>> subPages;
  for (int i = 0; i < page.GetChildCount(); ++i) {
    const MenuMgr::MenuPage* key = page.GetChild(i);
    std::string what;
    if (ScpiMgr::IsScpiBound(*key)) {
      what = ScpiMgr::BoundPathOf(*key);
    } else if (outside && outside(*key)) {
      what = "page";
    } else if (key->GetChildCount() > 0) {
      what = "page";
      subPages.emplace_back(key, titles + " > " + OneLine(key->GetLabel()));
    } else {
      what = "key";
    }
    out.push_back(titles + " | " + std::to_string(i) + " | " + OneLine(key->GetLabel()) + " | " + what +
                  (key->GetKind() == 1 ? " /" : ""));
  }
  for (const auto& [sub, subTitles] : subPages) Describe(*sub, subTitles, outside, out);
}

}  // namespace

namespace {

// The recorder's state: the hook is a plain function.
struct BoxState {
  std::deque<int> answers;
  std::vector<ShownBox> shown;
  compat_win::MessageBoxFn previous = nullptr;
};
BoxState& Boxes() {
  static BoxState state;
  return state;
}
int AnswerBox(HWND, const char* text, const char* caption, UINT type) {
  BoxState& boxes = Boxes();
  boxes.shown.push_back({text ? text : "", caption ? caption : "", type, DialogUtil::UseDialogBox_::Count()});
  if (boxes.answers.empty()) return IDOK;
  const int answer = boxes.answers.front();
  boxes.answers.pop_front();
  return answer;
}

}  // namespace

BoxRecorder::BoxRecorder(std::deque<int> answers) {
  Boxes().answers = std::move(answers);
  Boxes().shown.clear();
  Boxes().previous = compat_win::SetMessageBoxHook(&AnswerBox);
}
BoxRecorder::~BoxRecorder() { compat_win::SetMessageBoxHook(Boxes().previous); }
const std::vector<ShownBox>& BoxRecorder::Shown() const { return Boxes().shown; }

std::vector<std::string> DescribeTree(const MenuMgr::MenuPage& page) { return DescribeTree(page, nullptr); }

std::vector<std::string> DescribeTree(const MenuMgr::MenuPage& page, const Outside& outside) {
  std::vector<std::string> out;
  Describe(page, OneLine(page.GetLabel()), outside, out);
  return out;
}

}  // namespace menutest
