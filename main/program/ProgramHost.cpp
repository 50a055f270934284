#include "program/ProgramHost.h"

#include "ScpiMgr/ScpiEntry.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "base/MeasFace.h"
#include "program/MainWnd.h"
#include "program/PartsFactory.h"
#include "ui/skeymenu/SkeyMenus.h"

namespace BrellProgramHost {

class InstalledHost::Host final : public BrellScpiHost::ICommonHost {
 public:
  Host(Ibrell_instances& registry, MyFrame::MainWnd* mainWnd) : registry_(&registry), main_(mainWnd) {}

  BrellInstr::IMeasurement* GetMeas() override { return registry_->get_meas_instance(); }
  HWND GetMainHwnd() override { return registry_->GetMainHwnd(); }
  void RequestExit() override { registry_->RequestExit(); }
  void RequestRestart() override { registry_->Context().restartRequested = true; }
  CBeeper* GetBeeper() override { return registry_->GetBeeper(); }
  CTrigOutput* GetTrigOutput() override { return registry_->GetTrigOutput(); }
  void SetTriggerSlope(bool positive) override {
    if (BrellParts::IPanelHardware* trigger = registry_->GetExtTrig()) trigger->SetExtTrigSlope(positive);
  }
  IAnapciLcd* GetLcd() override {
    IAnapciLcd* lcd = nullptr;
    return SUCCEEDED(registry_->GetLcd(&lcd)) ? lcd : nullptr;
  }
  void EnableFrontKeys(bool enabled) override {
    if (BrellParts::IPanelHardware* keys = registry_->GetFpKeySink()) keys->EnableKeys(enabled);
  }
  void ShowView(const char* name, bool show) override {
    BrellParts::IViewTree* views = registry_->Context().views;
    if (!views || !views->HasView(name)) return;
    if (show)
      views->Show(name, false);
    else
      views->Hide(name);
  }
  void ShowViewFocused(const char* name) override {
    BrellParts::IViewTree* views = registry_->Context().views;
    if (views && views->HasView(name)) views->Show(name, true);
  }
  void ShowHelpFile() override {
    if (main_) main_->ShowHelpFile();
  }
  void SetDisplayMag(int percent) override {
    if (main_) main_->SetDisplayMag(percent);
  }
  int GetDisplayMag() override { return main_ ? main_->GetDisplayMag() : 100; }
  void SetAutoMag(bool on) override {
    if (main_) main_->SetAutoMag(on);
  }
  bool IsAutoMag() override { return main_ && main_->IsAutoMag(); }
  bool RunKeyTest() override {
    BrellParts::IPanelHardware* keys = registry_->GetFpKeySink();
    return keys && keys->RunKeyTest(registry_->GetMainHwnd());
  }
  void SelectSoftkeyTree(const std::string& instrName) override { registry_->SelectSoftkeyTree(instrName.c_str()); }
  void CloseEntry() override {
    if (ScpiMgr::IEntryCtrl* entries = ScpiEntry::GetEntryCtrl()) entries->CloseEntry();
  }
  void RefreshEntry(bool force) override {
    if (BrellParts::INumEntryWindow* entry = registry_->GetNumEntryWnd()) entry->Refresh(force);
  }
  void ResetLastHardkey() override { SkeyMenu::ResetLastHardkey(registry_->Context()); }
  // The DC source outputs belong to the registry's measurement object.
  void BeginSourceUpdate() override {
    if (BrellInstr::IMeasurement* meas = registry_->get_meas_instance()) meas->BeginSourceUpdate();
  }
  void EndSourceUpdate() override {
    if (BrellInstr::IMeasurement* meas = registry_->get_meas_instance()) meas->EndSourceUpdate();
  }
  void SourceVoltagesOff() override {
    if (BrellInstr::IMeasurement* meas = registry_->get_meas_instance()) meas->SourceVoltagesOff();
  }

 private:
  Ibrell_instances* registry_;
  MyFrame::MainWnd* main_;
};

InstalledHost::InstalledHost(Ibrell_instances& registry, MyFrame::MainWnd* mainWnd)
    : context_(registry.Context()), host_(std::make_unique<Host>(registry, mainWnd)) {
  context_.host = host_.get();
}

// Another host installed since stays.
InstalledHost::~InstalledHost() {
  if (context_.host == host_.get()) context_.host = nullptr;
}

}  // namespace BrellProgramHost
