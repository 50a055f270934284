// The host's message loop and site against a scripted runtime: what the
// loop dispatches, how a quit message leaves nested loops, the main window
// disabled once for nested runtime dialogs, and a refused close delivered
// again when the loops are back at the program's level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/object.h"
#include "vba/VbaHost.h"
#include "vba/host/apc.h"

namespace {

using compat_vba::IApcSite;

const UINT kNest = AllocPrivateMessageId();     // the runtime starts a site loop
const UINT kEndNest = AllocPrivateMessageId();  // ... which then ends
const UINT kQuit = AllocPrivateMessageId();     // the window posts a quit message
const UINT kNote = AllocPrivateMessageId();

// A runtime whose component manager is scripted: kNest (pre-translated)
// runs a site loop until kEndNest arrives; it refuses to end its code when
// told so.
class ScriptedRuntime final
    : public compat_com::ComObject<compat_vba::IApcRuntime, compat_vba::IApcComponentManager> {
 public:
  ScriptedRuntime() : ComObject({.lifetime = compat_com::ComLifetime::kKeepAtZero}) {}

  HRESULT put_HWnd(HWND) override { return S_OK; }
  HRESULT get_HWnd(HWND*) override { return E_NOTIMPL; }
  HRESULT put_HostName(const char16_t*) override { return S_OK; }
  HRESULT put_ApplicationObject(IDispatch*) override { return S_OK; }
  HRESULT put_LocaleID(LCID) override { return S_OK; }
  HRESULT put_Site(IApcSite* s) override {
    if (s) s->AddRef();
    if (site) site->Release();
    site = s;
    return S_OK;
  }
  HRESULT Advise(compat_vba::IApcEvents*, DWORD* cookie) override { return (*cookie = 1, S_OK); }
  HRESULT Unadvise(DWORD) override { return S_OK; }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Editor(compat_vba::IApcEditor**) override { return E_NOTIMPL; }
  HRESULT put_Picture(IUnknown*) override { return S_OK; }
  HRESULT put_MaskColor(DWORD) override { return S_OK; }
  HRESULT get_Pictures(compat_vba::IApcPictures**) override { return E_NOTIMPL; }
  HRESULT CreateMacrosDialog(compat_vba::IApcMacrosDialog**) override { return E_NOTIMPL; }
  HRESULT BeginHostModal() override { return S_OK; }
  HRESULT EndHostModal() override { return S_OK; }
  HRESULT EndRunningCode(VARIANT_BOOL* canEnd) override {
    log.push_back("end code");
    if (canEnd) *canEnd = refuseEnd ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_Projects(compat_vba::IApcProjects**) override { return E_NOTIMPL; }
  HRESULT get_ComponentManager(IApcComponentManager** m) override {
    AddRef();
    *m = this;
    return S_OK;
  }
  HRESULT put_FastPaths(BOOL) override { return S_OK; }
  HRESULT put_MemoryBudget(uint64_t) override { return S_OK; }
  HRESULT put_FileWriteBudget(uint64_t) override { return S_OK; }
  HRESULT put_FileReserve(uint64_t) override { return S_OK; }

  HRESULT OnActivate() override { return (log.push_back("activate"), S_OK); }
  HRESULT OnModalState(BOOL modal) override { return (log.push_back(modal ? "modal" : "modeless"), S_OK); }
  HRESULT ContinueLoop(BOOL modal, BOOL* proceed) override {
    *proceed = modal || !endNested;
    return S_OK;
  }
  HRESULT PreTranslate(const MSG* msg, BOOL* handled) override {
    if (msg->message == kEndNest) endNested = true;
    if (msg->message != kNest) return S_OK;
    *handled = TRUE;
    endNested = false;
    BOOL result = TRUE;
    log.push_back("nested loop");
    site->RunModalLoop(&result);
    log.push_back(result ? "nested returned" : "nested returned 0");
    if (agreeAfterNest) refuseEnd = false;
    return S_OK;
  }
  HRESULT DoIdle(LONG, BOOL* more) override { return (*more = FALSE, S_OK); }
  HRESULT IdleEnded() override { return S_OK; }

  IApcSite* site = nullptr;
  bool endNested = false;
  bool refuseEnd = false;
  bool agreeAfterNest = false;
  std::vector<std::string> log;
};

// The main window: logs what arrives; WM_CLOSE asks the host; kQuit posts
// a quit message with code 3; an allowed close quits with code 9.
class HostLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VbaHostTestMain";
    RegisterClass(&wc);
    main = CreateWindowEx(0, "VbaHostTestMain", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetWindowLongPtr(main, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  void TearDown() override {
    host.Close();
    DestroyWindow(main);
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<HostLoop*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProc(hwnd, msg, wParam, lParam);
    return self->Handle(msg, wParam) ? 0 : DefWindowProc(hwnd, msg, wParam, lParam);
  }
  bool Handle(UINT msg, WPARAM wParam) {
    if (msg == kNote) return (runtime.log.push_back("note " + std::to_string(wParam)), true);
    if (msg == kQuit) return (PostQuitMessage(3), true);
    if (msg == WM_ENABLE) {
      runtime.log.push_back(wParam ? "enabled" : "disabled");
      host.OnEnable(wParam != 0);
      return true;
    }
    if (msg == WM_CLOSE) {
      const int answer = host.QueryClose();
      runtime.log.push_back("close at depth " + std::to_string(host.LoopDepth()) + " -> " + std::to_string(answer));
      if (answer) PostQuitMessage(9);
      return true;
    }
    return false;
  }

  void Open() { ASSERT_EQ(host.Open(&runtime, main, "Torva", nullptr, 1033), S_OK); }

  HWND main = nullptr;
  ScriptedRuntime runtime;
  brell_vba::VbaRunState state;
  brell_vba::VbaHost host{state};
};

TEST_F(HostLoop, WithoutARuntimeTheLoopDispatchesEverythingAndKeepsTheQuitCode) {
  for (WPARAM n : {1, 2, 3}) PostMessage(main, kNote, n, 0);
  PostQuitMessage(7);
  int code = -1;
  host.RunMessageLoop(true, nullptr, &code);
  EXPECT_EQ(code, 7);
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"note 1", "note 2", "note 3"}));
  EXPECT_EQ(host.LoopDepth(), 0);
}

