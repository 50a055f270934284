#include "vba/host/runtime.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "com/connpoint.h"
#include "com/object.h"
#include "vba/host/editor.h"
#include "vba/host/runtime_internal.h"
#include "vba/host/storage.h"
#include "vba/interp/paths.h"
#include "vba/library/files.h"
#include "vba/values/value_memory.h"
#include "win/win.h"

namespace compat_vba {
namespace {

constexpr char kBoxClass[] = "TorvaMacroBox";

// Code that has run this long without yielding (DoEvents, a message box)
// lets the urgent messages sent to its thread run, and again after as
// long.
constexpr int64_t kServeIntervalMs = 20;

// A run whose values took this much more than there was before it gives
// the heap's free pages back to the system when it ends.
constexpr size_t kReturnAfterBytes = size_t{8} << 20;

// Milliseconds of the coarse monotonic clock, which costs a few
// nanoseconds: it is read before every statement.
int64_t CoarseMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// An open message box of a running macro.
struct MessageBoxState {
  bool ended = false;
  bool confirmed = false;
};

// Ends the box once and wakes the loop that waits for it.
void EndBox(MessageBoxState& box, bool confirmed) {
  if (box.ended) return;
  box.ended = true;
  box.confirmed = confirmed;
  PostMessage(nullptr, WM_NULL, 0, 0);
}

// OK and Return confirm; Cancel, Escape and closing the box cancel.
LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<MessageBoxState*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (box) {
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
      EndBox(*box, LOWORD(wParam) == IDOK);
      return 0;
    }
    if (msg == WM_KEYDOWN && (wParam == VK_RETURN || wParam == VK_ESCAPE)) {
      EndBox(*box, wParam == VK_RETURN);
      return 0;
    }
    if (msg == WM_CLOSE) {
      EndBox(*box, false);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Where the application's events go: the event's name and its texts.
class IApplicationEventReceiver {
 public:
  virtual void OnApplicationEvent(DISPID id, const std::vector<std::string>& args) = 0;

 protected:
  ~IApplicationEventReceiver() = default;
};

// The runtime's sink on the application object's default events: every
// call becomes an event with its text arguments, in call order.
class CApplicationSink final : public compat_com::ComObject<IDispatch> {
 public:
  CApplicationSink(IApplicationEventReceiver& receiver, const IID& events) : receiver_(&receiver), events_(events) {}
  HRESULT GetTypeInfoCount(UINT* count) override { return count ? (*count = 0, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (result) VariantInit(result);
    std::vector<std::string> args;
    if (params)
      for (UINT k = params->cArgs; k-- > 0;) {
        const VARIANT& v = params->rgvarg[k];
        args.push_back(v.vt == VT_BSTR && v.bstrVal ? compat_com::Utf8FromBstr(v.bstrVal) : std::string());
      }
    if (receiver_) receiver_->OnApplicationEvent(id, args);
    return S_OK;
  }
  // The runtime is going: later calls do nothing.
  void Detach() { receiver_ = nullptr; }

 protected:
  // The events' interface is the application's, known once it is connected.
  void* QueryMore(REFIID iid) override { return iid == events_ ? static_cast<IDispatch*>(this) : nullptr; }

 private:
  ~CApplicationSink() override = default;
  IApplicationEventReceiver* receiver_;
  IID events_;
};

class CApcRuntime final
    : public compat_com::ComObject<IApcRuntime, IApcComponentManager, IApcProjects, IApcEditor, IApcPictures>,
      public IProjectRuntime,
      public IRunHost,
      public IApplicationEventReceiver,
      public IEditorHost {
 public:
  // ---- IApcRuntime
  HRESULT put_HWnd(HWND window) override { return (window_ = window, S_OK); }
  HRESULT get_HWnd(HWND* window) override { return window ? (*window = window_, S_OK) : E_POINTER; }
  HRESULT put_HostName(const char16_t* name) override { return (hostName_ = name ? name : u"", S_OK); }
  HRESULT put_ApplicationObject(IDispatch* application) override {
    DisconnectApplication();
    Replace(application_, application);
    ConnectApplication();
    return S_OK;
  }
  HRESULT put_LocaleID(LCID locale) override { return (locale_ = locale, S_OK); }
  HRESULT put_Site(IApcSite* site) override {
    Replace(site_, site);
    return S_OK;
  }
  HRESULT Advise(IApcEvents* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }
  HRESULT get_Version(BSTR* version) override {
    return version ? (*version = compat_com::BstrFromUtf8(kRuntimeVersion), S_OK) : E_POINTER;
  }
  HRESULT get_Editor(IApcEditor** editor) override { return Give(static_cast<IApcEditor*>(this), editor); }
  HRESULT put_Picture(IUnknown* picture) override {
    if (picture) picture->AddRef();
    if (IUnknown* old = std::exchange(picture_, picture)) old->Release();
    return S_OK;
  }
  HRESULT put_MaskColor(DWORD mask) override { return (mask_ = mask, S_OK); }
  HRESULT get_Pictures(IApcPictures** pictures) override { return Give(static_cast<IApcPictures*>(this), pictures); }
  HRESULT CreateMacrosDialog(IApcMacrosDialog** dialog) override {
    if (!dialog) return E_POINTER;
    *dialog = NewMacrosDialog(*this, static_cast<IApcRuntime*>(this));
    return S_OK;
  }
  HRESULT BeginHostModal() override { return (++hostModal_, S_OK); }
  HRESULT EndHostModal() override { return hostModal_ > 0 ? (--hostModal_, S_OK) : E_UNEXPECTED; }
  // The code counts as stopped at once (its frames unwind at their next
  // statement), so whoever ended it sees no macro running on return.
  HRESULT EndRunningCode(VARIANT_BOOL* canEnd) override {
    if (runDepth_ > 0) {
      EndRequested();
      ReportStopped();
    }
    if (canEnd) *canEnd = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT put_FastPaths(BOOL fast) override {
    paths_ = fast ? Paths::kFast : Paths::kPlain;
    return S_OK;
  }
  HRESULT get_Projects(IApcProjects** projects) override { return Give(static_cast<IApcProjects*>(this), projects); }
  HRESULT get_ComponentManager(IApcComponentManager** manager) override {
    return Give(static_cast<IApcComponentManager*>(this), manager);
  }
  HRESULT put_FileWriteBudget(uint64_t bytes) override {
    fileBudget_ = bytes;
    return S_OK;
  }
  HRESULT put_FileReserve(uint64_t bytes) override {
    fileReserve_ = bytes;
    return S_OK;
  }
  HRESULT put_MemoryBudget(uint64_t bytes) override {
    memoryBudget_ = static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX));
    ThreadValueMemory().SetBudget(memoryBudget_);
    return S_OK;
  }

  // ---- IApcComponentManager: a host loop of a message box goes on until
  // the box has ended (a Break ends it too).
  HRESULT OnActivate() override { return S_OK; }
  HRESULT OnModalState(BOOL) override { return S_OK; }
  HRESULT ContinueLoop(BOOL modal, BOOL* proceed) override {
    if (!proceed) return E_POINTER;
    *proceed = TRUE;
    if (!modal && !boxes_.empty()) {
      BreakRequested();
      *proceed = boxes_.back()->ended ? FALSE : TRUE;
    }
    return S_OK;
  }
  // The editor's own keys.
  HRESULT PreTranslate(const MSG* msg, BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = msg && editor_.PreTranslate(*msg) ? TRUE : FALSE;
    return S_OK;
  }
  // A shown editor follows its area when the host's windows were laid out
  // again (the host window resized).
  HRESULT DoIdle(LONG, BOOL* more) override {
    if (!more) return E_POINTER;
    editor_.FollowArea();
    *more = FALSE;
    return S_OK;
  }
  HRESULT IdleEnded() override { return S_OK; }

  // ---- IApcProjects
  HRESULT Add(const char16_t* name, IApcProject** project) override {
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

  // ---- IApcEditor: the editor's window shows while it is visible.
  HRESULT put_Visible(VARIANT_BOOL visible) override {
    editor_.Show(visible != VARIANT_FALSE);
    return S_OK;
  }
  HRESULT get_Visible(VARIANT_BOOL* visible) override {
    return visible ? (*visible = editor_.Visible() ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;
  }
  HRESULT put_Area(HWND window) override {
    editor_.SetArea(window);
    return S_OK;
  }

  // ---- IApcPictures: the named pictures, each with its mask colour; a
  // name registered again replaces its picture.
  HRESULT Register(const char16_t* name, IUnknown* picture, DWORD mask, LONG) override {
    if (!name || !picture) return E_POINTER;
    picture->AddRef();
    NamedPicture& slot = pictures_[name];
    if (slot.picture) slot.picture->Release();
    slot = {picture, mask};
    return S_OK;
  }
  HRESULT Item(const char16_t* name, IUnknown** picture, DWORD* mask) override {
    if (!name || !picture || !mask) return E_POINTER;
    const auto found = pictures_.find(name);
    *picture = found == pictures_.end() ? nullptr : found->second.picture;
    *mask = found == pictures_.end() ? 0 : found->second.mask;
    if (!*picture) return S_FALSE;
    (*picture)->AddRef();
    return S_OK;
  }

  // ---- IEditorHost
  std::vector<IOpenProject*> OpenProjects() override { return projects_; }
  HWND HostWindow() override { return window_ && IsWindow(window_) ? window_ : nullptr; }
  std::string HostName() override { return compat_com::Utf8FromUtf16(hostName_); }
  IApcSite* Site() override { return site_; }
  void EditorShown(bool shown) override { Fire(shown ? &IApcEvents::EditorShown : &IApcEvents::EditorHidden); }

  // ---- IProjectRuntime
  void AddOpenProject(IOpenProject* project) override {
    projects_.push_back(project);
    editor_.ProjectsChanged();
  }
  void RemoveOpenProject(IOpenProject* project) override {
    std::erase(projects_, project);
    editor_.ProjectClosed(project);
  }
  void ProjectChanged(IOpenProject*) override { editor_.ProjectsChanged(); }
  IDispatch* Application() override { return application_; }
  IRunHost& RunHost() override { return *this; }
  // A Break pressed while nothing ran (Macro Break at rest) ends nothing:
  // the outermost run starts with the key's latch cleared.
  void BeginRun() override {
    if (runDepth_++ > 0) return;
    (void)GetAsyncKeyState(static_cast<int>(VK_CANCEL));
    BeginValueMemory();
    servedAt_ = CoarseMilliseconds();
    startedReported_ = true;
    Fire(&IApcEvents::Started);
  }
  void EndRun() override {
    if (--runDepth_ > 0) return;
    EndValueMemory();
    endRequested_ = false;
    ReportStopped();
  }

  // ---- IApplicationEventReceiver: Application_<Event> of every open
  // project, synchronously, as the application raises it.
  void OnApplicationEvent(DISPID id, const std::vector<std::string>& args) override {
    if (!eventNames_) return;
    BSTR name = nullptr;
    if (FAILED(eventNames_->GetEventName(id, &name)) || !name) return;
    const std::string procedure = "Application_" + compat_com::Utf8FromBstr(name);
    SysFreeString(name);
    const std::vector<IOpenProject*> projects = projects_;
    for (IOpenProject* project : projects)
      if (std::find(projects_.begin(), projects_.end(), project) != projects_.end())
        project->RunEventHandler(procedure, args);
  }

  // ---- IRunHost
  uint64_t FileWriteBudget() override { return fileBudget_; }
  uint64_t FileReserve() override { return fileReserve_; }
  bool BreakRequested() override {
    if (!endRequested_ && (GetAsyncKeyState(static_cast<int>(VK_CANCEL)) & 1)) EndRequested();
    return endRequested_;
  }
  void ServeSentMessages() override {
    const int64_t now = CoarseMilliseconds();
    if (now - servedAt_ < kServeIntervalMs) return;
    servedAt_ = now;
    compat_win::ServeUrgentSentMessages();
  }
  bool ShowMessageBox(std::string_view text, std::string_view title, int32_t buttons) override;
  // The program's standard error stream, a line at a time.
  void DebugPrint(std::string_view line) override { std::cerr << line << std::endl; }
  void DoEvents() override;
  Paths PathsTaken() override { return paths_; }

 private:
  ~CApcRuntime() override {
    if (runDepth_ > 0) ThreadValueMemory().SetServeHook(nullptr, nullptr);
    DisconnectApplication();
    sinks_.Clear();
    Replace<IDispatch>(application_, nullptr);
    Replace<IApcSite>(site_, nullptr);
    put_Picture(nullptr);
    for (auto& [name, named] : pictures_) named.picture->Release();
  }

  template <typename T>
  static void Replace(T*& slot, T* value) {
    if (value) value->AddRef();
    if (T* old = std::exchange(slot, value)) old->Release();
  }
  template <typename T>
  HRESULT Give(T* self, T** out) {
    if (!out) return E_POINTER;
    AddRef();
    *out = self;
    return S_OK;
  }

  void Fire(HRESULT (IApcEvents::*event)()) { sinks_.Fire(event); }

  // Stopped once per Started.
  void ReportStopped() {
    if (!std::exchange(startedReported_, false)) return;
    Fire(&IApcEvents::Stopped);
  }

  // Running code ends at its next statement; its message boxes close.
  void EndRequested() {
    endRequested_ = true;
    for (MessageBoxState* box : boxes_) EndBox(*box, false);
  }

  // The runs' values are bounded by this runtime's budget; the heap gives
  // back what a run took once it has ended.
  // While it runs, the sent messages are served as large values are made.
  void BeginValueMemory() {
    ValueMemory& memory = ThreadValueMemory();
    memory.SetBudget(memoryBudget_);
    memory.ResetPeak();
    memory.SetServeHook([](void* self) { static_cast<CApcRuntime*>(self)->ServeSentMessages(); }, this);
    usedBeforeRun_ = memory.Used();
  }
  void EndValueMemory() {
    ValueMemory& memory = ThreadValueMemory();
    memory.SetServeHook(nullptr, nullptr);
    if (memory.Peak() - usedBeforeRun_ >= kReturnAfterBytes) ReturnFreedMemory();
  }

  bool RunBoxLoop(MessageBoxState& box);
  void ConnectApplication();
  void DisconnectApplication();

  HWND window_ = nullptr;
  std::u16string hostName_;
  IDispatch* application_ = nullptr;
  LCID locale_ = 0;
  IApcSite* site_ = nullptr;
  SinkList<IApcEvents> sinks_;
  IUnknown* picture_ = nullptr;
  DWORD mask_ = 0;
  struct NamedPicture {
    IUnknown* picture = nullptr;
    DWORD mask = 0;
  };
  std::map<std::u16string, NamedPicture> pictures_;
  int hostModal_ = 0;
  int runDepth_ = 0;
  size_t memoryBudget_ = kDefaultValueBudget;
  uint64_t fileBudget_ = kDefaultFileWriteBudget;
  uint64_t fileReserve_ = 0;
  size_t usedBeforeRun_ = 0;  // by the values when the outermost run began
  bool endRequested_ = false;
  bool startedReported_ = false;
  Paths paths_ = Paths::kFast;  // the fast paths or the plain ones (paths.h)
  // When running code last served the sent messages, or yielded, or began (ms).
  int64_t servedAt_ = 0;
  std::vector<MessageBoxState*> boxes_;
  std::vector<IOpenProject*> projects_;  // the open projects, not owned
  MacroEditor editor_{*this};
  // The connection to the application's events, while there is one.
  IProvideEventNames* eventNames_ = nullptr;
  IConnectionPoint* eventPoint_ = nullptr;
  CApplicationSink* eventSink_ = nullptr;
  DWORD eventCookie_ = 0;
};

// An application object without events (no IProvideEventNames or no
// such connection point) is used without them.
void CApcRuntime::ConnectApplication() {
  if (!application_) return;
  IProvideEventNames* names = nullptr;
  if (FAILED(application_->QueryInterface(IID_IProvideEventNames, reinterpret_cast<void**>(&names))) || !names) return;
  IID events{};
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* point = nullptr;
  if (SUCCEEDED(names->GetDefaultEventIid(&events)) &&
      SUCCEEDED(application_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
      container)
    container->FindConnectionPoint(events, &point);
  if (container) container->Release();
  auto* sink = new CApplicationSink(*this, events);
  if (point && SUCCEEDED(point->Advise(sink, &eventCookie_))) {
    eventNames_ = names;
    eventPoint_ = point;
    eventSink_ = sink;
    return;
  }
  sink->Release();
  if (point) point->Release();
  names->Release();
}

void CApcRuntime::DisconnectApplication() {
  if (eventPoint_) eventPoint_->Unadvise(eventCookie_);
  if (eventSink_) {
    eventSink_->Detach();
    eventSink_->Release();
  }
  if (eventPoint_) eventPoint_->Release();
  if (eventNames_) eventNames_->Release();
  eventNames_ = nullptr;
  eventPoint_ = nullptr;
  eventSink_ = nullptr;
  eventCookie_ = 0;
}

// The box is a top-level window in front of the host's window, which the
// host disables while it runs the loop; without a host a plain loop
// waits. A quit message ends the box cancelled and the running code.
// The title's copy for the window is charged like the macro's values.
bool CApcRuntime::ShowMessageBox(std::string_view text, std::string_view title, int32_t) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &BoxProc;
  wc.lpszClassName = kBoxClass;
  RegisterClass(&wc);  // once per process; later calls find it registered
  MessageBoxState box;
  ChargedBytes titleCopy;
  titleCopy.Add(title.size() + 1);
  std::cerr << title << ": " << text << std::endl;
  const std::string caption(title);
  HWND hwnd = CreateWindowEx(0, kBoxClass, caption.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0, nullptr,
                             nullptr, nullptr, nullptr);
  if (!hwnd) return false;
  SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  // Keys go to the box: the focus first, so that whoever sees the box in
  // front also finds it holding the keys.
  SetFocus(hwnd);
  SetForegroundWindow(hwnd);
  boxes_.push_back(&box);
  if (endRequested_) EndBox(box, false);
  const bool quit = !RunBoxLoop(box);
  servedAt_ = CoarseMilliseconds();
  boxes_.pop_back();
  SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
  DestroyWindow(hwnd);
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
    IApcSite* site = site_;
    site->AddRef();
    site->ModalDialogShown();
    BOOL result = TRUE;
    site->RunModalLoop(&result);
    site->ModalDialogClosed();
    site->Release();
    return box.ended;
  }
  MSG msg;
  while (!box.ended && !BreakRequested()) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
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
  servedAt_ = CoarseMilliseconds();
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      EndRequested();
      return;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// A class object that makes one kind of object.
class CFactory final : public compat_com::ComObject<IClassFactory> {
 public:
  explicit CFactory(HRESULT (*make)(REFIID, void**)) : make_(make) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return outer ? CLASS_E_NOAGGREGATION : make_(iid, out);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~CFactory() override = default;
  HRESULT (*make_)(REFIID, void**);
};

}  // namespace

HRESULT CreateRuntime(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  CApcRuntime* runtime = new CApcRuntime;
  const HRESULT hr = runtime->QueryInterface(iid, out);
  runtime->Release();
  return hr;
}

HRESULT RegisterRuntimeClasses(DWORD cookies[2]) {
  const CLSID* classes[2] = {&CLSID_ApcRuntime, &CLSID_ApcStorage};
  HRESULT (*makers[2])(REFIID, void**) = {&CreateRuntime, &CreateStorageObject};
  for (int k = 0; k < 2; ++k) {
    CFactory* factory = new CFactory(makers[k]);
    const HRESULT hr = CoRegisterClassObject(*classes[k], factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookies[k]);
    factory->Release();
    if (FAILED(hr)) {
      if (k == 1) CoRevokeClassObject(cookies[0]);
      return hr;
    }
  }
  return S_OK;
}

void RevokeRuntimeClasses(const DWORD cookies[2]) {
  CoRevokeClassObject(cookies[0]);
  CoRevokeClassObject(cookies[1]);
}

}  // namespace compat_vba
