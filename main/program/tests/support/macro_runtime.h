#pragma once
// What the registry tests of the macro host share: the runtime's classes
// registered as the program's module registers them, a new project that
// holds one module, a project file written with the modules a test gives,
// and a step run from inside the next dispatch of the thread's queue (a
// running macro's DoEvents), as a window message would be.
//
// Thread: the test's thread, which is the registry's UI thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/RegistryParts.h"
#include "com/registrar.h"
#include "program/ServerRegistration.h"
#include "support/registry_fixture.h"
#include "vba/host/apc.h"
#include "vba/host/runtime.h"
#include "vba/host/storage.h"
#include "win/win.h"

namespace apptest {

class RuntimeClasses {
 public:
  RuntimeClasses() {
    ok = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) &&
         compat_vba::RegisterRuntimeClasses(cookies) == S_OK;
  }
  ~RuntimeClasses() {
    compat_vba::RevokeRuntimeClasses(cookies);
    CoUninitialize();
  }
  RuntimeClasses(const RuntimeClasses&) = delete;
  RuntimeClasses& operator=(const RuntimeClasses&) = delete;
  bool ok = false;
  DWORD cookies[2] = {};
};

// Registers the type library in the fixture's home and gives vba the
// registry's macro host with a new project "Torva" that holds module,
// imported from the file name in the home; a failed step fails the test.
inline void OpenProjectWith(RegistryFixture& f, const char* name, const char* module, BrellParts::IBrellVba*& vba) {
  ASSERT_EQ(compat_com::RegisterTypeLib(BrellServer::TypeLibrary(), "/opt/torva/torva"), S_OK);
  vba = f.Registry().GetVba();
  ASSERT_NE(vba, nullptr);
  vba->NewProject("Torva");
  std::ofstream(f.home / name) << module;
  // The file at the home's top is "\<name>" to the instrument.
  ASSERT_TRUE(vba->ImportFile(std::filesystem::path("\\" + std::string(name)).wstring()));
}

// One procedure of a module of a project file: its body's lines.
struct MacroProcedure {
  std::string module;
  std::string procedure;
  std::string body;
};

// Writes a project file (as :MMEM:STOR:PROG writes one) of a project of
// that name holding the procedures, made by a runtime of its own; a failed
// step fails the test.
inline void WriteProjectFile(const std::filesystem::path& file, const std::string& name,
                             const std::vector<MacroProcedure>& procedures) {
  using namespace compat_vba;
  IApcRuntime* runtime = nullptr;
  IApcProjects* projects = nullptr;
  IApcProject* project = nullptr;
  IApcComponents* components = nullptr;
  IApcCodeEdit* edit = nullptr;
  IApcStorageFactory* factory = nullptr;
  IApcStorageBytes* image = nullptr;
  IStorage* root = nullptr;
  IStorage* sub = nullptr;
  IPersistStorage* persist = nullptr;
  HRESULT hr = CreateRuntime(IID_IApcRuntime, reinterpret_cast<void**>(&runtime));
  if (SUCCEEDED(hr)) hr = runtime->get_Projects(&projects);
  if (SUCCEEDED(hr)) hr = projects->Add(compat_com::Utf16FromUtf8(name).c_str(), &project);
  if (SUCCEEDED(hr)) hr = project->get_Components(&components);
  if (SUCCEEDED(hr)) hr = project->get_CodeEdit(&edit);
  for (const MacroProcedure& p : procedures) {
    if (FAILED(hr)) break;
    components->AddStandardModule(compat_com::Utf16FromUtf8(p.module).c_str());  // a second time changes nothing
    hr = edit->AddProcedure(compat_com::Utf16FromUtf8(p.module).c_str(), compat_com::Utf16FromUtf8(p.procedure).c_str());
    if (SUCCEEDED(hr)) hr = edit->InsertText(compat_com::Utf16FromUtf8(p.body).c_str());
    if (SUCCEEDED(hr)) hr = edit->Finish();
  }
  if (SUCCEEDED(hr)) hr = CreateStorageObject(IID_IApcStorageFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) hr = factory->CreateNew(STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &root);
  if (SUCCEEDED(hr))
    hr = root->CreateStorage(u"apc", STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE | STGM_CREATE, &sub);
  if (SUCCEEDED(hr)) hr = project->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist));
  if (SUCCEEDED(hr)) hr = persist->InitNew(sub);
  if (SUCCEEDED(hr)) hr = persist->Save(sub, TRUE);
  if (SUCCEEDED(hr)) hr = sub->Commit(STGC_DEFAULT);
  if (SUCCEEDED(hr)) hr = root->Commit(STGC_DEFAULT);
  if (SUCCEEDED(hr)) hr = factory->QueryInterface(IID_IApcStorageBytes, reinterpret_cast<void**>(&image));
  VARIANT bytes;
  VariantInit(&bytes);
  if (SUCCEEDED(hr)) hr = image->GetBytes(root, &bytes);
  if (SUCCEEDED(hr)) {
    void* data = nullptr;
    SafeArrayAccessData(bytes.parray, &data);
    std::ofstream(file, std::ios::binary)
        .write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes.parray->rgsabound[0].cElements));
    SafeArrayUnaccessData(bytes.parray);
  }
  VariantClear(&bytes);
  if (project) project->Close();
  for (IUnknown* p : std::initializer_list<IUnknown*>{persist, sub, root, image, factory, edit, components, project,
                                                     projects, runtime})
    if (p) p->Release();
  ASSERT_EQ(hr, S_OK) << file;
  ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
}

class InsideDispatch {
 public:
  explicit InsideDispatch(std::function<void()> step) : step_(std::move(step)) {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "TorvaTestInsideDispatch";
    RegisterClass(&wc);  // a second registration fails harmlessly
    hwnd_ = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    PostMessage(hwnd_, WM_USER, 0, 0);
  }
  ~InsideDispatch() { DestroyWindow(hwnd_); }
  InsideDispatch(const InsideDispatch&) = delete;
  InsideDispatch& operator=(const InsideDispatch&) = delete;
  bool ran = false;

 private:
  static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<InsideDispatch*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (msg != WM_USER || !self) return DefWindowProc(hwnd, msg, wParam, lParam);
    self->ran = true;
    self->step_();
    return 0;
  }
  std::function<void()> step_;
  HWND hwnd_ = nullptr;
};

}  // namespace apptest
