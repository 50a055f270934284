// The macro editor and the macro dialog of the runtime, built of the
// window code's own dialogs and controls.
#include "vba/host/editor.h"

#include <algorithm>
#include <utility>

#include "com/object.h"
#include "gdi/gdi.h"
#include "vba/front/lexer.h"
#include "vba/host/runtime.h"
#include "vba/host/runtime_internal.h"
#include "win/dialog.h"
#include "win/paint_hooks.h"

namespace compat_vba {
namespace {

// Pixel sizes shared by the macro dialog and the editor. kGap separates controls from each other
// and from the window's edges, so changing it moves both layouts.
constexpr int kGap = 8;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kLabelHeight = 14;
constexpr int kListWidth = 170;
constexpr int kMacrosWidth = 420;
constexpr int kMacrosHeight = 260;

// The module's lines end in "\n", the edit's in "\r\n".
std::string WithCrLf(const std::string& text) {
  std::string out;
  // The reserve leaves room for one added "\r" per 16 characters. Text with shorter lines still
  // works, and the string just grows again.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // A "\n" that already follows a "\r" is left alone, so "a\nb\r\n" becomes "a\r\nb\r\n" and no
    // "\r" is doubled. The test for i == 0 comes first because there is no character before it to
    // look at.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// Drops a "\r" just where a "\n" follows directly. A lone "\r", or one at the very end, is kept:
// "a\r\nb\r" becomes "a\nb\r".
std::string WithoutCr(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] != '\r' || i + 1 >= text.size() || text[i + 1] != '\n') out += text[i];
  return out;
}

// The macro dialog: the macros of the open projects when it is shown.
class CMacrosDialog final : public compat_com::ComObject<IApcMacrosDialog>, private compat_win::ModalDialog {
 public:
  // host_ is a bare reference that counts nothing. The reference taken here on keepAlive is held
  // until the destructor gives it back; with a null keepAlive the caller must make sure that the
  // host outlives the dialog.
  CMacrosDialog(IEditorHost& host, IUnknown* keepAlive) : host_(host), keepAlive_(keepAlive) {
    if (keepAlive_) keepAlive_->AddRef();
  }
  HRESULT put_Title(const char16_t* title) override {
    title_ = compat_com::Utf8FromUtf16(title ? title : u"");
    return S_OK;
  }
  HRESULT put_Flags(LONG flags) override { return (flags_ = flags, S_OK); }
  HRESULT Show() override;
  // Gives a new string each time. Show clears chosen_ at its start, so after a dialog closed
  // without a choice this is empty and not the macro of an earlier Show.
  HRESULT get_Chosen(BSTR* macro) override {
    if (!macro) return E_POINTER;
    *macro = compat_com::BstrFromUtf8(chosen_);
    return S_OK;
  }

 private:
  ~CMacrosDialog() override {
    if (keepAlive_) keepAlive_->Release();
  }
  void OnCommand(HWND dialog, int id, WORD code, HWND control) override {
    // A double click in the list counts as Run. An IDOK without a control came from no button, so
    // its code is not looked at; one from the button must be a click.
    if ((id == kMacrosList && code == LBN_DBLCLK) || (id == IDOK && (!control || code == BN_CLICKED))) Choose(dialog);
    if (id == IDCANCEL) EndDialog(dialog, IDCANCEL);
  }
  HWND FirstFocus(HWND dialog) override { return GetDlgItem(dialog, kMacrosList); }
  void Build(HWND dialog);
  void Choose(HWND dialog) {
    // LB_GETCURSEL gives a negative value when nothing is selected, and the dialog then stays
    // open. The row serves as an index into macros_ because Build adds the rows in that order to a
    // list that does not sort.
    const LRESULT at = SendMessage(GetDlgItem(dialog, kMacrosList), LB_GETCURSEL, 0, 0);
    if (at < 0 || static_cast<size_t>(at) >= macros_.size()) return;
    chosen_ = macros_[static_cast<size_t>(at)];
    EndDialog(dialog, IDOK);
  }

