// Type information from tables and the dispatch over it: a small dual
// object described the way the generator describes the automation nodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/object.h"
#include "com/registrar.h"
#include "com/typeinfo.h"
#include "testing/temp_home.h"

namespace {

using compat_com::FuncData;
using compat_com::InterfaceData;
using compat_com::InvokeArgs;
using compat_com::ParamData;

// LoadRegTypeLib looks up the registry key TypeLib\{id}\1.0, so the registration in SetUp must
// carry the same id and version as kLib, or the load ends in TYPE_E_LIBNOTREGISTERED.
constexpr GUID kLibId = MakeGuid("{5A5A0001-0000-4000-8000-000000000001}");
constexpr IID kIidGadget = MakeGuid("{5A5A0002-0000-4000-8000-000000000002}");

// A dual object: Level(index) is a double property, Sum a method with an
// out-parameter, Values an array property, Part a hidden child getter,
// Broken a method that fails with error information.
class Gadget final : public compat_com::ComObject<IDispatch> {
 public:
  // The fixture holds the gadget as a plain member, so its life follows the fixture and not a
  // reference count.
  Gadget() : ComObject({.lifetime = compat_com::ComLifetime::kUncounted}) {}
  HRESULT GetTypeInfoCount(UINT* n) override { return (*n = 1, S_OK); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // The object's own dispatch stays a stub: the tests go through ITypeInfo::Invoke, which finds
  // the member in kFuncs and runs its thunk on the instance.
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

  HRESULT put_Level(LONG index, double value) {
    calls.push_back("put_Level " + std::to_string(index) + " " + std::to_string(value));
    return S_OK;
  }
  HRESULT get_Level(LONG index, double* value) {
    calls.push_back("get_Level " + std::to_string(index));
    *value = index * 1.5;
    return S_OK;
  }
  HRESULT Sum(LONG a, LONG b, LONG* total) {
    *total = a + b;
    return S_OK;
  }
  // Receives the address of the array pointer, the form in which BindIn passes an array parameter.
  HRESULT put_Values(SAFEARRAY** values) {
    // These bounds make the loop run zero times if the bound queries leave them untouched.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(*values, 1, &lower);
    SafeArrayGetUBound(*values, 1, &upper);
    std::string text = "put_Values";
    for (LONG i = lower; i <= upper; ++i) {
      double v = 0;
      SafeArrayGetElement(*values, &i, &v);
      text += " " + std::to_string(static_cast<int>(v));
    }
    calls.push_back(text);
    return S_OK;
  }
  HRESULT get_Part(IDispatch** out) {
    *out = this;
    return S_OK;
  }
  HRESULT Broken() {
    IErrorInfo* error = compat_com::CreateErrorObject(kIidGadget, "Gadget", "it broke");
    SetErrorInfo(0, error);
    // SetErrorInfo has added its own reference, so this gives up the creator's and leaves the
    // thread holding the object.
    error->Release();
    return E_INVALIDARG;
  }

  std::vector<std::string> calls;
};

// The downcast holds because the table's thunks are run on Gadget instances alone; another
// IDispatch would make it undefined behaviour.
Gadget& Of(IDispatch* o) { return static_cast<Gadget&>(*o); }

// PARAMFLAG_FHASDEFAULT lets BindIn fill an omitted index with 1, while PARAMFLAG_FOPT is what
// GetFuncDesc counts in cParamsOpt. The value must stay last, because Match sends
// DISPID_PROPERTYPUT to the last input.
constexpr ParamData kLevelPut[] = {{"index", VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, 1},
                                   {"value", VT_R8, PARAMFLAG_FIN, 0}};
// VT_BYREF makes a parameter an out. PARAMFLAG_FRETVAL also takes it off the inputs, so the caller
// passes at most the index and the value comes back through Invoke's result.
constexpr ParamData kLevelGet[] = {{"index", VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, 1},
                                   {"value", VT_BYREF | VT_R8, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, 0}};
// Without PARAMFLAG_FRETVAL, total counts as an input and the caller must supply a place for it.
constexpr ParamData kSum[] = {{"a", VT_I4, PARAMFLAG_FIN, 0},
                              {"b", VT_I4, PARAMFLAG_FIN, 0},
                              {"total", VT_BYREF | VT_I4, PARAMFLAG_FOUT, 0}};
constexpr ParamData kValues[] = {{"values", VT_ARRAY | VT_R8, PARAMFLAG_FIN, 0}};
constexpr ParamData kPart[] = {{"pVal", VT_BYREF | VT_DISPATCH, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, 0}};

// Both Level entries share id 1, and Find picks between them by invocation kind. Their parameter
// counts are equal, so GetIDsOfNames keeps the first, the put, whose second parameter is an input
// and can be named. The numbers given to InvokeArgs are parameter positions, not rgvarg positions,
// and the written count must agree with the parameter array.
constexpr FuncData kFuncs[] = {
    {1, INVOKE_PROPERTYPUT, 0, 0, "Level", kLevelPut, 2,
     [](IDispatch* o, InvokeArgs& a) { return Of(o).put_Level(a.Long(0), a.Double(1)); }},
    {1, INVOKE_PROPERTYGET, 0, 1, "Level", kLevelGet, 2,
     [](IDispatch* o, InvokeArgs& a) { return Of(o).get_Level(a.Long(0), a.DoubleOut(1)); }},
    {2, INVOKE_FUNC, 0, 2, "Sum", kSum, 3,
     [](IDispatch* o, InvokeArgs& a) { return Of(o).Sum(a.Long(0), a.Long(1), a.LongOut(2)); }},
    {3, INVOKE_PROPERTYPUT, 0, 3, "Values", kValues, 1,
     [](IDispatch* o, InvokeArgs& a) { return Of(o).put_Values(a.Array(0)); }},
    {4, INVOKE_PROPERTYGET, FUNCFLAG_FHIDDEN, 4, "Part", kPart, 1,
     [](IDispatch* o, InvokeArgs& a) { return Of(o).get_Part(a.DispatchOut(0)); }},
    {5, INVOKE_FUNC, 0, 5, "Broken", nullptr, 0, [](IDispatch* o, InvokeArgs&) { return Of(o).Broken(); }},
};
constexpr InterfaceData kInterfaces[] = {{kIidGadget, "IGadget", kFuncs, std::size(kFuncs)}};
// The address of this constant is the key under which LoadRegTypeLib keeps the loaded library, so
// later tests in the same process get the same library without another registry lookup.
constexpr compat_com::TypeLibData kLib{kLibId, "GadgetLib", 1, 0, kInterfaces};

constexpr compat_com::TypeLibInterface kRegistered[] = {{kIidGadget, "IGadget"}};

// A registered library in a fresh home and the gadget's type information.
class TypeInfoTest : public ::testing::Test {
 protected:
  // Registration has to precede the first load. The library and info are borrowed pointers, owned
  // by the process-wide map, so there is no release to match.
  void SetUp() override {
    ASSERT_EQ(compat_com::RegisterTypeLib({kLibId, "GadgetLib", 1, 0, kRegistered}, "/opt/gadget"), S_OK);
    ITypeLib* lib = nullptr;
    ASSERT_EQ(compat_com::LoadRegTypeLib(kLib, &lib), S_OK);
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kIidGadget, &info), S_OK);
  }

