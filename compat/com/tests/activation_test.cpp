#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "com/object.h"
#include "com/oleauto.h"
#include "com/registrar.h"
#include "registry/registry.h"
#include "testing/temp_home.h"

namespace {

using compat_com::kForceRemove;
using compat_com::kNoRemove;
using compat_com::RegRow;
using compat_com::Replacement;

constexpr CLSID kClsid = MakeGuid("{11111111-2222-3333-4444-555555555555}");
constexpr IID kIidThing = MakeGuid("{AAAAAAAA-0000-0000-0000-000000000001}");

class IThing : public IUnknown {
 public:
  static constexpr const IID& kIid = kIidThing;
};

// A creatable object and its factory, counting what exists.
struct Thing final : compat_com::ComObject<IThing> {
  static inline int alive = 0;
  Thing() { ++alive; }
  ~Thing() override { --alive; }
};

struct Factory final : IClassFactory {
  ULONG refs = 1;
  int created = 0;
  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (iid != IID_IUnknown && iid != IID_IClassFactory) return (*out = nullptr, E_NOINTERFACE);
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    ++created;
    auto* t = new Thing;
    const HRESULT hr = t->QueryInterface(iid, out);
    t->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

class Activation : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }
  torva::test::TempHome home_;
};

TEST_F(Activation, ApartmentCountsItsInitialisations) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  CoUninitialize();
  // A thread that never joined an apartment may not create objects.
  HRESULT elsewhere = S_OK;
  std::thread([&] {
    void* out = nullptr;
    elsewhere = CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, IID_IUnknown, &out);
  }).join();
  EXPECT_EQ(elsewhere, CO_E_NOTINITIALIZED);
}

TEST_F(Activation, CreatesRegisteredClassesByIdAndByProgId) {
  Factory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  EXPECT_EQ(factory.refs, 2u);

  IUnknown* a = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, kIidThing, reinterpret_cast<void**>(&a)), S_OK);
  IUnknown* b = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, kIidThing, reinterpret_cast<void**>(&b)), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(Thing::alive, 2);
  a->Release();
  b->Release();
  EXPECT_EQ(Thing::alive, 0);

  const RegRow progId[] = {{"Test.Thing.1\\CLSID", 0, nullptr, "%CLSID%"},
                           {"Test.Thing\\CurVer", 0, nullptr, "Test.Thing.1"}};
  const Replacement r[] = {{"CLSID", GuidToString(kClsid)}};
  ASSERT_EQ(compat_com::RunRegistrationScript(HKEY_CLASSES_ROOT, progId, true, r), S_OK);
  CLSID found{};
  ASSERT_EQ(CLSIDFromProgID(u"Test.Thing", &found), S_OK);  // through CurVer
  EXPECT_EQ(found, kClsid);
  EXPECT_EQ(CLSIDFromProgID(u"Test.Unknown", &found), CO_E_CLASSSTRING);

  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 1u);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, kIidThing, &none), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
}

TEST_F(Activation, SingleUseClassObjectServesOneClient) {
  Factory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(kClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
  IUnknown* first = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&first)), S_OK);
  first->Release();
  IUnknown* second = nullptr;
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&second)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(factory.refs, 1u);  // the table gave its reference back
}

std::string DefaultText(const char* key, const char* name = nullptr) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[256] = {};
  DWORD size = sizeof buf;
  const LSTATUS st = RegQueryValueEx(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return st == ERROR_SUCCESS ? buf : "<no value>";
}

void MakeKey(const char* key) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, 0, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegCloseKey(k);
}

