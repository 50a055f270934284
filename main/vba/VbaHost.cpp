/*
 * Couples the program's window and message loop to a macro runtime. Open gives the runtime a site
 * and an event sink and gets its component manager; after that the loop asks the manager before
 * each turn whether to go on, and offers it messages and idle time. The runtime calls back through
 * the site, which forwards to the host, and through the sink, which writes the run state shared
 * with the owner. Loop depth and the pending close tie QueryClose to the loops: a refused close
 * waits until they are back at the program's level.
 */
#include "vba/VbaHost.h"

#include <utility>

#include "com/object.h"
#include "vba/host/apc.h"

namespace brell_vba {
namespace {

using compat_vba::IApcEvents;
using compat_vba::IApcSite;

// The slot is emptied before Release runs, so a call that comes back in during the release finds
// null and cannot release twice.
template <typename T>
void ReleaseSlot(T*& slot) {
  if (T* p = std::exchange(slot, nullptr)) p->Release();
}

// The site: the runtime's requests for the host's services.
class CSite final : public compat_com::ComObject<IApcSite> {
 public:
  explicit CSite(VbaHost& host) : host_(host) {}
  HRESULT GetOwnerWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT Idle() override {
    host_.IdleOnce();
    return S_OK;
  }
  HRESULT ModalDialogShown() override {
    host_.ModalDialogShown();
    return S_OK;
  }
  HRESULT ModalDialogClosed() override {
    host_.ModalDialogClosed();
    return S_OK;
  }
  HRESULT ProjectChanged() override { return S_OK; }
  // Runs as a non-modal loop one level deeper, so it leaves the program's base depth alone; result
  // is written only when the component manager ends the loop.
  HRESULT RunModalLoop(BOOL* result) override {
    host_.RunMessageLoop(false, result, nullptr);
    return S_OK;
  }
  HRESULT Terminating() override { return S_OK; }

