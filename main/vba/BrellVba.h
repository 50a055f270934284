#pragma once
// The program's macro host: the one macro project of the instrument over
// the macro runtime (made by its class id; without it the program runs a
// plain message loop and has no macros), the program's message loop, and
// the operations the registry, the main window, the PROGram and MMEMory
// commands and the macro pages reach through BrellParts::IBrellVba.
//
// A macro runs inside RunMacro, on the UI thread; everything that happens
// while it runs happens in nested dispatches (DoEvents, a message box).
// Stop ends it from such a dispatch.
//
// Thread: the UI thread.
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "base/RegistryParts.h"
#include "vba/VbaHost.h"
#include "vba/VbaProject.h"

namespace brell_vba {

class BrellVba final : public BrellParts::IBrellVba {
 public:
  BrellVba();
  ~BrellVba() override;
  BrellVba(const BrellVba&) = delete;
  BrellVba& operator=(const BrellVba&) = delete;

  // ---- life cycle and the main window
  // Creates the runtime; a failure leaves the host without one.
  HRESULT Init(HWND mainWindow, IDispatch* application) override;
  int RunMessageLoop() override;
  void Close() override;
  void OnActivate(WPARAM wParam) override;
  void OnEnable(WPARAM enabled) override;
  HRESULT QueryClose(bool& yes) override;
  HRESULT GetVersion(std::string& version) override;
  // The program's picture: the runtime's host picture and mask colour,
  // and its picture named "Application". Nothing without a runtime or a
  // bitmap (an owned bitmap is then deleted here).
  void SetApplicationPicture(HBITMAP picture, COLORREF maskColour, bool owned) override;
  void SetProjectCallback(BrellParts::IVbaProjectCallback* callback) override;
  // The window reports the running state when it is the host callback
  // (VbaWnd); another window reports nothing. It carries the runs chosen
  // in the macro dialog.
  void SetHostCallback(BrellEvent::IVbaEventWnd* window) override;
  void BeginModal() override;
  void EndModal() override;
  HRESULT RunMacro(const std::string& module, const std::string& procedure) override;
  // The runtime's editor window shown or hidden, over the editor's area.
  void ShowEditor(bool show) override;
  void SetEditorArea(HWND window) override;
  // The runtime's macro dialog "Macros", modal; the macro chosen with Run
  // is posted to the event window as a run request.
  void ShowMacrosDialog() override;

  // ---- running state
  bool IsRunning() override { return runState_.running; }
  void Stop() override;

  // ---- the project
  std::vector<std::string> ListMacros() override { return project_->ListMacros(); }
  int ResolveMacroName(const std::string& module, const std::string& procedure) override;
  bool IsDirty() override { return project_->IsDirty(); }
  void CloseProject() override { project_->Close(); }
  void NewProject(const std::string& name) override;
  bool LoadProject(std::istream& file) override;
  bool SaveProject(std::ostream& file) override;
  bool ImportFile(const std::wstring& path) override;
  void SetProjectFileName(const std::string& name) override { project_->SetProjectFileName(name); }

  // For tests: the picture's icon and mask colour as given.
  // The runtime, null without one.
  compat_vba::IApcRuntime* Runtime() const { return host_.Runtime(); }

 private:
  // The runtime's save request reaches the registry's callback.
  class ProjectCallback final : public IBrellVbaProjectCallback {
   public:
    HRESULT OnSaveRequested() override;
    BrellParts::IVbaProjectCallback* target = nullptr;
  };

  std::string LoadedProjectName() const;

  VbaRunState runState_;
  VbaHost host_{runState_};
  std::unique_ptr<VbaProject> project_;
  ProjectCallback projectCallback_;
  BrellEvent::IVbaEventWnd* eventWindow_ = nullptr;  // not owned
  HWND editorArea_ = nullptr;
};

}  // namespace brell_vba