  // names[0] is the member and further names are its parameters. args is in rgvarg order: named
  // arguments first, then positional ones from last to first.
  HRESULT Call(const std::vector<std::u16string>& names, WORD flags, std::vector<VARIANT> args,
               std::vector<DISPID> named = {}, VARIANT* result = nullptr, EXCEPINFO* exception = nullptr) {
    std::vector<LPOLESTR> texts;
    for (const std::u16string& n : names) texts.push_back(const_cast<LPOLESTR>(n.c_str()));
    std::vector<DISPID> ids(names.size());
    if (HRESULT hr = info->GetIDsOfNames(texts.data(), static_cast<UINT>(texts.size()), ids.data()); FAILED(hr))
      return hr;
    // Parameter ids go ahead of the ids passed in named: {"Level", "index"} with
    // {DISPID_PROPERTYPUT} becomes {0, DISPID_PROPERTYPUT}, so args must then hold the index
    // before the value.
    for (size_t i = 1; i < ids.size(); ++i) named.insert(named.begin() + static_cast<long>(i - 1), ids[i]);
    DISPPARAMS params{args.data(), named.empty() ? nullptr : named.data(), static_cast<UINT>(args.size()),
                      static_cast<UINT>(named.size())};
    UINT argError = 0;
    // The cast matters because the pointer travels as void* and Invoke turns it back into
    // IDispatch*.
    return info->Invoke(static_cast<IDispatch*>(&gadget), ids[0], flags, &params, result, exception, &argError);
  }

