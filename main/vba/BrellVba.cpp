#include "vba/BrellVba.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <istream>
#include <ostream>

#include "base/IgnoreHresult.h"
#include "base/brell_conf.h"
#include "gdi/picture.h"
#include "stx/assert.h"
#include "stx/string.h"
#include "vba/host/apc.h"

namespace brell_vba {
namespace {

constexpr char kHostName[] = "Torva";
constexpr LCID kEnglishUnitedStates = 1033;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

}  // namespace

BrellVba::BrellVba() : project_(std::make_unique<VbaProject>()) {
  project_->SetProjectCallback(&projectCallback_);
}

BrellVba::~BrellVba() { Close(); }

HRESULT BrellVba::Init(HWND mainWindow, IDispatch* application) {
  compat_vba::IApcRuntime* runtime = nullptr;
  HRESULT hr = CoCreateInstance(compat_vba::CLSID_ApcRuntime, nullptr, CLSCTX_INPROC_SERVER,
                                compat_vba::IID_IApcRuntime, reinterpret_cast<void**>(&runtime));
  if (FAILED(hr) || !runtime) return FAILED(hr) ? hr : E_FAIL;
  hr = host_.Open(runtime, mainWindow, kHostName, application, kEnglishUnitedStates);
  runtime->Release();
  if (FAILED(hr)) return hr;
  // The settings store is open while the registry lives.
  host_.Runtime()->put_MemoryBudget(uint64_t(brell_conf_get_macro_memory_mib()) << 20);
  host_.Runtime()->put_FileWriteBudget(uint64_t(brell_conf_get_macro_file_mib()) << 20);
  host_.Runtime()->put_FileReserve(uint64_t(brell_conf_get_file_reserve_mib()) << 20);
  // The editor object is fetched once, as the runtime makes it on demand.
  compat_vba::IApcEditor* editor = nullptr;
  if (SUCCEEDED(host_.Runtime()->get_Editor(&editor)) && editor) {
    editor->put_Area(editorArea_);
    editor->Release();
  }
  return S_OK;
}

int BrellVba::RunMessageLoop() {
  int exitCode = 0;
  host_.RunMessageLoop(true, nullptr, &exitCode);
  return exitCode;
}

void BrellVba::Close() {
  project_->Close();
  host_.Close();
}

void BrellVba::OnActivate(WPARAM wParam) { host_.OnActivate(wParam); }

void BrellVba::OnEnable(WPARAM enabled) { host_.OnEnable(enabled != 0); }

HRESULT BrellVba::QueryClose(bool& yes) {
  yes = host_.QueryClose() == 1;
  return S_OK;
}

HRESULT BrellVba::GetVersion(std::string& version) {
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  if (!runtime) return E_FAIL;
  compat_com::CBstr text;
  const HRESULT hr = runtime->get_Version(text.Receive());
  if (SUCCEEDED(hr)) version = text.Utf8();
  return hr;
}

void BrellVba::SetApplicationPicture(HBITMAP bitmap, COLORREF maskColour, bool owned) {
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  if (!runtime || !bitmap) {
    if (bitmap && owned) DeleteObject(bitmap);
    return;
  }
  PICTDESC description;
  description.hbitmap = bitmap;
  IPictureDisp* picture = nullptr;
  if (FAILED(OleCreatePictureIndirect(&description, IID_IPictureDisp, owned, reinterpret_cast<void**>(&picture)))) {
    if (owned) DeleteObject(bitmap);
    return;
  }
  runtime->put_Picture(picture);
  runtime->put_MaskColor(maskColour);
  compat_vba::IApcPictures* pictures = nullptr;
  if (SUCCEEDED(runtime->get_Pictures(&pictures)) && pictures) {
    pictures->Register(u"Application", picture, maskColour, 0);
    pictures->Release();
  }
  picture->Release();
}

void BrellVba::SetProjectCallback(BrellParts::IVbaProjectCallback* callback) { projectCallback_.target = callback; }

void BrellVba::SetHostCallback(BrellEvent::IVbaEventWnd* window) {
  runState_.hostCallback = dynamic_cast<IBrellVbaHostCallback*>(window);
  eventWindow_ = window;
}

void BrellVba::BeginModal() {
  if (compat_vba::IApcRuntime* runtime = host_.Runtime()) runtime->BeginHostModal();
}

void BrellVba::EndModal() {
  if (compat_vba::IApcRuntime* runtime = host_.Runtime()) runtime->EndHostModal();
}

// A Break pressed earlier is consumed first (Stop presses one), and code
// that still runs is asked to end before the macro starts.
HRESULT BrellVba::RunMacro(const std::string& module, const std::string& procedure) {
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  if (!runtime || !project_->IsLoaded()) return E_FAIL;
  (void)GetAsyncKeyState(static_cast<int>(VK_CANCEL));
  runtime->EndRunningCode(nullptr);
  return project_->Run(Upper(module), Upper(procedure));
}

void BrellVba::SetEditorArea(HWND window) {
  editorArea_ = window;
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  compat_vba::IApcEditor* editor = nullptr;
  if (!runtime || FAILED(runtime->get_Editor(&editor)) || !editor) return;
  editor->put_Area(window);
  editor->Release();
}

void BrellVba::ShowEditor(bool show) {
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  compat_vba::IApcEditor* editor = nullptr;
  if (!runtime || FAILED(runtime->get_Editor(&editor)) || !editor) return;
  editor->put_Visible(show ? VARIANT_TRUE : VARIANT_FALSE);
  editor->Release();
}

// The macro chosen with Run takes the way every run request takes: posted
// to the event window, which runs it once the dialog's caller returned
// (RunMacro at once without that window).
void BrellVba::ShowMacrosDialog() {
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  compat_vba::IApcMacrosDialog* dialog = nullptr;
  if (!runtime || FAILED(runtime->CreateMacrosDialog(&dialog)) || !dialog) return;
  dialog->put_Title(u"Macros");
  dialog->put_Flags(1);
  compat_com::CBstr chosen;
  const bool run = dialog->Show() == S_OK && SUCCEEDED(dialog->get_Chosen(chosen.Receive()));
  dialog->Release();
  if (!run) return;
  // project.module.procedure; the project is the loaded one.
  const std::string name = chosen.Utf8();
  const size_t first = name.find('.');
  const size_t second = first == std::string::npos ? first : name.find('.', first + 1);
  if (second == std::string::npos) return;
  const std::string module = name.substr(first + 1, second - first - 1);
  const std::string procedure = name.substr(second + 1);
  if (eventWindow_)
    eventWindow_->PostRunMacro(module, procedure, nullptr);
  else
    BrellEvent::IgnoreHresult(RunMacro(module, procedure), BrellEvent::Unchecked::kMacroRun);
}

// Break, then IDCANCEL to the program's own top window (a box or dialog
// the macro holds open), then the runtime ends the code. A runtime that
// cannot name its window is reported and still asked to end the code.
void BrellVba::Stop() {
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  if (!runState_.running || !runtime) return;
  keybd_event(static_cast<BYTE>(VK_CANCEL), 0, 0, 0);
  keybd_event(static_cast<BYTE>(VK_CANCEL), 0, KEYEVENTF_KEYUP, 0);
  const HWND top = GetTopWindow(nullptr);
  HWND root = top;
  while (HWND parent = root ? GetParent(root) : nullptr) root = parent;
  HWND own = nullptr;
  const HRESULT hr = runtime->get_HWnd(&own);
  if (STX_VERIFY_MSG(SUCCEEDED(hr), "SUCCEEDED(hr)") && top && root == own)
    SendMessage(top, WM_COMMAND, IDCANCEL, 0);
  VARIANT_BOOL canEnd = VARIANT_FALSE;
  runtime->EndRunningCode(&canEnd);
}

std::string BrellVba::LoadedProjectName() const {
  compat_com::CBstr name;
  if (compat_vba::IApcProject* project = project_->Project()) project->get_Name(name.Receive());
  return name.Utf8();
}

// The project part is the loaded project's own; letter case is ignored.
int BrellVba::ResolveMacroName(const std::string& module, const std::string& procedure) {
  if (!project_->IsLoaded()) return 0;
  const std::string wanted = Upper(LoadedProjectName() + "." + module + "." + procedure);
  int found = 0;
  for (const std::string& macro : project_->ListMacros())
    if (Upper(macro) == wanted && ++found == 2) return 2;
  return found;
}

void BrellVba::NewProject(const std::string& name) {
  if (compat_vba::IApcRuntime* runtime = host_.Runtime())
    BrellEvent::IgnoreHresult(project_->NewProject(*runtime, name), BrellEvent::Unchecked::kFixedProject);
}

// The file goes into a project of its own, which replaces the loaded one
// only when it was taken whole.
bool BrellVba::LoadProject(std::istream& file) {
  compat_vba::IApcRuntime* runtime = host_.Runtime();
  if (!runtime) return false;
  auto loaded = std::make_unique<VbaProject>();
  if (FAILED(loaded->LoadProject(*runtime, file))) return false;
  project_->Close();
  project_ = std::move(loaded);
  project_->SetProjectCallback(&projectCallback_);
  return true;
}

bool BrellVba::SaveProject(std::ostream& file) { return SUCCEEDED(project_->SaveProject(file)); }

bool BrellVba::ImportFile(const std::wstring& path) {
  return SUCCEEDED(project_->ImportFile(stx::WideToUtf8(path)));
}

HRESULT BrellVba::ProjectCallback::OnSaveRequested() { return target ? target->SaveProject() : S_OK; }

}  // namespace brell_vba
