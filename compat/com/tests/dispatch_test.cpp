#include "com/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/connpoint.h"
#include "com/object.h"

namespace {

using compat_com::BstrFromUtf8;
using compat_com::CBstr;
using compat_com::DispCall;
using compat_com::DispMember;
using compat_com::Utf8FromBstr;

constexpr IID kIidEvents = MakeGuid("{0F0F0F0F-0000-0000-0000-00000000000E}");

// An automation object as the program's objects are built: a member table,
// a property with get and put, methods with in and out parameters and an
// event source.
class Meter final : public compat_com::ComObject<IDispatch, IConnectionPointContainer> {
 public:
  Meter() : ComObject({.lifetime = compat_com::ComLifetime::kKeepAtZero}) {}

  double level = 1.0;
  compat_com::CConnectionPoint events{*this, kIidEvents};

  HRESULT GetTypeInfoCount(UINT* n) override { return (*n = 0, S_OK); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return compat_com::DispGetIDsOfNames(kMembers, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 UINT* argError) override {
    return compat_com::DispInvokeTable(kMembers, this, id, flags, params, result, argError);
  }
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
    *out = nullptr;
    if (iid != kIidEvents) return CONNECT_E_NOCONNECTION;
    return events.QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(out));
  }

 private:
  static Meter& Self(void* o) { return *static_cast<Meter*>(o); }
  static HRESULT GetName(void*, DispCall& c) { return (*c.ResultBstr() = BstrFromUtf8("meter"), S_OK); }
  static HRESULT GetLevel(void* o, DispCall& c) {
    VARIANT* r = c.ResultVariant();
    r->vt = VT_R8;
    r->dblVal = Self(o).level;
    return S_OK;
  }
  static HRESULT PutLevel(void* o, DispCall& c) { return (Self(o).level = c.Double(0), S_OK); }
  static HRESULT Scale(void* o, DispCall& c) {
    if (c.Long(1) < 0) return E_INVALIDARG;
    Self(o).level *= c.Double(0) * c.Long(1);
    return S_OK;
  }
  static HRESULT Describe(void* o, DispCall& c) {
    const std::string text = Utf8FromBstr(c.Bstr(0)) + std::to_string(static_cast<int>(Self(o).level));
    SysFreeString(*c.BstrOut(1));
    *c.BstrOut(1) = BstrFromUtf8(text);
    return S_OK;
  }
  static constexpr DispMember kMembers[] = {
      {1, "Name", DISPATCH_PROPERTYGET, 0, {}, &GetName},
      {2, "Level", DISPATCH_PROPERTYGET, 0, {}, &GetLevel},
      {2, "Level", DISPATCH_PROPERTYPUT, 1, {{VT_R8, "Value"}}, &PutLevel},
      {3, "Scale", DISPATCH_METHOD, 2, {{VT_R8, "Factor"}, {VT_I4, "Times"}}, &Scale},
      {4, "Describe", DISPATCH_METHOD, 2, {{VT_BSTR, "Prefix"}, {VT_BYREF | VT_BSTR, "Text"}}, &Describe},
  };

};

DISPID IdOf(IDispatch& d, const char16_t* name) {
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  return d.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id) == S_OK ? id : DISPID_UNKNOWN;
}