  static VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
  }
  static VARIANT Real(double v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_R8;
    x.dblVal = v;
    return x;
  }

  torva::test::TempHome home;
  Gadget gadget;
  ITypeInfo* info = nullptr;
};

TEST(TypeLib, IsServedOnlyOnceRegistered) {
  // Static storage keeps the address valid after the test, since the map of loaded libraries goes
  // on using it as a key.
  static constexpr compat_com::TypeLibData unregistered{MakeGuid("{5A5A0009-0000-4000-8000-000000000009}"), "Other",
                                                       1, 0, kInterfaces};
  torva::test::TempHome home;
  ITypeLib* lib = nullptr;
  // A refused load leaves no entry in the map, so the same description can load once it is
  // registered.
  EXPECT_EQ(compat_com::LoadRegTypeLib(unregistered, &lib), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(lib, nullptr);
  ASSERT_EQ(compat_com::RegisterTypeLib({unregistered.libid, "Other", 1, 0, {}}, "/opt/other"), S_OK);
  ASSERT_EQ(compat_com::LoadRegTypeLib(unregistered, &lib), S_OK);
  // The count comes from kInterfaces in the description; the registration above lists no
  // interfaces.
  EXPECT_EQ(lib->GetTypeInfoCount(), 1u);
}

TEST_F(TypeInfoTest, NamesBindInAnyCaseParametersToo) {
  std::u16string names[] = {u"LEVEL", u"Value", u"INDEX"};
  LPOLESTR texts[] = {names[0].data(), names[1].data(), names[2].data()};
  DISPID ids[3];
  ASSERT_EQ(info->GetIDsOfNames(texts, 3, ids), S_OK);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[1], 1);  // value is the put's second parameter
  EXPECT_EQ(ids[2], 0);
  std::u16string unknown = u"sum2";
  LPOLESTR one[] = {unknown.data()};
  EXPECT_EQ(info->GetIDsOfNames(one, 1, ids), DISP_E_UNKNOWNNAME);
  // The earlier id 1 is gone because ids are reset to DISPID_UNKNOWN before the search.
  EXPECT_EQ(ids[0], DISPID_UNKNOWN);
}