  IEditorHost& host_;
  IUnknown* keepAlive_;
  std::string title_ = "Macros";
  LONG flags_ = 0;
  std::vector<std::string> macros_;
  std::string chosen_;
  // True while Show runs its modal loop. A second Show on the same object from inside that loop is
  // refused, as it would clear macros_ under the open list.
  bool showing_ = false;
};

// Called while the dialog is being created, so Show must have filled macros_ before. The list ends
// at 420 - 16 - 75 = 329, and the buttons run from 337 to 412, which leaves a gap of 8 on both
// sides.
void CMacrosDialog::Build(HWND dialog) {
  const int top = compat_win::kDialogCaptionHeight + kGap;
  const int listRight = kMacrosWidth - 2 * kGap - kButtonWidth;
  compat_win::AddControl(dialog, "STATIC", "Macro name:", SS_LEFT, RECT{kGap, top, listRight, top + kLabelHeight}, -1);
  const int listTop = top + kLabelHeight + 4;
  HWND list = compat_win::AddControl(dialog, "LISTBOX", "", LBS_NOTIFY | WS_TABSTOP,
                                     RECT{kGap, listTop, listRight, kMacrosHeight - kGap}, kMacrosList);
  HWND run = compat_win::AddControl(dialog, "BUTTON", "Run", BS_DEFPUSHBUTTON | WS_TABSTOP,
                                    RECT{listRight + kGap, listTop, kMacrosWidth - kGap, listTop + kButtonHeight}, IDOK);
  const int closeTop = listTop + kButtonHeight + kGap;
  compat_win::AddControl(dialog, "BUTTON", "Close", BS_PUSHBUTTON | WS_TABSTOP,
                         RECT{listRight + kGap, closeTop, kMacrosWidth - kGap, closeTop + kButtonHeight}, IDCANCEL);
  for (const std::string& macro : macros_) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(macro.c_str()));
  SendMessage(list, LB_SETCURSEL, 0, 0);
  // With no macros Run is disabled. An IDOK that arrives some other way does no harm either, since
  // Choose finds no selected row.
  EnableWindow(run, macros_.empty() ? FALSE : TRUE);
}

HRESULT CMacrosDialog::Show() {
  if (showing_) return E_UNEXPECTED;
  macros_.clear();
  chosen_.clear();
  // Collects names and keeps no project pointers, so a project that closes while the dialog is
  // open leaves just a text behind. The host must cope with a chosen macro that no longer exists.
  for (IOpenProject* project : host_.OpenProjects())
    for (const std::string& module : project->ModuleNames())
      for (const std::string& procedure : project->Macros(module))
        macros_.push_back(project->ProjectName() + "." + module + "." + procedure);
  showing_ = true;
  IApcSite* site = host_.Site();
  // The modal loop handles other messages, during which the runtime's site may change. The
  // reference held here makes sure that ModalDialogClosed reaches the same live object that got
  // ModalDialogShown.
  if (site) {
    site->AddRef();
    site->ModalDialogShown();
  }
  const INT_PTR result = compat_win::RunOwnDialog(*this, host_.HostWindow(), title_.c_str(), kMacrosWidth,
                                                  kMacrosHeight, [this](HWND dialog) { Build(dialog); });
  if (site) {
    site->ModalDialogClosed();
    site->Release();
  }
  showing_ = false;
  return result == IDOK && !chosen_.empty() ? S_OK : S_FALSE;
}

}  // namespace

// ---- the editor -------------------------------------------------------------------

MacroEditor::~MacroEditor() {
  // The window goes first because its edit control still uses the font.
  if (window_) DestroyWindow(window_);
  if (font_) DeleteObject(font_);
}

bool MacroEditor::Visible() const { return window_ && IsWindowVisible(window_); }

// Showing what is already shown just brings the window to the front. The host hears of EditorShown
// on a real change, and not when the window could not be made.
void MacroEditor::Show(bool show) {
  if (show == Visible()) {
    if (show) SetForegroundWindow(window_);
    return;
  }
  if (show) {
    // The window is made at the first showing and afterwards merely hidden, so its controls and
    // the drafts last until the editor is destroyed.
    if (!window_) Make();
    if (!window_) return;
    Refresh();
    ShowWindow(window_, SW_SHOW);
    // This has to follow ShowWindow, because FollowArea does nothing for a hidden window. It
    // catches up with moves of the area made while the editor was hidden.
    FollowArea();
    SetForegroundWindow(window_);
    SetFocus(FirstFocus(window_));
  } else {
    // The focus is read before hiding, since hiding the window can itself move the focus and the
    // test below would then fail.
    HWND focus = GetFocus();
    ShowWindow(window_, SW_HIDE);
    // The keys go back to the host's window, not to a hidden edit.
    if (focus && GetAncestor(focus, GA_ROOT) == window_) {
      HWND hostWindow = host_.HostWindow();
      if (hostWindow && IsWindow(hostWindow)) SetForegroundWindow(GetAncestor(hostWindow, GA_ROOT));
      SetFocus(hostWindow && IsWindow(hostWindow) ? hostWindow : nullptr);
    }
  }
  host_.EditorShown(show);
}

