#pragma once
// The instance registry: the one object that owns the program's long-lived
// parts and hands them out. Subsystems reach each other through it instead
// of through globals of their own.
//
// The registry's program context publishes it (ProgramContext::registry,
// read through BrellContext::Registry()) once the start-up has seen its
// initialisation return, and clears it again at the start of the orderly
// end; code that may run outside that span (window messages, automation
// members) checks it and then does nothing or answers E_FAIL.
//
// Getters answer plain pointers without a reference, except the five
// hardware getters, which add one (E_POINTER for a null out pointer, S_OK
// with null when the object does not exist).
//
// Thread: the UI thread, except GetScpiHwnd and GetUiThreadId, which are
// fixed between the initialisation and the shutdown and may be read by any
// thread.
#include "com/hresult.h"
#include "win/win.h"

class IAnapciBoard;
class IAnapciDsp;
class IAnapciIF;
class IAnapciLcd;
class IAnapciIo24;
class IInstrEvent;
class CBeeper;
class CTrigOutput;
class BrellStringParser;
class IDsp;

namespace BrellModes {
enum class DspId : int;
}
namespace BrellContext {
struct ProgramContext;
}
namespace BrellInstr {
class IMeasurement;
}
namespace BrellParts {
class IBrellVba;
class IVbaWindow;
class IChildWindow;
class INumEntryWindow;
class IStrEntryWindow;
class IStatusWindow;
class ISkeyWnd;
class IMenuTree;
class IPanelHardware;
}  // namespace BrellParts

class Ibrell_instances {
 public:
  // The program context the registry owns (base/ProgramContext.h): what
  // the parts share beyond the getters below.
  virtual BrellContext::ProgramContext& Context() = 0;
  virtual HRESULT GetAnaBoard(IAnapciBoard** out) = 0;
  virtual HRESULT GetAnaDsp(IAnapciDsp** out) = 0;
  virtual HRESULT GetAnaIF(IAnapciIF** out) = 0;
  virtual HRESULT GetLcd(IAnapciLcd** out) = 0;
  virtual HRESULT GetIo24(IAnapciIo24** out) = 0;
  virtual BrellParts::IBrellVba* GetVba() = 0;
  virtual BrellParts::IVbaWindow* GetVbaWnd() = 0;
  // The measurement object (CMeas): every instrument.
  virtual BrellInstr::IMeasurement* get_meas_instance() = 0;
  virtual HWND GetMainHwnd() = 0;
  // The entry windows (RegistryParts.h); the open entry's keys and knob
  // go to them.
  virtual BrellParts::INumEntryWindow* GetNumEntryWnd() = 0;
  virtual BrellParts::IStrEntryWindow* GetStrEntryWnd() = 0;
  virtual BrellParts::ISkeyWnd* GetSkeyWnd() = 0;
  virtual BrellParts::IStatusWindow* GetStatusWnd() = 0;
  virtual BrellParts::IChildWindow* GetTitleWnd() = 0;
  virtual BrellParts::IChildWindow* GetTextWnd() = 0;
  virtual BrellParts::IChildWindow* GetFKeyWnd() = 0;
  virtual HWND GetScpiHwnd() = 0;
  virtual BrellParts::IPanelHardware* GetFpKeySink() = 0;
  virtual BrellParts::IPanelHardware* GetExtTrig() = 0;
  virtual CTrigOutput* GetTrigOutput() = 0;
  virtual CBeeper* GetBeeper() = 0;
  // The DSP object of an id (the base object or one measurement kind's);
  // null for an id outside the nine.
  virtual IDsp* GetDsp(BrellModes::DspId id) = 0;
  virtual BrellParts::IMenuTree* GetSoftkeyTree() = 0;
  // A mode name, trailing digits ignored ("TR2" is "TR"); another name
  // keeps the current tree. A change redraws the soft-key window fully.
  virtual void SelectSoftkeyTree(const char* name) = 0;
  virtual void ResetSoftkeyTrees() = 0;
  virtual IInstrEvent* GetInstrEvent() = 0;
  // The internal string port (the STRING port's adapter); null before the
  // ports are enabled and after the shutdown began.
  virtual BrellStringParser* GetStringParser() = 0;
  // 350: how much the main window grows with the on-screen front panel.
  virtual int GetFrontPanelWidth() = 0;
  virtual bool IsSimulation() = 0;
  virtual DWORD GetUiThreadId() = 0;
  virtual bool IsExitRequested() = 0;
  // Lets the main window close (the shutdown and restart commands).
  virtual void RequestExit() = 0;
  virtual ~Ibrell_instances() = default;
};
