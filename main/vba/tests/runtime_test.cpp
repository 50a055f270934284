// Macros of the stand-in runtime run under the host: the Break key from
// another thread, the message box through the host's modal loop, ending
// running code, DoEvents, and a macro started inside another one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "vba/VbaHost.h"
#include "vba/VbaProject.h"
#include "vba/host/apc.h"
#include "vba/host/runtime.h"
#include "vba/tests/probe.h"

namespace {

const UINT kLogDepth = AllocPrivateMessageId();  // the main window logs it
const UINT kEnd = AllocPrivateMessageId();   // the main window ends running code
const UINT kRunInner = AllocPrivateMessageId();  // the main window runs Module1.Inner
const UINT kRun = AllocPrivateMessageId();   // ... Module1.Yield (0), then Module1.Quit (1)

class RunRecorder final : public brell_vba::IBrellVbaHostCallback {
 public:
  void OnProgramStarted() override { log.push_back("started"); }
  void OnProgramStopped() override { log.push_back("stopped"); }
  std::vector<std::string> log;
};

// Waits (yielding, with a generous deadline) until the condition holds.
template <typename Condition>
bool WaitFor(Condition condition) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class MacrosUnderTheHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    ASSERT_EQ(compat_vba::RegisterRuntimeClasses(cookies), S_OK);
    ASSERT_EQ(compat_vba::CreateRuntime(compat_vba::IID_IApcRuntime, reinterpret_cast<void**>(&runtime)), S_OK);
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VbaRuntimeTestMain";
    RegisterClass(&wc);
    main = CreateWindowEx(0, "VbaRuntimeTestMain", "", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                          nullptr, nullptr);
    SetWindowLongPtr(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    state.hostCallback = &recorder;
    ASSERT_EQ(host.Open(runtime, main, "Torva", &probe, 1033), S_OK);
    ASSERT_EQ(project.NewProject(*runtime, "Torva"), S_OK);
    GetAsyncKeyState(static_cast<int>(VK_CANCEL));  // no Break from before
  }
  void TearDown() override {
    project.Close();
    host.Close();
    runtime->Release();
    DestroyWindow(main);
    compat_vba::RevokeRuntimeClasses(cookies);
    CoUninitialize();
  }

  // Adds a Sub of that body to Module1.
  void AddMacro(const char16_t* name, const char16_t* body) {
    compat_vba::IApcCodeEdit* edit = nullptr;
    ASSERT_EQ(project.Project()->get_CodeEdit(&edit), S_OK);
    ASSERT_EQ(edit->AddProcedure(u"Module1", name), S_OK);
    ASSERT_EQ(edit->InsertText(body), S_OK);
    ASSERT_EQ(edit->Finish(), S_OK);
    edit->Release();
  }
  std::string Log() const {
    std::string out;
    for (const std::string& s : probe.log) out += (out.empty() ? "" : "|") + s;
    return out;
  }

  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MacrosUnderTheHost*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
    if (msg == WM_ENABLE) self->probe.log.push_back(wParam ? "enabled" : "disabled");
    if (msg == kLogDepth) self->probe.log.push_back("note at depth " + std::to_string(self->host.LoopDepth()));
    if (msg == kEnd) {
      VARIANT_BOOL canEnd = VARIANT_FALSE;
      self->runtime->EndRunningCode(&canEnd);
      self->probe.log.push_back(canEnd ? "end agreed" : "end refused");
    }
    if (msg == kRunInner) self->project.Run("Module1", "Inner");
    if (msg == kRun) {
      if (wParam == 1) PostQuitMessage(4);  // waiting when Quit's DoEvents looks
      self->project.Run("Module1", wParam ? "Quit" : "Yield");
      if (wParam == 0) PostMessage(hwnd, kRun, 1, 0);
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }

  DWORD cookies[2] = {};
  compat_vba::IApcRuntime* runtime = nullptr;
  HWND main = nullptr;
  vbatest::Probe probe;
  RunRecorder recorder;
  brell_vba::VbaRunState state;
  brell_vba::VbaHost host{state};
  brell_vba::VbaProject project{[](const std::string&) {}};
};