TEST_F(TypeInfoTest, AnOmittedIndexIsOneAndAPutTakesItsNamedValue) {
  VARIANT result;
  VariantInit(&result);
  // No argument gives index 1 by default, and 1 * 1.5 is 1.5. The empty result takes the double
  // when Deliver runs after the call.
  ASSERT_EQ(Call({u"level"}, DISPATCH_PROPERTYGET, {}, {}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  EXPECT_EQ(result.dblVal, 1.5);
  // With both flags set a method would win, but id 1 has no INVOKE_FUNC entry, so the get is
  // reached.
  ASSERT_EQ(Call({u"Level"}, DISPATCH_PROPERTYGET | DISPATCH_METHOD, {Long(3)}, {}, &result), S_OK);
  EXPECT_EQ(result.dblVal, 4.5);
  ASSERT_EQ(Call({u"Level"}, DISPATCH_PROPERTYPUT, {Real(2.5)}, {DISPID_PROPERTYPUT}), S_OK);
  // The named value stands first in rgvarg and the positional index last, so index is 4 and value
  // 7.
  ASSERT_EQ(Call({u"Level"}, DISPATCH_PROPERTYPUT, {Real(7), Long(4)}, {DISPID_PROPERTYPUT}), S_OK);
  ASSERT_EQ(Call({u"Level"}, DISPATCH_PROPERTYPUT, {Real(8)}), S_OK);  // the value alone, positionally
  VARIANT omitted;
  VariantInit(&omitted);
  // This is the automation marker for an omitted argument: it fills a position, yet BindIn still
  // puts the default 1 in its place.
  omitted.vt = VT_ERROR;
  omitted.scode = DISP_E_PARAMNOTFOUND;
  ASSERT_EQ(Call({u"Level"}, DISPATCH_METHOD, {omitted}, {}, &result), S_OK);  // a get called as a method
  EXPECT_EQ(gadget.calls, (std::vector<std::string>{"get_Level 1", "get_Level 3", "put_Level 1 2.500000",
                                                    "put_Level 4 7.000000", "put_Level 1 8.000000", "get_Level 1"}));
}

TEST_F(TypeInfoTest, OutParametersReachTypedReferencesAndVariants) {
  LONG total = 0;
  VARIANT out;
  VariantInit(&out);
  // The type matches the out-parameter exactly, so the thunk writes straight into total and
  // nothing is left to deliver.
  out.vt = VT_BYREF | VT_I4;
  out.plVal = &total;
  // rgvarg holds the last argument first.
  ASSERT_EQ(Call({u"SUM"}, DISPATCH_METHOD, {out, Long(2), Long(40)}), S_OK);
  EXPECT_EQ(total, 42);
  VARIANT holder;
  VariantInit(&holder);
  // The holder starts with a string to show that delivery clears the old content and changes the
  // type to VT_I4.
  holder.vt = VT_BSTR;
  holder.bstrVal = compat_com::BstrFromUtf8("old");
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_VARIANT;
  ref.pvarVal = &holder;
  ASSERT_EQ(Call({u"sum"}, DISPATCH_METHOD, {ref, Long(5), Long(6)}), S_OK);
  EXPECT_EQ(holder.vt, VT_I4);
  EXPECT_EQ(holder.lVal, 11);
  // The two values fill b and a, total stays without an argument, and binding fails before Sum
  // runs.
  EXPECT_EQ(Call({u"Sum"}, DISPATCH_METHOD, {Long(5), Long(6)}), DISP_E_PARAMNOTOPTIONAL);
}

TEST_F(TypeInfoTest, ArraysArriveAsTheCallersArrayPointer) {
  SAFEARRAY* values = SafeArrayCreateVector(VT_R8, 1, 3);
  for (LONG i = 1; i <= 3; ++i) {
    const double v = i * 10;
    SafeArrayPutElement(values, &i, &v);
  }
  VARIANT byValue;
  VariantInit(&byValue);
  byValue.vt = VT_ARRAY | VT_R8;
  byValue.parray = values;
  ASSERT_EQ(Call({u"Values"}, DISPATCH_PROPERTYPUT, {byValue}, {DISPID_PROPERTYPUT}), S_OK);
  VARIANT byRef;
  VariantInit(&byRef);
  byRef.vt = VT_BYREF | VT_ARRAY | VT_R8;
  // The member gets the address of values itself here, whereas the by-value case points at the
  // parray field of the argument.
  byRef.pparray = &values;
  ASSERT_EQ(Call({u"Values"}, DISPATCH_PROPERTYPUT, {byRef}, {DISPID_PROPERTYPUT}), S_OK);
  EXPECT_EQ(gadget.calls, (std::vector<std::string>{"put_Values 10 20 30", "put_Values 10 20 30"}));
  // A scalar is not wrapped into an array; the mismatch is found during binding.
  EXPECT_EQ(Call({u"Values"}, DISPATCH_PROPERTYPUT, {Long(1)}, {DISPID_PROPERTYPUT}), DISP_E_TYPEMISMATCH);
  // Invoke leaves ownership with the caller, so the array is destroyed once, here, though two
  // variants referred to it.
  EXPECT_EQ(SafeArrayDestroy(values), S_OK);
}

TEST_F(TypeInfoTest, FunctionsTellTheirSlotsAndHiddenFlags) {
  FUNCDESC* desc = nullptr;
  ASSERT_EQ(info->GetFuncDesc(4, &desc), S_OK);
  EXPECT_EQ(desc->memid, 4);
  EXPECT_EQ(desc->invkind, INVOKE_PROPERTYGET);
  EXPECT_EQ(desc->wFuncFlags, FUNCFLAG_FHIDDEN);
  // Seven inherited methods, three of IUnknown and four of IDispatch, precede slot 4, hence 11
  // pointers.
  EXPECT_EQ(desc->oVft, static_cast<short>(11 * sizeof(void*)));
  info->ReleaseFuncDesc(desc);
  ASSERT_EQ(info->GetFuncDesc(1, &desc), S_OK);
  EXPECT_EQ(desc->wFuncFlags, 0);
  // The optional index counts; the return value does not.
  EXPECT_EQ(desc->cParamsOpt, 1);
  info->ReleaseFuncDesc(desc);
  // Six entries have indexes 0 to 5. On failure desc is set to null, so nothing needs releasing.
  EXPECT_EQ(info->GetFuncDesc(6, &desc), TYPE_E_ELEMENTNOTFOUND);
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(Call({u"part"}, DISPATCH_PROPERTYGET, {}, {}, &result), S_OK);  // hidden members bind by name
  EXPECT_EQ(result.vt, VT_DISPATCH);
  EXPECT_EQ(result.pdispVal, &gadget);
}

TEST_F(TypeInfoTest, AFailingMemberIsAnExceptionWithItsStatusAndErrorInfo) {
  EXCEPINFO exception{};
  EXPECT_EQ(Call({u"Broken"}, DISPATCH_METHOD, {}, {}, nullptr, &exception), DISP_E_EXCEPTION);
  // Invoke itself returns DISP_E_EXCEPTION, and the member's own status survives in scode.
  EXPECT_EQ(exception.scode, E_INVALIDARG);
  EXPECT_EQ(compat_com::Utf8FromBstr(exception.bstrDescription), "it broke");
  EXPECT_EQ(compat_com::Utf8FromBstr(exception.bstrSource), "Gadget");
  // The strings were made for the caller, who must free them.
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // taken by Invoke
}

TEST(SafeArray, TwoDimensionsWithAnyLowerBounds) {
  // A bound is a count and then a lower limit, so the indexes run from -1 to 0 and from 5 to 7.
  const SAFEARRAYBOUND bounds[] = {{2, -1}, {3, 5}};
  SAFEARRAY* a = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(SafeArrayGetDim(a), 2u);
  LONG lower = 0, upper = 0;
  ASSERT_EQ(SafeArrayGetLBound(a, 2, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 2, &upper), S_OK);
  EXPECT_EQ(lower, 5);
  EXPECT_EQ(upper, 7);
  const LONG last[] = {0, 7}, outside[] = {1, 7};
  const LONG value = 99;
  ASSERT_EQ(SafeArrayPutElement(a, last, &value), S_OK);
  // The first index varies fastest: (0 + 1) + 2 * (7 - 5) = 5, the last of six elements.
  EXPECT_EQ(static_cast<LONG*>(a->pvData)[5], 99);
  EXPECT_EQ(SafeArrayPutElement(a, outside, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(a, 3, &lower), DISP_E_BADINDEX);
  const SAFEARRAYBOUND three[] = {{1, 0}, {1, 0}, {1, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_R8, 3, three), nullptr);
  // Locks are counted: two need two unlocks before the array can be destroyed, and a refused
  // destroy leaves it usable.
  ASSERT_EQ(SafeArrayLock(a), S_OK);
  ASSERT_EQ(SafeArrayLock(a), S_OK);
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnlock(a), S_OK);
  ASSERT_EQ(SafeArrayUnlock(a), S_OK);
  EXPECT_EQ(SafeArrayUnlock(a), E_UNEXPECTED);
  EXPECT_EQ(SafeArrayDestroy(a), S_OK);
}

}  // namespace