TEST_F(HostLoop, AQuitInANestedLoopEndsItAndThenTheProgramsLoop) {
  Open();
  PostMessage(main, kNest, 0, 0);
  PostMessage(main, kQuit, 0, 0);
  int code = -1;
  host.RunMessageLoop(true, nullptr, &code);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"activate", "nested loop", "nested returned"}));
  EXPECT_EQ(host.LoopDepth(), 0);
}

TEST_F(HostLoop, TheComponentManagerEndsASiteLoopWithAZeroResult) {
  Open();
  PostMessage(main, kNest, 0, 0);
  PostMessage(main, kEndNest, 0, 0);
  PostQuitMessage(0);
  host.RunMessageLoop(true, nullptr, nullptr);
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"activate", "nested loop", "nested returned 0"}));
}

// Only the transitions between no dialog and one touch the window, and
// the window's own report of them does not go back to the runtime.
TEST_F(HostLoop, NestedDialogsDisableTheMainWindowOnceUntilTheLastCloses) {
  Open();
  runtime.site->ModalDialogShown();
  runtime.site->ModalDialogShown();
  EXPECT_FALSE(IsWindowEnabled(main));
  runtime.site->ModalDialogClosed();
  EXPECT_FALSE(IsWindowEnabled(main));
  runtime.site->ModalDialogClosed();
  EXPECT_TRUE(IsWindowEnabled(main));
  EXPECT_EQ(host.ModalCount(), 0);
  EnableWindow(main, FALSE);  // the program's own change is reported
  EnableWindow(main, TRUE);
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"activate", "disabled", "enabled", "disabled", "modal", "enabled",
                                                   "modeless"}));
}

// The runtime refuses to end its code while its loop runs and agrees
// once the loop is over.
TEST_F(HostLoop, ARefusedCloseComesBackWhenTheSiteLoopReturnsNotBefore) {
  Open();
  runtime.refuseEnd = true;
  runtime.agreeAfterNest = true;
  PostMessage(main, kNest, 0, 0);
  PostMessage(main, WM_CLOSE, 0, 0);
  PostMessage(main, kNote, 1, 0);
  PostMessage(main, kEndNest, 0, 0);
  PostMessage(main, kNote, 2, 0);
  int code = -1;
  host.RunMessageLoop(true, nullptr, &code);
  EXPECT_EQ(runtime.log, (std::vector<std::string>{"activate", "nested loop", "end code", "close at depth 2 -> 0",
                                                   "note 1", "nested returned 0", "note 2", "end code",
                                                   "close at depth 1 -> 1"}));
  EXPECT_EQ(code, 9);
}

}  // namespace
