// The thread's apartment, the process's class table and activation.
#include <cstdio>
#include <mutex>
#include <vector>

#include "com/com.h"
#include "com/oleauto.h"
#include "registry/registry.h"

namespace {

struct Apartment {
  int initCount = 0;
  DWORD model = 0;
};
thread_local Apartment t_apartment;

struct ClassEntry {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;
  DWORD flags;
};

// The process's class table: the class objects registered with
// CoRegisterClassObject, each holding a reference, in registration order,
// and the next registration cookie. mutex guards both; of a class object
// only AddRef is called under it.
// Thread: any thread (apartments are kept per thread above).
struct ClassTableState {
  std::mutex mutex;
  std::vector<ClassEntry> classes;
  DWORD nextCookie = 1;
};

ClassTableState& ClassTable() {
  static ClassTableState state;
  return state;
}

bool Initialised() { return t_apartment.initCount > 0; }

// The default value of HKEY_CLASSES_ROOT\<key>; empty when there is none.
std::string ClassesRootText(const std::string& key) {
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
  char buf[512] = {};
  DWORD size = sizeof buf - 1;
  DWORD type = 0;
  const LSTATUS st = RegQueryValueEx(k, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return st == ERROR_SUCCESS && type == REG_SZ ? std::string(buf) : std::string();
}

}  // namespace

std::string GuidToString(REFGUID g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

HRESULT CoInitializeEx(void*, DWORD coinit) {
  Apartment& a = t_apartment;
  if (a.initCount > 0 && a.model != coinit) return RPC_E_CHANGED_MODE;
  a.model = coinit;
  return a.initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (t_apartment.initCount > 0) --t_apartment.initCount;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD, DWORD flags, DWORD* cookie) {
  if (!classObject || !cookie) return E_INVALIDARG;
  *cookie = 0;
  if (!Initialised()) return CO_E_NOTINITIALIZED;
  classObject->AddRef();
  ClassTableState& table = ClassTable();
  std::scoped_lock lock(table.mutex);
  *cookie = table.nextCookie++;
  table.classes.push_back(ClassEntry{*cookie, clsid, classObject, flags});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  IUnknown* object = nullptr;
  {
    ClassTableState& table = ClassTable();
    std::scoped_lock lock(table.mutex);
    for (auto it = table.classes.begin(); it != table.classes.end(); ++it) {
      if (it->cookie == cookie) {
        object = it->object;
        table.classes.erase(it);
        break;
      }
    }
  }
  if (!object) return E_INVALIDARG;
  object->Release();
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!Initialised()) return CO_E_NOTINITIALIZED;
  IUnknown* object = nullptr;
  bool singleUse = false;
  {
    ClassTableState& table = ClassTable();
    std::scoped_lock lock(table.mutex);
    for (auto it = table.classes.begin(); it != table.classes.end(); ++it) {
      if (it->clsid == clsid) {
        object = it->object;
        singleUse = it->flags == REGCLS_SINGLEUSE;
        // A single-use class object serves this client only: the table's
        // reference passes to the caller below.
        if (singleUse)
          table.classes.erase(it);
        else
          object->AddRef();
        break;
      }
    }
  }
  if (!object) return REGDB_E_CLASSNOTREG;
  const HRESULT hr = object->QueryInterface(iid, out);
  object->Release();
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, iid, out);
  factory->Release();
  return hr;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  const auto g = ParseGuid(compat_com::Utf8FromUtf16(text ? text : u""));
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
  if (!progId || !clsid) return E_INVALIDARG;
  const std::string name = compat_com::Utf8FromUtf16(progId);
  std::string text = ClassesRootText(name + "\\CLSID");
  if (text.empty()) {
    const std::string current = ClassesRootText(name + "\\CurVer");
    if (!current.empty()) text = ClassesRootText(current + "\\CLSID");
  }
  const auto g = ParseGuid(text);
  if (!g) return CO_E_CLASSSTRING;
  *clsid = *g;
  return S_OK;
}
