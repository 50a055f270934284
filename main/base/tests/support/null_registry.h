#pragma once
// A registry that has no part: every getter answers null (the hardware
// getters S_OK with null, E_POINTER for a null out pointer), every action
// does nothing; its context is the one published. Tests derive from it and
// answer for the parts they give.
#include "base/ProgramContext.h"
#include "base/brell_instances.h"
#include "com/hresult.h"

namespace apptest {

class NullRegistry : public Ibrell_instances {
 public:
  // No context of its own: the one published (or the default).
  BrellContext::ProgramContext& Context() override { return BrellContext::Current(); }
  HRESULT GetAnaBoard(IAnapciBoard** out) override { return Nothing(out); }
  HRESULT GetAnaDsp(IAnapciDsp** out) override { return Nothing(out); }
  HRESULT GetAnaIF(IAnapciIF** out) override { return Nothing(out); }
  HRESULT GetLcd(IAnapciLcd** out) override { return Nothing(out); }
  HRESULT GetIo24(IAnapciIo24** out) override { return Nothing(out); }
  BrellParts::IBrellVba* GetVba() override { return nullptr; }
  BrellParts::IVbaWindow* GetVbaWnd() override { return nullptr; }
  BrellInstr::IMeasurement* get_meas_instance() override { return nullptr; }
  HWND GetMainHwnd() override { return nullptr; }
  BrellParts::INumEntryWindow* GetNumEntryWnd() override { return nullptr; }
  BrellParts::IStrEntryWindow* GetStrEntryWnd() override { return nullptr; }
  BrellParts::ISkeyWnd* GetSkeyWnd() override { return nullptr; }
  BrellParts::IStatusWindow* GetStatusWnd() override { return nullptr; }
  BrellParts::IChildWindow* GetTitleWnd() override { return nullptr; }
  BrellParts::IChildWindow* GetTextWnd() override { return nullptr; }
  BrellParts::IChildWindow* GetFKeyWnd() override { return nullptr; }
  HWND GetScpiHwnd() override { return nullptr; }
  BrellParts::IPanelHardware* GetFpKeySink() override { return nullptr; }
  BrellParts::IPanelHardware* GetExtTrig() override { return nullptr; }
  CTrigOutput* GetTrigOutput() override { return nullptr; }
  CBeeper* GetBeeper() override { return nullptr; }
  IDsp* GetDsp(BrellModes::DspId) override { return nullptr; }
  BrellParts::IMenuTree* GetSoftkeyTree() override { return nullptr; }
  void SelectSoftkeyTree(const char*) override {}
  void ResetSoftkeyTrees() override {}
  IInstrEvent* GetInstrEvent() override { return nullptr; }
  BrellStringParser* GetStringParser() override { return nullptr; }
  int GetFrontPanelWidth() override { return 350; }
  bool IsSimulation() override { return true; }
  DWORD GetUiThreadId() override { return 0; }
  bool IsExitRequested() override { return false; }
  void RequestExit() override {}

 protected:
  template <class T>
  static HRESULT Nothing(T** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_OK;
  }
};

}  // namespace apptest