// A hidden editor is not rebuilt here; Show refreshes the list before the window appears.
void MacroEditor::ProjectsChanged() {
  stale_ = true;
  if (Visible()) Refresh();
}

// Removes each use of the project's pointer. The entries are nulled, not erased, so that their
// indices still match the list's rows. The project must already be gone from OpenProjects, or the
// refresh of a visible editor would list it again.
void MacroEditor::ProjectClosed(IOpenProject* project) {
  for (Entry& entry : entries_)
    if (entry.project == project) entry.project = nullptr;
  std::erase_if(drafts_, [project](const Draft& draft) { return draft.entry.project == project; });
  if (shown_.project == project) shown_ = Entry{};
  ProjectsChanged();
}

// The pointer returned points into drafts_ and holds until a draft is added or removed.
MacroEditor::Draft* MacroEditor::DraftOf(const Entry& entry) {
  for (Draft& draft : drafts_)
    if (draft.entry.project == entry.project && SameName(draft.entry.module, entry.module)) return &draft;
  return nullptr;
}

bool MacroEditor::PreTranslate(const MSG& msg) {
  // GetKeyState is negative while the key is down, so a value of 0 or more means that Ctrl is up.
  if (msg.message != WM_KEYDOWN || msg.wParam != 'S' || GetKeyState(static_cast<int>(VK_CONTROL)) >= 0) return false;
  // Ctrl+S counts just for a window inside the editor; elsewhere the key is left to the host.
  if (!Visible() || !msg.hwnd || GetAncestor(msg.hwnd, GA_ROOT) != window_) return false;
  Save();
  return true;
}

// Each change of the code goes to the project at once through Commit, so there is no unsent text
// when another module is selected. Closing merely hides the window and keeps the drafts.
void MacroEditor::OnCommand(HWND, int id, WORD code, HWND control) {
  if (id == kEditorModules && code == LBN_SELCHANGE)
    ShowModule(static_cast<int>(SendMessage(list_, LB_GETCURSEL, 0, 0)));
  else if (id == kEditorCode && code == EN_CHANGE)
    Commit();
  else if (id == kEditorSave && control && code == BN_CLICKED)
    Save();
  else if (id == IDCANCEL && (!control || code == BN_CLICKED))
    Show(false);
}

// Without a project the code edit is disabled and could not take the keys, so the list gets them.
HWND MacroEditor::FirstFocus(HWND) { return shown_.project ? code_ : list_; }

