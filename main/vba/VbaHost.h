#pragma once
// The host side of the macro runtime's integration protocol: the runtime
// object with the site and event sink the host gives it, the program's
// message loop that shares each message and idle moment with the
// runtime's component manager, the enabling and disabling of the main
// window for the runtime's dialogs, and the close that the runtime refused
// and that is delivered again when the loops come back to the program's
// level. Without a runtime (Open failed or never called) the loop is a
// plain message loop and the other operations do nothing.
//
// Thread: the UI thread (the runtime calls the site and the sink on it).
#include <cstdint>

#include "com/oleauto.h"

namespace compat_vba {
class IApcRuntime;
class IApcComponentManager;
class IApcSite;
class IApcEvents;
}  // namespace compat_vba

namespace brell_vba {

// What the host reports to the program: macro code started and stopped.
class IBrellVbaHostCallback {
 public:
  virtual void OnProgramStarted() = 0;
  virtual void OnProgramStopped() = 0;

 protected:
  ~IBrellVbaHostCallback() = default;
};

// The running state of the macro host's owner, which the host's event
// sink keeps: true from code started to code stopped, reported to the
// callback when one is set.
struct VbaRunState {
  bool running = false;
  IBrellVbaHostCallback* hostCallback = nullptr;  // not owned
};

class VbaHost {
 public:
  explicit VbaHost(VbaRunState& state);
  ~VbaHost();
  VbaHost(const VbaHost&) = delete;
  VbaHost& operator=(const VbaHost&) = delete;

  // Takes the runtime (a reference of its own) and hands it, each only
  // when given, the main window, the host name, the application object and
  // the locale; gives it the site, connects the event sink, obtains the
  // component manager and tells it once that the application is active.
  // A failing step closes the host and returns its status.
  HRESULT Open(compat_vba::IApcRuntime* runtime, HWND mainWindow, const char* hostName, IDispatch* application,
               LCID locale);
  // Disconnects the sink and releases the site, component manager,
  // application object, sink and runtime.
  void Close();

  // The message loop. modal: the program's own (outermost) loop. A
  // WM_QUIT ends it; in a nested loop it is posted again for the loop
  // outside, else its code goes to exitCode. stopResult receives 0 when
  // the component manager ends the loop.
  void RunMessageLoop(bool modal, BOOL* stopResult, int* exitCode);

  // The main window's notifications: activation (WA_ACTIVE, WA_CLICKACTIVE)
  // and enabling (reported unless the host itself changes it).
  void OnActivate(WPARAM wParam);
  void OnEnable(bool enabled);
  // 1 when the program may close; 0 when the runtime refuses to end its
  // code, and the close is then delivered again later.
  int QueryClose();

  // The site's requests.
  void IdleOnce();
  void ModalDialogShown();
  void ModalDialogClosed();

  compat_vba::IApcRuntime* Runtime() const { return runtime_; }
  HWND MainWindow() const { return mainWindow_; }
  int LoopDepth() const { return loopDepth_; }
  int ModalCount() const { return modalCount_; }
  VbaRunState& RunState() { return state_; }

 private:
  bool ContinueLoop(bool modal, BOOL* stopResult);
  void Dispatch(const MSG& msg);
  bool IdleSteps();
  void Idle();
  void LeaveLoop(bool modal);

  compat_vba::IApcRuntime* runtime_ = nullptr;
  VbaHost* self_ = this;  // what the site and sink reach back to
  compat_vba::IApcSite* site_ = nullptr;
  compat_vba::IApcEvents* sink_ = nullptr;
  DWORD sinkCookie_ = 0;
  HWND mainWindow_ = nullptr;
  compat_vba::IApcComponentManager* manager_ = nullptr;
  IDispatch* application_ = nullptr;
  HWND closePending_ = nullptr;
  bool enableGuard_ = false;
  int loopDepth_ = 0;
  int modalCount_ = 0;
  int modalBaseDepth_ = 0;
  VbaRunState& state_;
};

}  // namespace brell_vba
