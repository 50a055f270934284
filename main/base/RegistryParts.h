#pragma once
// The long-lived parts that the instance registry owns but that other
// subsystems build: the measurement object and the DSP objects
// (measurement modes), the measurement view, the status, title, text,
// soft-key, entry and front-panel key windows (instrument windows and
// widgets), the view tree and the soft-key menu trees, the VBA host and
// its event window, the panel hardware sources of the analog board server
// and the board access.
//
// Each is reached through the small interface below with exactly the
// operations the registry, the start-up and the main window call (the
// measurement object through base/MeasFace.h, the DSP objects through
// base/IDsp.h). The registry makes them through the factory of
// program/PartsFactory.h.
//
// Thread: the UI thread (the registry's).
#include <memory>
#include <string>

#include "base/BrellConst.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "base/StatusLine.h"
#include "com/hresult.h"
#include "gdi/gdi.h"
#include "win/win.h"

class IAnapciBoard;
class IAnapciDsp;
class IAnapciIF;
class IanaAccess;
class IDispatch;
class IfpkeyEvents;
class IDsp;
class Ibrell_instances;
class ScpiItem;

namespace BrellInstr {
class IInstrument;
class IMeasurement;
}
namespace EntryMgr {
class INumEntryInfo;
class IStrEntryInfo;
}
namespace MenuMgr {
class IMenuMgr;
}

namespace BrellParts {

// A window of the instrument's screen, created as a hidden child of the
// main window (the front-panel key, executor-like and VBA windows too).
class IChildWindow {
 public:
  virtual ~IChildWindow() = default;
  // Null when the window could not be made.
  virtual HWND Create(HWND parent) = 0;
  virtual void Destroy() = 0;
  virtual HWND GetHwnd() const = 0;
};

// The numeric entry window (view "num_entry"). Open binds the description
// with every step applied at once and Enter keeping the entry open; the
// front-panel keys and the knob reach it through Step (mode 0, 1, 2:
// factor 1, 2, 5; count steps) and HasFocus, the instrument windows
// through Refresh. Keys and characters go to the window with the focus.
class INumEntryWindow : public virtual IChildWindow {
 public:
  virtual void Open(EntryMgr::INumEntryInfo* info) = 0;
  virtual void Step(bool up, int mode, int count) = 0;
  virtual bool HasFocus() const = 0;
  virtual void Refresh(bool force) = 0;
};

// The string entry window with its on-screen keyboard (view "str_entry");
// Enter commits and closes it.
class IStrEntryWindow : public virtual IChildWindow {
 public:
  virtual void ShowEntry(EntryMgr::IStrEntryInfo* info) = 0;
  virtual bool HasFocus() const = 0;
};

// The measurement view: the graph windows of every mode.
class IMeasView : public virtual IChildWindow {
 public:
  // The instruments its graph windows show; before Create.
  virtual void SetMeas(BrellInstr::IMeasurement* /*meas*/) {}
  virtual void EnableDisplay(bool on) = 0;
  virtual void SetZoom(double factor) = 0;
  // The instrument its active graph window shows; null while it has no
  // graph window bound.
  virtual BrellInstr::IInstrument* ActiveWindowInstrument() const { return nullptr; }
  // The graphs repaint at the next paint unless the display is off.
  virtual void RefreshGraphs() {}
  // After a set of item: the graphs whose picture it may have changed
  // repaint at the next paint (MeasWnd::RefreshAfterSet).
  virtual void RefreshAfterSet(const ScpiItem& /*item*/) {}
};

// The status window: shows the status line (StatusLine.h).
class IStatusWindow : public virtual IChildWindow {
 public:
  virtual BrellEvent::IStatusWnd& Line() = 0;
};

// A soft-key menu tree (one menu manager on its root page).
class IMenuTree {
 public:
  virtual ~IMenuTree() = default;
  virtual int RootPage() const = 0;
  virtual void Update() = 0;
  virtual void GoRoot() = 0;
  virtual void SetSelected(int key) = 0;
  // The menu manager the soft-key window shows; null while the tree has
  // no pages.
  virtual MenuMgr::IMenuMgr* Manager() { return nullptr; }
  // The root key that shows the page of a menu hard key (key id of the
  // front-panel key table); -1 when the root has no page for it.
  virtual int RootKeyOfHardkey(int /*keyId*/) const { return -1; }
};

class ISkeyWnd : public virtual IChildWindow {
 public:
  virtual void SetKeyWidth(int width) = 0;
  virtual void SetFontHeight(int height) = 0;
  virtual void SetFullRedraw() = 0;
  virtual void BindMenu(IMenuTree* tree) = 0;
  virtual IMenuTree* BoundMenu() const = 0;
  // The bound manager goes to its root and enters root key k, and the
  // window is drawn again; nothing without a bound manager.
  virtual void SelectRootKey(int /*k*/) {}
  // After a change made elsewhere (a remote set): the window is drawn
  // again when what its keys show may differ from its last paint.
  virtual void RedrawIfChanged() {
    if (HWND hwnd = GetHwnd()) InvalidateRect(hwnd, nullptr, FALSE);
  }
  // A layout key may be registered once; a second registration is a
  // broken invariant and false.
  virtual bool RegisterImage(const std::string& key, int bitmapId) = 0;
};

// The named views that lay the windows out in the main window.
class IViewTree {
 public:
  virtual ~IViewTree() = default;
  // parent empty: the root view. side and size as the view manager reads
  // them (0: none). window null: a view without a window of its own.
  virtual void AddView(const std::string& name, const std::string& parent, bool exclusive, int side, int size,
                       HWND window) = 0;
  virtual bool HasView(const std::string& name) const = 0;
  virtual void Show(const std::string& name, bool focus) = 0;
  virtual void Hide(const std::string& name) = 0;
  // The view and every view below it repaint later (Invalidate) or now.
  virtual void Invalidate(const std::string& name) = 0;
  virtual void Update(const std::string& name) = 0;
  virtual void AddFocusView(const std::string& name) = 0;
  virtual void SetDefaultFocus() = 0;
  // A view has the keyboard focus; the focus moves to the next view
  // (false at the end without wrap); the view is shown.
  virtual bool HasFocus() const { return false; }
  virtual bool MoveFocus(bool /*forward*/, bool /*wrap*/) { return false; }
  virtual bool IsShown(const std::string& /*name*/) const { return false; }
  virtual void Resize(int width, int height) = 0;
  virtual void SetZoom(double factor) = 0;
};

// The VBA project's request to save itself.
class IVbaProjectCallback {
 public:
  virtual HRESULT SaveProject() = 0;