// The area window's place while it shows on the screen; else the left
// three quarters of the host's window (or of the screen), inside a gap.
RECT MacroEditor::Place() const {
  RECT place{};
  if (area_ && IsWindow(area_) && IsWindowVisible(area_) && GetWindowRect(area_, &place) && !IsRectEmpty(&place))
    return place;
  RECT over{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (HWND hostWindow = host_.HostWindow(); hostWindow && IsWindow(hostWindow))
    GetWindowRect(GetAncestor(hostWindow, GA_ROOT), &over);
  // For a host window of 1200 by 800 at the origin, the width is 900 - 16 = 884 and the height
  // 784, giving the rectangle 8, 8, 892, 792. The lower bound of 1 keeps a tiny window from
  // yielding a negative size.
  const int width = std::max(1, static_cast<int>(over.right - over.left) * 3 / 4 - 2 * kGap);
  const int height = std::max(1, static_cast<int>(over.bottom - over.top) - 2 * kGap);
  return RECT{over.left + kGap, over.top + kGap, over.left + kGap + width, over.top + kGap + height};
}

void MacroEditor::Make() {
  // The font must exist before the window, because Build hands it to the edit. If creating the
  // window fails, the next attempt uses the same font.
  if (!font_) font_ = CreateFont(14, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Lucida Console");
  const std::string caption = host_.HostName() + kEditorCaption;
  placed_ = Place();
  window_ = compat_win::CreateOwnDialog(*this, caption.c_str(), placed_, [&](HWND dialog) { Build(dialog); });
  // Layout reads window_, which is set once CreateOwnDialog has returned, so it cannot run from
  // Build.
  if (window_) Layout();
}

void MacroEditor::Build(HWND dialog) {
  // The controls start with empty rectangles; Layout gives them their places.
  const RECT none{};
  label_ = compat_win::AddControl(dialog, "STATIC", "Modules", SS_LEFT, none, -1);
  list_ = compat_win::AddControl(dialog, "LISTBOX", "", LBS_NOTIFY | WS_TABSTOP, none, kEditorModules);
  code_ = compat_win::AddControl(
      dialog, "EDIT", "", ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
      none, kEditorCode);
  SendMessage(code_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
  status_ = compat_win::AddControl(dialog, "STATIC", "", SS_LEFT, none, kEditorStatus);
  save_ = compat_win::AddControl(dialog, "BUTTON", "Save", BS_PUSHBUTTON | WS_TABSTOP, none, kEditorSave);
  close_ = compat_win::AddControl(dialog, "BUTTON", "Close", BS_PUSHBUTTON | WS_TABSTOP, none, IDCANCEL);
}

// The controls over the window's size: the module list at the left (a
// third of a narrow window), the text beside it, the status line and the
// two buttons along the bottom.
void MacroEditor::Layout() {
  RECT rc{};
  GetClientRect(window_, &rc);
  const int width = rc.right, height = rc.bottom;
  const int top = compat_win::kDialogCaptionHeight + kGap;
  const int bottom = std::max(top, height - kGap - kButtonHeight - kGap);
  // A window 600 wide gets the full 170, as 600 / 3 - 8 = 192 is more; one 300 wide gets 100 - 8 =
  // 92.
  const int listWidth = std::min(kListWidth, std::max(0, width / 3 - kGap));
  const auto place = [](HWND control, int l, int t, int r, int b) {
    MoveWindow(control, l, t, std::max(0, r - l), std::max(0, b - t), TRUE);
  };
  place(label_, kGap, top, kGap + listWidth, top + kLabelHeight);
  place(list_, kGap, top + kLabelHeight + 4, kGap + listWidth, bottom);
  place(code_, 2 * kGap + listWidth, top, width - kGap, bottom);
  const int buttonTop = height - kGap - kButtonHeight;
  place(status_, kGap, buttonTop + 4, width - 3 * kGap - 2 * kButtonWidth, height - kGap);
  const int saveLeft = width - 2 * kGap - 2 * kButtonWidth;
  place(save_, saveLeft, buttonTop, saveLeft + kButtonWidth, buttonTop + kButtonHeight);
  place(close_, width - kGap - kButtonWidth, buttonTop, width - kGap, buttonTop + kButtonHeight);
}

void MacroEditor::SetArea(HWND area) {
  area_ = area;
  FollowArea();
}

void MacroEditor::FollowArea() {
  if (!Visible()) return;
  const RECT place = Place();
  // Compares with the place last set, not with where the window is now. An editor moved by other
  // means therefore stays put until the area's place changes.
  if (EqualRect(&place, &placed_)) return;
  placed_ = place;
  MoveWindow(window_, place.left, place.top, place.right - place.left, place.bottom - place.top, TRUE);
  Layout();
}

// The list of every open project's modules; the module shown stays when
// it is still there, else the first one is shown.
void MacroEditor::Refresh() {
  stale_ = false;
  entries_.clear();
  SendMessage(list_, LB_RESETCONTENT, 0, 0);
  int keep = -1;
  for (IOpenProject* project : host_.OpenProjects())
    for (const std::string& module : project->ModuleNames()) {
      // The size of entries_ before the push is the row this module is about to get, since rows
      // and entries grow together.
      if (project == shown_.project && SameName(module, shown_.module)) keep = static_cast<int>(entries_.size());
      entries_.push_back({project, module});
      const std::string label = project->ProjectName() + "." + module;
      SendMessage(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    }
  if (keep < 0 && !entries_.empty()) keep = 0;
  // A keep of -1 clears the selection. LB_SETCURSEL sends no LBN_SELCHANGE, so the module has to
  // be shown by the call that follows. That call loads the text anew even for the same module,
  // which puts the caret at the start and empties the undo history.
  SendMessage(list_, LB_SETCURSEL, static_cast<WPARAM>(keep), 0);
  ShowModule(keep);
}

void MacroEditor::ShowModule(int index) {
  // Setting the edit's text raises EN_CHANGE, which leads to Commit. The flag stops Commit from
  // writing a text just loaded back to the project as if it had been typed.
  loading_ = true;
  if (index < 0 || static_cast<size_t>(index) >= entries_.size() || !entries_[static_cast<size_t>(index)].project) {
    shown_ = Entry{};
    SetWindowText(code_, "");
  } else {
    shown_ = entries_[static_cast<size_t>(index)];
    // A draft takes precedence over the project's text, so refused typing is still there when the
    // user returns to the module. It is stored with the edit's "\r\n" and needs no conversion.
    const Draft* draft = DraftOf(shown_);
    std::string text;
    if (draft)
      text = draft->text;
    else if (shown_.project->ModuleText(shown_.module, text))
      text = WithCrLf(text);
    SetWindowText(code_, text.c_str());
    // The edit's "\r\n" take more than the module's "\n": a text the
    // edit holds always fits the module.
    SendMessage(code_, EM_LIMITTEXT, std::max<size_t>(1, shown_.project->ModuleRoom(shown_.module)), 0);
    // Emptying the undo buffer keeps an undo from bringing back the text of the module shown
    // before.
    SendMessage(code_, EM_SETSEL, 0, 0);
    SendMessage(code_, EM_SETMODIFY, FALSE, 0);
    SendMessage(code_, EM_EMPTYUNDOBUFFER, 0, 0);
  }
  EnableWindow(code_, shown_.project ? TRUE : FALSE);
  EnableWindow(save_, shown_.project ? TRUE : FALSE);
  const Draft* draft = shown_.project ? DraftOf(shown_) : nullptr;
  SetStatus(draft                ? draft->error
            : shown_.project ? shown_.project->ProjectName() + "." + shown_.module
                             : "No module");
  loading_ = false;
}

// Text the project refuses stays as the module's draft; the first edit
// that the project takes ends the draft.
void MacroEditor::Commit() {
  if (loading_ || !shown_.project) return;
  const std::string text = compat_win::WindowText(code_);
  std::string failure;
  const HRESULT hr = shown_.project->SetModuleText(shown_.module, WithoutCr(text), failure);
  Draft* draft = DraftOf(shown_);
  if (SUCCEEDED(hr)) {
    // The draft is found by its address in drafts_. The pointer is stale after this and must not
    // be used again.
    if (draft) std::erase_if(drafts_, [draft](const Draft& each) { return &each == draft; });
    SetStatus(shown_.project->ProjectName() + "." + shown_.module + " (changed)");
    return;
  }
  // The size limit outranks the project's own message. With a failure of "Syntax error", reason is
  // that text and error is "Syntax error; runs its last text that compiled"; without a failure
  // text both are the same.
  const std::string reason = hr == STG_E_DOCFILETOOLARGE ? "The module cannot hold more text"
                             : failure.empty()           ? "The module cannot be changed"
                                                         : failure;
  const std::string error = failure.empty() ? reason : reason + "; runs its last text that compiled";
  if (draft) {
    draft->text = text;
    draft->reason = reason;
    draft->error = error;
  } else {
    drafts_.push_back({shown_, text, reason, error});
  }
  SetStatus(error);
}

// A save while modules do not compile still says why one does not (the
// shown module's, else the project's first): the save does not make the
// module's text compile. A save ends the undo step being typed: what was
// typed before it is taken back apart from what comes after.
void MacroEditor::Save() {
  if (!shown_.project) return;
  SendMessage(code_, EM_STOPGROUPTYPING, 0, 0);
  IOpenProject* project = shown_.project;
  const std::string name = project->ProjectName();
  const Draft* draft = DraftOf(shown_);
  // drafts_ holds the modules of all open projects, so the search is limited to the project being
  // saved.
  if (!draft) {
    const auto first = std::find_if(drafts_.begin(), drafts_.end(),
                                    [project](const Draft& each) { return each.entry.project == project; });
    if (first != drafts_.end()) draft = &*first;
  }
  // A failed save is reported ahead of any draft. The draft's reason is used here and not its
  // error, because this message has its own ending about the last text that compiles.
  if (FAILED(project->RequestSave()))
    SetStatus(name + " not saved");
  else if (draft)
    SetStatus(draft->reason + "; " + name + " saved with the last text of each module that compiles");
  else
    SetStatus(name + " saved");
}

void MacroEditor::SetStatus(const std::string& text) {
  // Commit sets the status on each change of the text, so an unchanged status is not written
  // again. Before Build has made the control there is nothing to write to.
  if (status_ && compat_win::WindowText(status_) != text) SetWindowText(status_, text.c_str());
}

// The dialog takes its own reference on keepAlive; the caller still owns the one it came with.
IApcMacrosDialog* NewMacrosDialog(IEditorHost& host, IUnknown* keepAlive) {
  return new CMacrosDialog(host, keepAlive);
}

}  // namespace compat_vba
