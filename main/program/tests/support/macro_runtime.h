#pragma once
// What the registry tests of the macro host share: the runtime's classes
// registered as the program's module registers them, a new project that
// holds one module, and a step run from inside the next dispatch of the
// thread's queue (a running macro's DoEvents), as a window message would be.
//
// Thread: the test's thread, which is the registry's UI thread.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <utility>

#include "base/RegistryParts.h"
#include "com/registrar.h"
#include "program/ServerRegistration.h"
#include "support/registry_fixture.h"
#include "vba/runtime.h"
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
  ASSERT_TRUE(vba->ImportFile((f.home / name).wstring()));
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
