#pragma once
// The application object that macro tests hand the runtime: its members
// are the macros' globals. Report(text) logs, Count is a number, Child(i)
// is another probe for i of 1 or 2 (E_INVALIDARG else) and is the default
// member too (Item), Pair(a, b) writes "left" and "right" into its two
// out-arguments, Echo(text) gives text back, Serial gives "n" and how
// many calls of the three were made (calls counts them).
//
// Thread: the test's thread.
#include <atomic>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "com/object.h"

namespace vbatest {

class Probe final : public compat_com::ComObject<IDispatch> {
 public:
  Probe() : ComObject({.lifetime = compat_com::ComLifetime::kKeepAtZero}) {}
  HRESULT GetTypeInfoCount(UINT* n) override { return (*n = 0, S_OK); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return compat_com::DispGetIDsOfNames(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argError) override {
    return compat_com::DispInvokeTable(kMembers, this, id, flags, params, result, argError);
  }

  std::vector<std::string> log;
  std::atomic<int> reports{0};  // Report calls, for other threads to wait on
  LONG number = 0;
  int calls = 0;  // of Pair, Echo and Serial
  Probe* children[2] = {nullptr, nullptr};

 private:
  static Probe& Of(void* o) { return *static_cast<Probe*>(o); }
  static HRESULT Report(void* o, compat_com::DispCall& c) {
    Of(o).log.push_back(compat_com::Utf8FromBstr(c.Bstr(0)));
    ++Of(o).reports;
    return S_OK;
  }
  static HRESULT GetCount(void* o, compat_com::DispCall& c) {
    VARIANT* r = c.ResultVariant();
    r->vt = VT_I4;
    r->lVal = Of(o).number;
    return S_OK;
  }
  static HRESULT PutCount(void* o, compat_com::DispCall& c) {
    Of(o).number = c.Long(0);
    return S_OK;
  }
  static HRESULT Child(void* o, compat_com::DispCall& c) {
    const LONG i = c.Long(0);
    if (i < 1 || i > 2 || !Of(o).children[i - 1]) return E_INVALIDARG;
    IDispatch* child = Of(o).children[i - 1];
    child->AddRef();
    *c.ResultDispatch() = child;
    return S_OK;
  }
  static HRESULT Pair(void* o, compat_com::DispCall& c) {
    ++Of(o).calls;
    SysFreeString(*c.BstrOut(0));
    *c.BstrOut(0) = compat_com::BstrFromUtf8("left");
    SysFreeString(*c.BstrOut(1));
    *c.BstrOut(1) = compat_com::BstrFromUtf8("right");
    return S_OK;
  }
  static HRESULT Echo(void* o, compat_com::DispCall& c) {
    ++Of(o).calls;
    VARIANT* r = c.ResultVariant();
    r->vt = VT_BSTR;
    r->bstrVal = SysAllocString(c.Bstr(0));
    return S_OK;
  }
  static HRESULT Serial(void* o, compat_com::DispCall& c) {
    ++Of(o).calls;
    VARIANT* r = c.ResultVariant();
    r->vt = VT_BSTR;
    r->bstrVal = compat_com::BstrFromUtf8("n" + std::to_string(Of(o).calls));
    return S_OK;
  }
  static constexpr compat_com::DispMember kMembers[] = {
      {0, "Item", DISPATCH_PROPERTYGET, 1, {{VT_I4, "Index"}}, &Child},
      {1, "Report", DISPATCH_METHOD, 1, {{VT_BSTR, "Text"}}, &Report},
      {2, "Count", DISPATCH_PROPERTYGET, 0, {}, &GetCount},
      {2, "Count", DISPATCH_PROPERTYPUT, 1, {{VT_I4, "Value"}}, &PutCount},
      {3, "Child", DISPATCH_PROPERTYGET, 1, {{VT_I4, "Index"}}, &Child},
      {4, "Pair", DISPATCH_METHOD, 2, {{VT_BYREF | VT_BSTR, "First"}, {VT_BYREF | VT_BSTR, "Second"}}, &Pair},
      {5, "Echo", DISPATCH_METHOD | DISPATCH_PROPERTYGET, 1, {{VT_BSTR, "Text"}}, &Echo},
      {6, "Serial", DISPATCH_PROPERTYGET, 0, {}, &Serial},
  };
};

}  // namespace vbatest