 protected:
  ~IVbaProjectCallback() = default;
};

// The VBA host.
class IBrellVba : public BrellEvent::IVbaHost {
 public:
  virtual ~IBrellVba() = default;
  // Takes the main window and the Application object (the host keeps a
  // reference to it while it is open).
  virtual HRESULT Init(HWND mainWindow, IDispatch* application) = 0;
  // The program's message loop; returns on the quit message with its code.
  virtual int RunMessageLoop() = 0;
  virtual void Close() = 0;
  virtual void OnActivate(WPARAM wParam) = 0;
  virtual void OnEnable(WPARAM wParam) = 0;
  virtual HRESULT QueryClose(bool& yes) = 0;
  // E_FAIL without a macro runtime.
  virtual HRESULT GetVersion(std::string& version) = 0;
  // The program's picture for the runtime's name "Application", with its
  // mask colour; with owned, the runtime's picture deletes the bitmap.
  virtual void SetApplicationPicture(HBITMAP picture, COLORREF maskColour, bool owned) = 0;
  virtual void SetProjectCallback(IVbaProjectCallback* callback) = 0;
  virtual void SetHostCallback(BrellEvent::IVbaEventWnd* window) = 0;
  // A modal dialog of the program opens and closes (the runtime holds its
  // own windows meanwhile); nothing without a macro runtime.
  virtual void BeginModal() {}
  virtual void EndModal() {}
  // Runs module.procedure of the loaded project inside the call; E_FAIL
  // without a macro runtime or a project.
  virtual HRESULT RunMacro(const std::string& /*module*/, const std::string& /*procedure*/) { return E_FAIL; }
  // The macro editor shown or hidden; the runtime's macro dialog. Nothing
  // without a macro runtime.
  virtual void ShowEditor(bool /*show*/) {}
  // The window whose place the macro editor takes (the measurement
  // windows' area, beside the soft keys and the panel).
  virtual void SetEditorArea(HWND /*window*/) {}
  virtual void ShowMacrosDialog() {}
};

// The VBA event window.
class IVbaWindow : public virtual IChildWindow, public BrellEvent::IVbaEventWnd {};

// The panel hardware sources of the analog board server: front-panel
// keys, external trigger and power button. Each does nothing without the
// board's objects.
class IPanelHardware {
 public:
  virtual ~IPanelHardware() = default;
  virtual void ConnectKeys() = 0;
  virtual void ReleaseKeys() = 0;
  virtual void ConnectExtTrig(IAnapciDsp* dsp) = 0;
  virtual void ReleaseExtTrig() = 0;
  // Start and stop waiting for the external trigger; E_ACCESSDENIED
  // without the trigger object.
  virtual HRESULT ArmExtTrig() = 0;
  virtual HRESULT DisarmExtTrig() = 0;
  // The edge of the external trigger input that triggers: rising when
  // positive. Kept for the trigger object; nothing without it.
  virtual void SetExtTrigSlope(bool positive) = 0;
  virtual void StartPowerButton() = 0;
  virtual void StopPowerButton() = 0;
  virtual void SetPowerButtonDsp(IAnapciDsp* dsp) = 0;
  // The receiver of the panel's keys, which the on-screen panel feeds;
  // null without a key manager.
  virtual IfpkeyEvents* KeySink() { return nullptr; }
  // SYST:KLOC:KBD: the keys and the knob act only while enabled.
  virtual void EnableKeys(bool /*enable*/) {}
  // A modal dialog of the program is open.
  virtual void SetDialogFlag(bool /*open*/) {}
  // Runs the key test as a modal dialog owned by owner until it is ended;
  // false without a key manager or while a key test is open.
  virtual bool RunKeyTest(HWND /*owner*/) { return false; }
};

// The board access over the analog interface and DSP objects.
class IBoardAccess {
 public:
  virtual ~IBoardAccess() = default;
  // False when either object is missing.
  virtual bool Open(IAnapciIF* analogInterface, IAnapciDsp* dsp) = 0;
  virtual void Initialize() = 0;
  virtual void Close() = 0;
  // What the measurement controller is given; null while not open.
  virtual IanaAccess* Access() = 0;
};

}  // namespace BrellParts
