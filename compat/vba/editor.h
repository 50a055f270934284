#pragma once
// The runtime's own windows: the macro editor, a dialog that stays open
// beside the host's windows (the open projects' modules in a list, the
// chosen module's text in a multi-line edit, Save and Close), and the
// macro dialog, modal over the host's window (the runnable macros of the
// open projects, Run and Close). Their controls' ids are in runtime.h.
//
// The editor's text is the module's: every change of the edit goes into
// the project at once (the project counts as changed and the next run
// compiles it), so a run or a save takes what the editor shows. Save
// asks the project's host to save the project (SaveRequested).
//
// Thread: the UI thread (the runtime's).
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "vba/apc.h"
#include "win/dialog.h"

namespace compat_vba {

class IOpenProject;

// What the windows need of the runtime.
class IEditorHost {
 public:
  // The open projects, in the order they opened.
  virtual std::vector<IOpenProject*> OpenProjects() = 0;
  // The host's window (null: none), which the windows lie over.
  virtual HWND HostWindow() = 0;
  virtual std::string HostName() = 0;
  // The host's site (null: none); its modal count brackets the macro
  // dialog.
  virtual IApcSite* Site() = 0;
  // The editor was shown or hidden (by the host or by its own Close).
  virtual void EditorShown(bool shown) = 0;

 protected:
  ~IEditorHost() = default;
};

class MacroEditor final : private compat_win::ModalDialog {
 public:
  explicit MacroEditor(IEditorHost& host) : host_(host) {}
  ~MacroEditor() override;
  MacroEditor(const MacroEditor&) = delete;
  MacroEditor& operator=(const MacroEditor&) = delete;

  // Made at its first showing, over the left three quarters of the host's
  // window (the host's soft keys stay in sight), and brought to the front.
  void Show(bool show);
  bool Visible() const;
  // The open projects or their modules changed: the list (and the text
  // shown, when its module changed) follows, now or at the next showing.
  void ProjectsChanged();
  // A project closes: the editor lets go of it.
  void ProjectClosed(IOpenProject* project);
  // The editor's keys in the host's loop: Control+S saves. True when msg
  // was one of them.
  bool PreTranslate(const MSG& msg);

 private:
  struct Entry {
    IOpenProject* project = nullptr;
    std::string module;
  };

  void OnCommand(HWND dialog, int id, WORD code, HWND control) override;
  HWND FirstFocus(HWND dialog) override;
  void Make();
  void Build(HWND dialog, int width, int height);
  void Refresh();
  void ShowModule(int index);
  void Commit();
  void Save();
  void SetStatus(const std::string& text);

  IEditorHost& host_;
  HWND window_ = nullptr;
  HWND list_ = nullptr;
  HWND code_ = nullptr;
  HWND save_ = nullptr;
  HWND status_ = nullptr;
  HFONT font_ = nullptr;
  std::vector<Entry> entries_;
  Entry shown_;
  bool loading_ = false;  // the editor itself sets the edit's text
  bool stale_ = true;     // the list waits for the next showing
};

// A new macro dialog (one reference); keepAlive (the runtime) is held
// while it lives.
IApcMacrosDialog* NewMacrosDialog(IEditorHost& host, IUnknown* keepAlive);

}  // namespace compat_vba