 private:
  ~CSite() override = default;
  VbaHost& host_;
};

// The host event sink: code started and stopped set the running state
// and tell the callback; the other events change nothing.
class CHostEvents final : public compat_com::ComObject<IApcEvents, compat_vba::ISupportErrorInfo> {
 public:
  explicit CHostEvents(VbaRunState& state) : state_(state) {}
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override {
    return iid == compat_vba::IID_IApcEvents ? S_OK : S_FALSE;
  }
  // The state changes before the callback is told, so a callback that asks for the running state
  // gets the new value.
  HRESULT Started() override {
    state_.running = true;
    if (state_.hostCallback) state_.hostCallback->OnProgramStarted();
    return S_OK;
  }
  HRESULT Stopped() override {
    state_.running = false;
    if (state_.hostCallback) state_.hostCallback->OnProgramStopped();
    return S_OK;
  }
  HRESULT Paused() override { return S_OK; }
  HRESULT Resumed() override { return S_OK; }
  HRESULT Reset() override { return S_OK; }
  HRESULT EditorShown() override { return S_OK; }
  HRESULT EditorHidden() override { return S_OK; }
  // The value comes back as it went in, as -1 or 0.
  HRESULT BeforeRun(VARIANT_BOOL* proceed) override { return Unchanged(proceed); }
  HRESULT BeforeReset(VARIANT_BOOL* proceed) override { return Unchanged(proceed); }
  HRESULT QueryHelp(VARIANT_BOOL* handled) override {
    if (handled) *handled = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT ProjectOpened() override { return S_OK; }
  HRESULT ProjectClosed() override { return S_OK; }
  HRESULT Idle() override { return S_OK; }

 private:
  ~CHostEvents() override = default;
  // An incoming 1 leaves as VARIANT_TRUE, which is -1; a null pointer is left alone.
  static HRESULT Unchanged(VARIANT_BOOL* value) {
    if (value) *value = *value ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  VbaRunState& state_;
};

}  // namespace

VbaHost::VbaHost(VbaRunState& state) : state_(state) {}

VbaHost::~VbaHost() { Close(); }

// Members are filled as the steps succeed, so the Close after a failure takes back just what was
// reached. The Close at the start lets an open host be opened anew.
HRESULT VbaHost::Open(compat_vba::IApcRuntime* runtime, HWND mainWindow, const char* hostName, IDispatch* application,
                      LCID locale) {
  Close();
  if (!runtime) return E_POINTER;
  runtime_ = runtime;
  runtime_->AddRef();
  mainWindow_ = mainWindow;
  if ((application_ = application)) application_->AddRef();
  HRESULT hr = S_OK;
  if (mainWindow) hr = runtime_->put_HWnd(mainWindow);
  if (SUCCEEDED(hr) && hostName) hr = runtime_->put_HostName(compat_com::Utf16FromUtf8(hostName).c_str());
  if (SUCCEEDED(hr) && application) hr = runtime_->put_ApplicationObject(application);
  if (SUCCEEDED(hr) && locale) hr = runtime_->put_LocaleID(locale);
  if (SUCCEEDED(hr)) {
    site_ = new CSite(*self_);
    hr = runtime_->put_Site(site_);
  }
  if (SUCCEEDED(hr)) {
    sink_ = new CHostEvents(state_);
    hr = runtime_->Advise(sink_, &sinkCookie_);
  }
  if (SUCCEEDED(hr)) hr = runtime_->get_ComponentManager(&manager_);
  if (SUCCEEDED(hr)) hr = manager_->OnActivate();
  if (FAILED(hr)) Close();
  return hr;
}

// The runtime is told to let go of the sink and the site before the host drops its own references,
// and it is released last because those calls need it. Emptied slots and a zeroed cookie make a
// second Close harmless.
void VbaHost::Close() {
  if (runtime_ && sinkCookie_) runtime_->Unadvise(std::exchange(sinkCookie_, 0));
  if (runtime_ && site_) runtime_->put_Site(nullptr);
  ReleaseSlot(site_);
  ReleaseSlot(manager_);
  ReleaseSlot(application_);
  ReleaseSlot(sink_);
  ReleaseSlot(runtime_);
}

void VbaHost::RunMessageLoop(bool modal, BOOL* stopResult, int* exitCode) {
  ++loopDepth_;
  // The outermost modal loop marks the program's level: with the main loop at depth 1 the base
  // stays 1 while nested loops count on to 2 and 3.
  if (modal && modalBaseDepth_ == 0) modalBaseDepth_ = loopDepth_;
  MSG msg;
  while (ContinueLoop(modal, stopResult)) {
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        if (loopDepth_ > 1) PostQuitMessage(static_cast<int>(msg.wParam));
        else if (exitCode) *exitCode = static_cast<int>(msg.wParam);
        break;
      }
      Dispatch(msg);
    } else {
      Idle();
    }
  }
  LeaveLoop(modal);
}

// The component manager's continue query (its answer preset to true).
bool VbaHost::ContinueLoop(bool modal, BOOL* stopResult) {
  if (!manager_) return true;
  BOOL proceed = TRUE;
  manager_->ContinueLoop(modal ? TRUE : FALSE, &proceed);
  if (proceed) return true;
  if (stopResult) *stopResult = 0;
  return false;
}

void VbaHost::Dispatch(const MSG& msg) {
  if (manager_) {
    BOOL handled = FALSE;
    manager_->PreTranslate(&msg, &handled);
    if (handled) return;
  }
  TranslateMessage(&msg);
  DispatchMessage(&msg);
}

// Idle steps of kinds 1, 4 and 2 while the runtime wants no more work;
// true when it wants more.
bool VbaHost::IdleSteps() {
  if (!manager_) return false;
  for (LONG kind : {1, 4, 2}) {
    BOOL more = FALSE;
    manager_->DoIdle(kind, &more);
    if (more) return true;
  }
  manager_->IdleEnded();
  return false;
}

// With nothing queued after the idle steps, wait for the next message.
void VbaHost::Idle() {
  if (IdleSteps()) return;
  MSG probe;
  // WaitMessage does not wake for messages already in the queue when it was last checked, so it is
  // called only when the probe finds none.
  if (!PeekMessage(&probe, nullptr, 0, 0, PM_NOREMOVE)) WaitMessage();
}

void VbaHost::LeaveLoop(bool modal) {
  if (modal && loopDepth_ == modalBaseDepth_) modalBaseDepth_ = 0;
  --loopDepth_;
  // Leaving depth 2 gives 1, which equals a base of 1, and the pending close is posted; leaving
  // depth 3 gives 2 and it stays pending. The exchange clears it, so it is posted once.
  if (loopDepth_ == modalBaseDepth_ && closePending_) PostMessage(std::exchange(closePending_, nullptr), WM_CLOSE, 0, 0);
}

void VbaHost::IdleOnce() { IdleSteps(); }

void VbaHost::ModalDialogShown() {
  // Dialogs may overlap: the first disables the main window, a second raises the count to 2 and
  // changes nothing, and the window is enabled again when the count is back at 0.
  if (++modalCount_ != 1) return;
  enableGuard_ = true;
  // EnableWindow sends WM_ENABLE before it returns, so the guard is set around it to keep OnEnable
  // from reporting the host's own change to the manager.
  EnableWindow(mainWindow_, FALSE);
  enableGuard_ = false;
}

void VbaHost::ModalDialogClosed() {
  if (modalCount_ == 0 || --modalCount_ != 0) return;
  enableGuard_ = true;
  EnableWindow(mainWindow_, TRUE);
  enableGuard_ = false;
}

void VbaHost::OnActivate(WPARAM wParam) {
  // The low word is 0 for WA_INACTIVE, so losing activation is not passed on.
  if (manager_ && LOWORD(wParam) != 0) manager_->OnActivate();
}

void VbaHost::OnEnable(bool enabled) {
  if (manager_ && !enableGuard_) manager_->OnModalState(enabled ? FALSE : TRUE);
}

int VbaHost::QueryClose() {
  if (!runtime_) return 1;
  VARIANT_BOOL canEnd = VARIANT_TRUE;
  const HRESULT hr = runtime_->EndRunningCode(&canEnd);
  // A failed call counts as a refusal, even though canEnd was preset to true.
  const int answer = SUCCEEDED(hr) && canEnd ? 1 : 0;
  if (answer == 0 && !closePending_) closePending_ = mainWindow_;
  return answer;
}

}  // namespace brell_vba