// The script forms the automation server uses: a shared parent that is
// never removed, keys replaced whole, and keys shared with other servers.
TEST_F(Activation, RegistrationScriptsReplaceAndRemoveOnlyTheirOwnKeys) {
  const RegRow rows[] = {
      {"Shared", kNoRemove, nullptr, nullptr},
      {"Shared\\%ID%", kForceRemove, nullptr, "Our Class"},
      {"Shared\\%ID%\\LocalServer32", 0, nullptr, "%MODULE%"},
      {"Shared\\%ID%", 0, "AppID", "%ID%"},
      {"Common", 0, nullptr, nullptr},
      {"Common\\Ours", 0, nullptr, "mine"},
  };
  const Replacement r[] = {{"ID", "{X}"}, {"MODULE", "/opt/torva/bin/torva"}};
  MakeKey("Shared\\{X}\\Stale");  // left over from an older version: replaced whole
  MakeKey("Shared\\Other");       // another server's class
  MakeKey("Common\\Theirs");      // another server's key under a common parent

  ASSERT_EQ(compat_com::RunRegistrationScript(HKEY_CLASSES_ROOT, rows, true, r), S_OK);
  EXPECT_EQ(DefaultText("Shared\\{X}"), "Our Class");
  EXPECT_EQ(DefaultText("Shared\\{X}", "AppID"), "{X}");
  EXPECT_EQ(DefaultText("Shared\\{X}\\LocalServer32"), "/opt/torva/bin/torva");
  EXPECT_EQ(DefaultText("Shared\\{X}\\Stale"), "<no key>");

  ASSERT_EQ(compat_com::RunRegistrationScript(HKEY_CLASSES_ROOT, rows, false, r), S_OK);
  EXPECT_EQ(DefaultText("Shared\\{X}"), "<no key>");
  EXPECT_NE(DefaultText("Shared"), "<no key>");
  EXPECT_NE(DefaultText("Shared\\Other"), "<no key>");
  EXPECT_EQ(DefaultText("Common\\Ours"), "<no key>");
  EXPECT_NE(DefaultText("Common\\Theirs"), "<no key>");
  EXPECT_NE(DefaultText("Common"), "<no key>");  // not empty: kept
  // Unregistering again finds nothing to remove and is no failure.
  EXPECT_EQ(compat_com::RunRegistrationScript(HKEY_CLASSES_ROOT, rows, false, r), S_OK);
}

TEST_F(Activation, TypeLibraryRegistrationNamesTheModuleAndTheInterfaces) {
  const compat_com::TypeLibInterface interfaces[] = {{kIidThing, "IThing"}};
  const compat_com::TypeLibDesc lib{MakeGuid("{BDE64FDF-54ED-401C-9A25-224AD94ADFE2}"), "TestLib", 1, 0, interfaces};
  ASSERT_EQ(compat_com::RegisterTypeLib(lib, "/opt/torva/bin/torva"), S_OK);
  EXPECT_EQ(DefaultText("TypeLib\\{BDE64FDF-54ED-401C-9A25-224AD94ADFE2}\\1.0"), "TestLib");
  EXPECT_EQ(DefaultText("TypeLib\\{BDE64FDF-54ED-401C-9A25-224AD94ADFE2}\\1.0\\0\\win32"), "/opt/torva/bin/torva");
  EXPECT_EQ(DefaultText("TypeLib\\{BDE64FDF-54ED-401C-9A25-224AD94ADFE2}\\1.0\\HELPDIR"), "/opt/torva/bin");
  EXPECT_EQ(DefaultText("Interface\\{AAAAAAAA-0000-0000-0000-000000000001}"), "IThing");
  EXPECT_EQ(DefaultText("Interface\\{AAAAAAAA-0000-0000-0000-000000000001}\\TypeLib"),
            "{BDE64FDF-54ED-401C-9A25-224AD94ADFE2}");

  ASSERT_EQ(compat_com::UnRegisterTypeLib(lib), S_OK);
  EXPECT_EQ(DefaultText("TypeLib\\{BDE64FDF-54ED-401C-9A25-224AD94ADFE2}"), "<no key>");
  EXPECT_EQ(DefaultText("Interface\\{AAAAAAAA-0000-0000-0000-000000000001}"), "<no key>");
}

}  // namespace
