/*
 * Implements the macro runtime as one reference-counted COM object that also acts as its own
 * component manager, project collection, editor, picture store and run host, and registers class
 * factories that create it and the storage object. Projects bracket their runs with BeginRun and
 * EndRun and poll BreakRequested. A break or EndRunningCode sets one shared flag, which also ends
 * the open message boxes and is cleared when the outermost run ends. ShowMessageBox keeps its
 * state on the stack, lists it in boxes_ and waits in the host site's loop or a plain one.
 */
#include "vba/runtime.h"

#include <atomic>
#include <iostream>
#include <utility>
#include <vector>

#include "vba/runtime_internal.h"
#include "vba/storage.h"

namespace compat_vba {
namespace {

constexpr char kBoxClass[] = "TorvaMacroBox";

// An open message box of a running macro.
struct MessageBoxState {
  bool ended = false;
  bool confirmed = false;
};

// Ends the box once and wakes the loop that waits for it.
void EndBox(MessageBoxState& box, bool confirmed) {
  // The first result wins: if OK has ended the box and a break then calls this with false,
  // confirmed stays true.
  if (box.ended) return;
  box.ended = true;
  box.confirmed = confirmed;
  // A null window posts to the calling thread's own queue. GetMessage handles sent messages
  // without returning, so a box ended by one would otherwise leave the loop blocked until some
  // other message came.
  PostMessage(nullptr, WM_NULL, 0, 0);
}

// OK and Return confirm; Cancel, Escape and closing the box cancel.
LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<MessageBoxState*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  // The pointer is null while CreateWindowEx runs and again before DestroyWindow, so messages of
  // those phases take the default path.
  if (box) {
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      EndBox(*box, LOWORD(wParam) == IDOK);
      return 0;
    }
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
      EndBox(*box, wParam == VK_RETURN);
      return 0;
    }
    // Not passing WM_CLOSE on keeps DefWindowProc from destroying the window; ShowMessageBox
    // destroys it after its loop.
    if (msg == WM_CLOSE) {
      EndBox(*box, false);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

class CApcRuntime final : public IApcRuntime,
                          public IApcComponentManager,
                          public IApcProjects,
                          public IApcEditor,
                          public IApcPictures,
                          public IProjectRuntime,
                          public IRunHost {
 public:
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // IUnknown and IApcRuntime give the same pointer, as COM identity requires. The casts matter
    // because each base class has its own address within the object.
    if (iid == IID_IUnknown || iid == IID_IApcRuntime) *out = static_cast<IApcRuntime*>(this);
    else if (iid == IID_IApcComponentManager) *out = static_cast<IApcComponentManager*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // ---- IApcRuntime
  HRESULT put_HWnd(HWND window) override { return (window_ = window, S_OK); }
  HRESULT get_HWnd(HWND* window) override { return window ? (*window = window_, S_OK) : E_POINTER; }
  HRESULT put_HostName(const char16_t* name) override { return (hostName_ = name ? name : u"", S_OK); }
  HRESULT put_ApplicationObject(IDispatch* application) override {
    Replace(application_, application);
    return S_OK;
  }
  HRESULT put_LocaleID(LCID locale) override { return (locale_ = locale, S_OK); }
  HRESULT put_Site(IApcSite* site) override {
    Replace(site_, site);
    return S_OK;
  }
  HRESULT Advise(IApcEvents* sink, DWORD* cookie) override {
    if (!sink || !cookie) return E_POINTER;
    sink->AddRef();
    sinks_.push_back(sink);
    *cookie = static_cast<DWORD>(sinks_.size());
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) override {
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    // The slot is emptied, not erased, so later cookies keep their meaning: after Unadvise(2) of
    // three sinks, cookie 3 still finds index 2, and a second Unadvise(2) reports no connection.
    // It is emptied before Release, so a call back into the runtime no longer finds the sink
    // there.
    std::exchange(sinks_[cookie - 1], nullptr)->Release();
    return S_OK;
  }
  HRESULT get_Version(BSTR* version) override {
    return version ? (*version = compat_com::BstrFromUtf8(kRuntimeVersion), S_OK) : E_POINTER;
  }
  HRESULT get_Editor(IApcEditor** editor) override { return Give(static_cast<IApcEditor*>(this), editor); }
  HRESULT put_Picture(IUnknown* picture) override {
    // The new picture is referenced before the old one is released, so setting the same object
    // again cannot drop its last reference.
    if (picture) picture->AddRef();
    if (IUnknown* old = std::exchange(picture_, picture)) old->Release();
    return S_OK;
  }
  HRESULT put_MaskColor(DWORD mask) override { return (mask_ = mask, S_OK); }
  HRESULT get_Pictures(IApcPictures** pictures) override { return Give(static_cast<IApcPictures*>(this), pictures); }
  // There is no macro dialog without an editor.
  HRESULT CreateMacrosDialog(IApcMacrosDialog** dialog) override {
    if (dialog) *dialog = nullptr;
    return E_NOTIMPL;
  }
  HRESULT BeginHostModal() override { return (++hostModal_, S_OK); }
  // An end without a matching begin is refused, which keeps the count from going below zero.
  HRESULT EndHostModal() override { return hostModal_ > 0 ? (--hostModal_, S_OK) : E_UNEXPECTED; }
  HRESULT EndRunningCode(VARIANT_BOOL* canEnd) override {
    // Without a run there is nothing to end, and a flag set now would stay set and stop the next
    // run, since only EndRun clears it.
    if (runDepth_ > 0) EndRequested();
    if (canEnd) *canEnd = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_Projects(IApcProjects** projects) override { return Give(static_cast<IApcProjects*>(this), projects); }
  HRESULT get_ComponentManager(IApcComponentManager** manager) override {
    return Give(static_cast<IApcComponentManager*>(this), manager);
  }

  // ---- IApcComponentManager: a host loop of a message box goes on until
  // the box has ended (a Break ends it too).
  HRESULT OnActivate() override { return S_OK; }
  HRESULT OnModalState(BOOL) override { return S_OK; }
  HRESULT ContinueLoop(BOOL modal, BOOL* proceed) override {
    if (!proceed) return E_POINTER;
    *proceed = TRUE;
    if (!modal && !boxes_.empty()) {
      // Called for its effect: a pending break ends every open box, so the line below then sees
      // the innermost one ended and stops the host's loop.
      BreakRequested();
      *proceed = boxes_.back()->ended ? FALSE : TRUE;
    }
    return S_OK;
  }
  HRESULT PreTranslate(const MSG*, BOOL* handled) override { return handled ? (*handled = FALSE, S_OK) : E_POINTER; }
  HRESULT DoIdle(LONG, BOOL* more) override { return more ? (*more = FALSE, S_OK) : E_POINTER; }
  HRESULT IdleEnded() override { return S_OK; }

  // ---- IApcProjects
  HRESULT Add(const char16_t* name, IApcProject** project) override {
    // The object passes itself twice, as the owning IApcRuntime and as the IProjectRuntime. The
    // new project's single reference goes to the caller.
    if (!name || !project) return E_POINTER;
    *project = CreateProject(*this, *this, name);
    return S_OK;
  }
  HRESULT Open(IStorage* storage, LONG flags, IApcProject** project) override {
    if (!storage || !project) return E_POINTER;
    *project = nullptr;
    if (flags != 0 && flags != 8) return E_INVALIDARG;
    *project = CreateProject(*this, *this, u"");
    return S_OK;
  }

  // ---- IApcEditor: there is no editor window; its visibility is kept.
  HRESULT put_Visible(VARIANT_BOOL visible) override { return (editorVisible_ = visible, S_OK); }
  HRESULT get_Visible(VARIANT_BOOL* visible) override { return visible ? (*visible = editorVisible_, S_OK) : E_POINTER; }

  // ---- IApcPictures
  HRESULT Register(const char16_t*, IUnknown*, DWORD, LONG) override { return S_OK; }

  // ---- IProjectRuntime
  IDispatch* Application() override { return application_; }
  IRunHost& RunHost() override { return *this; }
  void BeginRun() override {
    if (runDepth_++ == 0) Fire(&IApcEvents::Started);
  }
  void EndRun() override {
    // Runs nest: going from 2 to 1 returns here with the flag still set, so an end request stops
    // the outer run too. Going from 1 to 0 clears it, before Stopped is raised, so that a macro
    // started by a sink does not begin with it set.
    if (--runDepth_ > 0) return;
    endRequested_ = false;
    Fire(&IApcEvents::Stopped);
  }

  // ---- IRunHost
  bool BreakRequested() override {
    // The low bit tells that the key was pressed since the previous query, so a press between two
    // polls still counts. Once seen, the request is kept in endRequested_, because asking again
    // would not report the same press.
    if (!endRequested_ && (GetAsyncKeyState(static_cast<int>(VK_CANCEL)) & 1)) EndRequested();
    return endRequested_;
  }
  bool ShowMessageBox(const std::string& text, const std::string& title, int32_t buttons) override;
  void DoEvents() override;

 private:
  // Private, so that the object can be deleted only through Release.
  ~CApcRuntime() {
    for (IApcEvents* sink : sinks_)
      if (sink) sink->Release();
    Replace<IDispatch>(application_, nullptr);
    Replace<IApcSite>(site_, nullptr);
    put_Picture(nullptr);
  }

  // Takes the new reference before giving up the old one, so storing the same object again is
  // harmless; null just empties the slot.
  template <typename T>
  static void Replace(T*& slot, T* value) {
    if (value) value->AddRef();
    if (T* old = std::exchange(slot, value)) old->Release();
  }
  // Returns one of the object's own interfaces with a reference for the caller. The caller casts
  // self first, so T fixes which base's pointer is stored.
  template <typename T>
  HRESULT Give(T* self, T** out) {
    if (!out) return E_POINTER;
    AddRef();
    *out = self;
    return S_OK;
  }

  void Fire(HRESULT (IApcEvents::*event)()) {
    // Iterating a copy keeps the loop valid when a sink calls Advise, which may reallocate sinks_;
    // a sink added that way first hears the next event.
    const std::vector<IApcEvents*> sinks = sinks_;
    for (IApcEvents* sink : sinks)
      if (sink) (sink->*event)();
  }

  // Running code ends at its next statement; its message boxes close.
  void EndRequested() {
    endRequested_ = true;
    // EndBox only marks and posts, so boxes_ does not change during this loop; each ShowMessageBox
    // removes its own entry as it returns.
    for (MessageBoxState* box : boxes_) EndBox(*box, false);
  }

  bool RunBoxLoop(MessageBoxState& box);

  // Starts at one for the creator, which must release it.
  std::atomic<ULONG> refs_{1};
  HWND window_ = nullptr;
  std::u16string hostName_;
  IDispatch* application_ = nullptr;
  LCID locale_ = 0;
  IApcSite* site_ = nullptr;
  std::vector<IApcEvents*> sinks_;
  IUnknown* picture_ = nullptr;
  DWORD mask_ = 0;
  VARIANT_BOOL editorVisible_ = VARIANT_FALSE;
  int hostModal_ = 0;
  int runDepth_ = 0;
  bool endRequested_ = false;
  // Open boxes, innermost last. The pointers are to locals of active ShowMessageBox calls, so each
  // must be removed before its call returns.
  std::vector<MessageBoxState*> boxes_;
};

// The box is a top-level window in front of the host's window, which the
// host disables while it runs the loop; without a host a plain loop
// waits. A quit message ends the box cancelled and the running code.
bool CApcRuntime::ShowMessageBox(const std::string& text, const std::string& title, int32_t) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &BoxProc;
  wc.lpszClassName = kBoxClass;
  RegisterClass(&wc);  // once per process; later calls find it registered
  std::cerr << title << ": " << text << std::endl;
  MessageBoxState box;
  HWND hwnd = CreateWindowEx(0, kBoxClass, title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0, nullptr,
                             nullptr, nullptr, nullptr);
  if (!hwnd) return false;
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  // Keys go to the box: the focus first, so that whoever sees the box in
  // front also finds it holding the keys.
  SetFocus(hwnd);
  SetForegroundWindow(hwnd);
  boxes_.push_back(&box);
  // EndRequested reaches only boxes already listed, so one opened after the request has to be
  // ended here or it would wait for the user.
  if (endRequested_) EndBox(box, false);
  const bool quit = !RunBoxLoop(box);
  boxes_.pop_back();
  // The box state is a local, so the window lets go of it before DestroyWindow sends its last
  // messages.
  SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
  // The host may have destroyed its window while the loop ran, hence the check.
  if (window_ && IsWindow(window_)) SetForegroundWindow(window_);
  if (quit) {
    EndRequested();
    return false;
  }
  return box.confirmed;
}

// False when a quit message ended the loop before the box.
bool CApcRuntime::RunBoxLoop(MessageBoxState& box) {
  if (site_) {
    // The local pointer and its reference keep the site alive, and the shown and closed calls on
    // the same object, even if put_Site replaces it during the loop.
    IApcSite* site = site_;
    site->AddRef();
    site->ModalDialogShown();
    BOOL result = TRUE;
    site->RunModalLoop(&result);
    site->ModalDialogClosed();
    site->Release();
    // A host loop that returns with the box still open counts as a quit, which makes
    // ShowMessageBox end the running code.
    return box.ended;
  }
  MSG msg;
  // A break seen here has already ended the box as cancelled, so leaving the loop and returning
  // true yields false from ShowMessageBox.
  while (!box.ended && !BreakRequested()) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      // GetMessage has consumed the quit message, so it is posted again with its exit code for the
      // outer loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return true;
}

// What waits in the queue (sent messages included) is dispatched; a quit
// message is left for the program's loop and ends the running code.
void CApcRuntime::DoEvents() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      EndRequested();
      // Returning at once is essential: the next PeekMessage would fetch the quit just posted, and
      // the loop would never finish.
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A class object that makes one kind of object.
class CFactory final : public IClassFactory {
 public:
  explicit CFactory(HRESULT (*make)(REFIID, void**)) : make_(make) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IClassFactory*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is not supported, so any outer object is refused; otherwise the maker does the
    // interface query itself.
    return outer ? CLASS_E_NOAGGREGATION : make_(iid, out);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~CFactory() = default;
  std::atomic<ULONG> refs_{1};
  HRESULT (*make_)(REFIID, void**);
};

}  // namespace

HRESULT CreateRuntime(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  CApcRuntime* runtime = new CApcRuntime;
  const HRESULT hr = runtime->QueryInterface(iid, out);
  // Drops the creator's reference. After a successful query the count goes from 2 to 1 and the
  // caller owns the object; after a failed one it reaches 0 and the object is deleted.
  runtime->Release();
  return hr;
}

HRESULT RegisterRuntimeClasses(DWORD cookies[2]) {
  // The two arrays run in parallel: entry k pairs a class id with its maker, and its registration
  // goes to cookies[k].
  const CLSID* classes[2] = {&CLSID_ApcRuntime, &CLSID_ApcStorage};
  HRESULT (*makers[2])(REFIID, void**) = {&CreateRuntime, &CreateStorageObject};
  for (int k = 0; k < 2; ++k) {
    CFactory* factory = new CFactory(makers[k]);
    const HRESULT hr = CoRegisterClassObject(*classes[k], factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[k]);
    // COM holds its own reference while the class is registered, so this leaves the factory to
    // COM, or deletes it if registration failed.
    factory->Release();
    if (FAILED(hr)) {
      // Undoes the first registration when the second fails, so the caller gets both or neither
      // and has nothing to revoke after an error.
      if (k == 1) CoRevokeClassObject(cookies[0]);
      return hr;
    }
  }
  return S_OK;
}

void RevokeRuntimeClasses(const DWORD cookies[2]) {
  // Expects both cookies from a RegisterRuntimeClasses call that succeeded.
  CoRevokeClassObject(cookies[0]);
  CoRevokeClassObject(cookies[1]);
}

}  // namespace compat_vba