TEST_F(MacrosUnderTheHost, TheBreakKeyFromAnotherThreadEndsALoopThatNeverYields) {
  AddMacro(u"Spin", u" Report \"in\"\n Do: Loop\n Report \"not\"\n");
  std::thread breaker([this] {
    if (WaitFor([this] { return probe.reports.load() > 0; })) {
      keybd_event(static_cast<BYTE>(VK_CANCEL), 0, 0, 0);
      keybd_event(static_cast<BYTE>(VK_CANCEL), 0, KEYEVENTF_KEYUP, 0);
    }
  });
  EXPECT_EQ(project.Run("Module1", "Spin"), S_OK);
  breaker.join();
  EXPECT_EQ(Log(), "in");
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"started", "stopped"}));
  EXPECT_FALSE(state.running);
}

// The box is answered by a key from another thread while the host's loop
// runs for it; the main window is disabled meanwhile.
TEST_F(MacrosUnderTheHost, AMessageBoxRunsInTheHostsLoopAndTellsTheAnswer) {
  AddMacro(u"Ask", u" Report CStr(MsgBox(\"Go?\", vbOKCancel))\n");
  for (BYTE key : {static_cast<BYTE>(VK_RETURN), static_cast<BYTE>(VK_ESCAPE)}) {
    std::thread answer([this, key] {
      if (WaitFor([this] { return GetForegroundWindow() && GetForegroundWindow() != main; })) {
        keybd_event(key, 0, 0, 0);
        keybd_event(key, 0, KEYEVENTF_KEYUP, 0);
      }
    });
    EXPECT_EQ(project.Run("Module1", "Ask"), S_OK);
    answer.join();
    EXPECT_EQ(host.ModalCount(), 0);
    EXPECT_TRUE(IsWindowEnabled(main));
  }
  EXPECT_EQ(Log(), "disabled|enabled|1|disabled|enabled|2");
}

TEST_F(MacrosUnderTheHost, EndingRunningCodeClosesItsBoxAndStopsItThere) {
  AddMacro(u"Wait", u" r = MsgBox(\"Wait\")\n Report \"after\"\n");
  PostMessage(main, kEnd, 0, 0);  // dispatched by the box's loop
  EXPECT_EQ(project.Run("Module1", "Wait"), S_OK);
  EXPECT_EQ(Log(), "disabled|end agreed|enabled");
  EXPECT_TRUE(IsWindowEnabled(main));
}

// Inside the program's loop (depth 1) DoEvents serves the queue without
// a loop of the host; a quit message ends the macro and then the
// program's loop.
TEST_F(MacrosUnderTheHost, DoEventsDispatchesTheQueueAndLeavesAQuitForTheProgram) {
  AddMacro(u"Yield", u" Report \"a\"\n DoEvents\n Report \"b\"\n");
  AddMacro(u"Quit", u" DoEvents\n Report \"not\"\n");
  PostMessage(main, kRun, 0, 0);
  PostMessage(main, kLogDepth, 0, 0);
  PostMessage(main, kLogDepth, 0, 0);
  int code = -1;
  host.RunMessageLoop(true, nullptr, &code);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(Log(), "a|note at depth 1|note at depth 1|b");
}

TEST_F(MacrosUnderTheHost, AMacroStartedInsideAnotherKeepsTheRunningStateUntilTheOuterEnds) {
  AddMacro(u"Inner", u" Report \"inner\"\n");
  AddMacro(u"Outer", u" Report \"outer\"\n DoEvents\n Report \"outer again\"\n");
  PostMessage(main, kRunInner, 0, 0);
  EXPECT_EQ(project.Run("Module1", "Outer"), S_OK);
  EXPECT_EQ(Log(), "outer|inner|outer again");
  EXPECT_EQ(recorder.log, (std::vector<std::string>{"started", "stopped"}));
}

}  // namespace
