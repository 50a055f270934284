#pragma once
// The long-lived parts that the instance registry owns but that other
// subsystems build: the measurement object and the DSP objects
// (measurement modes), the measurement view, the status, title, text,
// soft-key, entry and front-panel key windows (instrument windows and
// widgets), the view tree and the soft-key menu trees, the VBA host and
// its event window, the panel hardware sources of the analog board server
// and the board access, and the automation object model's root object.
//
// Each is reached through the small interface below with exactly the
// operations the registry, the start-up and the main window call (the
// measurement object through instr/MeasFace.h, the DSP objects through
// instr/IDsp.h). The registry makes them through IRegistryParts: the
// program's factory makes the measurement object and the DSP objects of
// the instruments and takes the rest from stand-ins that keep the
// registry's life cycle intact until their subsystems exist: real child
// windows that draw nothing or their text, menu trees that record what was
// asked, a VBA host without a macro runtime that runs the message loop.
// Tests install factories of their own (SetRegistryParts).
//
// Thread: the UI thread (the registry's).
#include <memory>
#include <string>

#include "app/BrellConst.h"
#include "app/BrellEventHost.h"
#include "app/BrellModes.h"
#include "app/StatusLine.h"
#include "com/hresult.h"
#include "win/win.h"

class IAnapciBoard;
class IAnapciDsp;
class IAnapciIF;
class IanaAccess;
class IDispatch;
class IDsp;
class Ibrell_instances;

namespace BrellInstr {
class IMeasurement;
}
namespace EntryMgr {
class INumEntryInfo;
class IStrEntryInfo;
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
};

class ISkeyWnd : public virtual IChildWindow {
 public:
  virtual void SetKeyWidth(int width) = 0;
  virtual void SetFontHeight(int height) = 0;
  virtual void SetFullRedraw() = 0;
  virtual void BindMenu(IMenuTree* tree) = 0;
  virtual IMenuTree* BoundMenu() const = 0;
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
  virtual void SetApplicationObject(int iconId, unsigned maskColour, bool flag) = 0;
  virtual void SetProjectCallback(IVbaProjectCallback* callback) = 0;
  virtual void SetHostCallback(BrellEvent::IVbaEventWnd* window) = 0;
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

// Where the registry gets its parts.
class IRegistryParts {
 public:
  virtual ~IRegistryParts() = default;
  // The measurement object with its instruments, which reach the other
  // parts through the registry.
  virtual std::unique_ptr<BrellInstr::IMeasurement> CreateMeasObject(Ibrell_instances& registry) = 0;
  // Channel counts of the seven modes in type order (inst_type).
  virtual std::unique_ptr<IMeasView> CreateMeasView(const int (&channels)[inst_type_max]) = 0;
  virtual std::unique_ptr<IStatusWindow> CreateStatusWindow() = 0;
  // The title and text (echo) windows by name: "title", "echo".
  virtual std::unique_ptr<IChildWindow> CreateWindowPart(const std::string& name) = 0;
  virtual std::unique_ptr<INumEntryWindow> CreateNumEntryWindow() = 0;
  virtual std::unique_ptr<IStrEntryWindow> CreateStrEntryWindow() = 0;
  // The on-screen front-panel key window with its key event sink.
  virtual std::unique_ptr<IChildWindow> CreateFrontKeyWindow() = 0;
  virtual std::unique_ptr<ISkeyWnd> CreateSkeyWindow() = 0;
  virtual std::unique_ptr<IViewTree> CreateViewTree() = 0;
  virtual std::unique_ptr<IMenuTree> CreateMenuTree(int rootPage) = 0;
  // The DSP object of an id (the base object or a monitor object).
  virtual std::unique_ptr<IDsp> CreateDsp(BrellModes::DspId id) = 0;
  // The process-wide VBA host (not owned by the registry).
  virtual IBrellVba* GetVba() = 0;
  virtual std::unique_ptr<IVbaWindow> CreateVbaWindow() = 0;
  virtual std::unique_ptr<IPanelHardware> CreatePanelHardware() = 0;
  virtual std::unique_ptr<IBoardAccess> CreateBoardAccess() = 0;
  // The automation object model's root (ISCPI), one process-wide object;
  // returned with an added reference.
  virtual IDispatch* GetScpiRootObject() = 0;
};

// The view tree over the view manager (ViewMgr/ViewMgr.h).
std::unique_ptr<IViewTree> MakeViewTree();

// The view tree of the running registry, for the code that reaches the
// views by name (null without a registry). Set by the registry.
IViewTree* ViewTree();
void SetViewTree(IViewTree* tree);

// The factory in use: the installed one, else the program's.
IRegistryParts& RegistryParts();
// The program's parts: the measurement object and the DSP objects of the
// instruments, every other part from the stand-ins.
IRegistryParts& ProgramParts();
// The stand-ins of the parts whose subsystems are not written yet (a
// factory may take some parts from them); they make no measurement object
// and no DSP object (null), which the instruments make.
IRegistryParts& StandInParts();
// Installs a factory (borrowed; null: the stand-ins). Before the registry
// is made.
void SetRegistryParts(IRegistryParts* parts);

}  // namespace BrellParts
