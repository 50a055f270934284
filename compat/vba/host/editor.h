#pragma once
// The runtime's own windows: the macro editor, a dialog that stays open
// beside the host's windows (the open projects' modules in a list, the
// chosen module's text in a multi-line edit, Save and Close), and the
// macro dialog, modal over the host's window (the runnable macros of the
// open projects, Run and Close). Their controls' ids are in runtime.h.
//
// Every change of the edit goes into the project at once when the project
// compiles with it (the project counts as changed, and a run or a save
// takes what the editor shows). Text that does not compile stays in the
// editor as the module's draft, with its error and line in the status
// line, while the project keeps listing and running the module's last
// text that compiled; the draft goes into the project as soon as an edit
// makes it compile. Save asks the project's host to save the project
// (SaveRequested) and ends the undo step being typed. The edit takes
// changes back by words and lines (Control+Z) and makes them again
// (Control+Y, Control+Shift+Z); each step goes into the project as an
// edit does.
//
// Thread: the UI thread (the runtime's).
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "vba/host/apc.h"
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

  // Made at its first showing, and brought to the front over its area.
  void Show(bool show);
  bool Visible() const;
  // The window whose place the editor takes while that one shows (the
  // host's window for its own work, beside its keys); without one, or
  // while it is hidden, the left three quarters of the host's window.
  void SetArea(HWND area);
  // The area moved or changed its size: a shown editor follows it.
  void FollowArea();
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
  // A module's text in the editor that the project refused, and why.
  struct Draft {
    Entry entry;
    std::string text;  // lines end in "\r\n", as the edit holds them
    std::string reason;  // why: the module and line that do not compile
    std::string error;   // the reason and what runs meanwhile
  };

  void OnCommand(HWND dialog, int id, WORD code, HWND control) override;
  HWND FirstFocus(HWND dialog) override;
  RECT Place() const;
  void Make();
  void Build(HWND dialog);
  void Layout();
  void Refresh();
  void ShowModule(int index);
  void Commit();
  void Save();
  void SetStatus(const std::string& text);
  Draft* DraftOf(const Entry& entry);

  IEditorHost& host_;
  HWND window_ = nullptr;
  HWND label_ = nullptr;
  HWND list_ = nullptr;
  HWND code_ = nullptr;
  HWND save_ = nullptr;
  HWND close_ = nullptr;
  HWND status_ = nullptr;
  HWND area_ = nullptr;
  RECT placed_{};  // where the window was placed last (screen)
  HFONT font_ = nullptr;
  std::vector<Entry> entries_;
  std::vector<Draft> drafts_;
  Entry shown_;
  bool loading_ = false;  // the editor itself sets the edit's text
  bool stale_ = true;     // the list waits for the next showing
};

// A new macro dialog (one reference); keepAlive (the runtime) is held
// while it lives.
IApcMacrosDialog* NewMacrosDialog(IEditorHost& host, IUnknown* keepAlive);

}  // namespace compat_vba