TEST(Dispatch, FindsMembersAndParametersByName) {
  Meter m;
  EXPECT_EQ(IdOf(m, u"name"), 1);
  EXPECT_EQ(IdOf(m, u"DESCRIBE"), 4);
  EXPECT_EQ(IdOf(m, u"Missing"), DISPID_UNKNOWN);
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"Scale"), const_cast<LPOLESTR>(u"times"), const_cast<LPOLESTR>(u"nope")};
  DISPID ids[3] = {};
  EXPECT_EQ(m.GetIDsOfNames(IID_NULL, names, 3, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 1);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

TEST(Dispatch, PropertiesAndMethodsWithConvertedArguments) {
  Meter m;
  VARIANT result;
  VariantInit(&result);
  // A property read as automation clients often do it: method and get.
  ASSERT_EQ(m.Invoke(1, IID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(result.bstrVal), "meter");
  VariantClear(&result);

  // Put takes its value as the named argument DISPID_PROPERTYPUT; a text
  // that holds a number is converted.
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = BstrFromUtf8("2.5");
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS put{&value, &putId, 1, 1};
  ASSERT_EQ(m.Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(m.level, 2.5);
  VariantClear(&value);

  // Arguments arrive last first: Scale(Factor 2, Times 3).
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I2;
  args[0].iVal = 3;
  args[1].vt = VT_R8;
  args[1].dblVal = 2;
  DISPPARAMS call{args, nullptr, 2, 0};
  ASSERT_EQ(m.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(m.level, 15.0);
  ASSERT_EQ(m.Invoke(2, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 15.0);
  // The member's own failure comes back unchanged.
  args[0].iVal = -1;
  EXPECT_EQ(m.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), E_INVALIDARG);
}

TEST(Dispatch, OutParametersReachTheCallersStorage) {
  Meter m;
  m.level = 7;
  BSTR out = BstrFromUtf8("old text, freed by the member");
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_BYREF | VT_BSTR;
  args[0].pbstrVal = &out;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = BstrFromUtf8("level ");
  DISPPARAMS call{args, nullptr, 2, 0};
  ASSERT_EQ(m.Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Utf8FromBstr(out), "level 7");
  SysFreeString(out);

  // A by-reference variant, as script clients pass it, receives a text.
  VARIANT holder;
  VariantInit(&holder);
  args[0].vt = VT_BYREF | VT_VARIANT;
  args[0].pvarVal = &holder;
  ASSERT_EQ(m.Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &call, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(holder.vt, VT_BSTR);
  EXPECT_EQ(Utf8FromBstr(holder.bstrVal), "level 7");
  VariantClear(&holder);
  VariantClear(&args[1]);
}

TEST(Dispatch, RefusesCallsThatDoNotFitTheTable) {
  Meter m;
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_BSTR;
  args[0].bstrVal = BstrFromUtf8("three");
  args[1].vt = VT_R8;
  args[1].dblVal = 1;
  DISPPARAMS two{args, nullptr, 2, 0};
  DISPPARAMS one{args, nullptr, 1, 0};
  UINT argError = 99;
  EXPECT_EQ(m.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, &argError), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argError, 0u);  // "three" is rgvarg[0], the second parameter
  EXPECT_EQ(m.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(m.Invoke(9, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  // Name is read-only, and Describe's out-parameter must be a reference.
  EXPECT_EQ(m.Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYPUT, &one, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(m.Invoke(4, IID_NULL, 0, DISPATCH_METHOD, &two, nullptr, nullptr, &argError), DISP_E_TYPEMISMATCH);
  // A parameter given positionally and by name, and an id no parameter has.
  DISPID named = 0;
  DISPPARAMS withName{args, &named, 2, 1};
  EXPECT_EQ(m.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr), DISP_E_BADPARAMCOUNT);
  named = 7;
  EXPECT_EQ(m.Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &withName, nullptr, nullptr, nullptr), DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(m.level, 1.0);
  VariantClear(&args[0]);
}

// Arguments given by name reach their parameters whatever their order:
// Scale(Times:=3, Factor:=2) as a client that names both sends it.
TEST(Dispatch, BindsArgumentsByTheIdsOfTheirNames) {
  Meter m;
  m.level = 1;
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"scale"), const_cast<LPOLESTR>(u"TIMES"), const_cast<LPOLESTR>(u"Factor")};
  DISPID ids[3] = {};
  ASSERT_EQ(m.GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  VARIANT args[2];
  args[0].vt = VT_I4;
  args[0].lVal = 3;
  args[1].vt = VT_R8;
  args[1].dblVal = 2;
  DISPID named[2] = {ids[1], ids[2]};
  DISPPARAMS params{args, named, 2, 2};
  ASSERT_EQ(m.Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(m.level, 6.0);
}

// A client's event sink: records each OnEvent(reason, option).
class Sink final : public IDispatch {
 public:
  std::vector<std::string>& log;
  HRESULT answer = S_OK;
  ULONG refs = 1;
  explicit Sink(std::vector<std::string>& l) : log(l) {}
  HRESULT QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != kIidEvents) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  HRESULT GetTypeInfoCount(UINT* n) override { return (*n = 0, S_OK); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    EXPECT_EQ(refs, 3u);  // held by the connection point while it calls
    log.push_back(std::to_string(id) + ":" + std::to_string(flags) + ":" + Utf8FromBstr(p->rgvarg[1].bstrVal) + "," +
                  Utf8FromBstr(p->rgvarg[0].bstrVal));
    return answer;
  }
};

// A sink without the events' interface.
class Deaf final : public compat_com::ComObject<IUnknown> {
 public:
  Deaf() : ComObject({.lifetime = compat_com::ComLifetime::kUncounted}) {}
};

TEST(ConnectionPoints, EventsReachEverySinkInTheOrderTheyConnected) {
  Meter m;
  IConnectionPointContainer* container = &m;
  IConnectionPoint* cp = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(kIidEvents, &cp), S_OK);
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, &cp), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(container->FindConnectionPoint(kIidEvents, &cp), S_OK);

  std::vector<std::string> log;
  Sink first(log), second(log), third(log);
  DWORD c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(cp->Advise(&first, &c1), S_OK);
  ASSERT_EQ(cp->Advise(&second, &c2), S_OK);
  ASSERT_EQ(cp->Advise(&third, &c3), S_OK);
  EXPECT_NE(c1, 0u);
  EXPECT_EQ(first.refs, 2u);
  Deaf deaf;
  DWORD none = 7;
  EXPECT_EQ(cp->Advise(&deaf, &none), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(none, 0u);

  ASSERT_EQ(cp->Unadvise(c2), S_OK);  // leaves an empty slot
  EXPECT_EQ(second.refs, 1u);
  EXPECT_EQ(cp->Unadvise(c2), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(cp->Unadvise(0), CONNECT_E_NOCONNECTION);

  first.answer = E_FAIL;  // only the last sink's status is returned
  VARIANT args[2];
  args[0].vt = VT_BSTR;
  args[0].bstrVal = BstrFromUtf8("SweepEnd");
  args[1].vt = VT_BSTR;
  args[1].bstrVal = BstrFromUtf8("PN");
  EXPECT_EQ(m.events.FireDispatch(1, args), S_OK);
  EXPECT_EQ(log, (std::vector<std::string>{"1:1:SweepEnd,PN", "1:1:SweepEnd,PN"}));
  EXPECT_EQ(m.events.ConnectionCount(), 2u);

  m.events.UnadviseAll();
  EXPECT_EQ(first.refs, 1u);
  EXPECT_EQ(third.refs, 1u);
  EXPECT_EQ(m.events.FireDispatch(1, args), S_OK);  // nobody left
  EXPECT_EQ(log.size(), 2u);
  SysFreeString(args[0].bstrVal);
  SysFreeString(args[1].bstrVal);
  cp->Release();
  cp->Release();
  EXPECT_EQ(m.References(), 1u);
}

}  // namespace
