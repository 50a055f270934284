// Late-bound calls as a macro makes them.
#include "testing/late_bound.h"

#include <gtest/gtest.h>

namespace torva::test {
namespace {

// A VARIANT of the given type, its value written by set.
template <class Set>
VARIANT Arg(VARTYPE vt, Set set) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  set(v);
  return v;
}

// The dispatch id of name, or DISPID_UNKNOWN.
DISPID IdOf(IDispatch* object, const std::u16string& name) {
  std::u16string text = name;
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return DISPID_UNKNOWN;
  return id;
}

// Invoke with the member's own failure (an exception's code) as the result.
HRESULT Call(IDispatch* object, DISPID id, WORD kind, DISPPARAMS& params, VARIANT* result) {
  EXCEPINFO raised{};
  const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, result, &raised, nullptr);
  if (hr != DISP_E_EXCEPTION) return hr;
  return raised.scode;
}

}  // namespace

VARIANT LongArg(LONG v) {
  return Arg(VT_I4, [v](VARIANT& x) { x.lVal = v; });
}
VARIANT RealArg(double v) {
  return Arg(VT_R8, [v](VARIANT& x) { x.dblVal = v; });
}
VARIANT BoolArg(VARIANT_BOOL v) {
  return Arg(VT_BOOL, [v](VARIANT& x) { x.boolVal = v; });
}
VARIANT TextArg(const std::string& utf8) {
  return Arg(VT_BSTR, [&utf8](VARIANT& x) { x.bstrVal = compat_com::BstrFromUtf8(utf8); });
}

std::vector<VARIANT> IndexArgs(LONG index) { return index ? std::vector<VARIANT>{LongArg(index)} : std::vector<VARIANT>{}; }

HRESULT InvokeGet(IDispatch* object, const std::u16string& name, VARIANT& result, std::vector<VARIANT> args,
                  WORD kind) {
  VariantInit(&result);
  const DISPID id = IdOf(object, name);
  if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  return Call(object, id, kind, params, &result);
}

HRESULT InvokePut(IDispatch* object, const std::u16string& name, VARIANT value, std::vector<VARIANT> index) {
  const DISPID id = IdOf(object, name);
  if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
  std::vector<VARIANT> args = {value};
  args.insert(args.end(), index.begin(), index.end());
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args.data(), &named, static_cast<UINT>(args.size()), 1};
  return Call(object, id, DISPATCH_PROPERTYPUT, params, nullptr);
}

void ExpectIndicesRefused(IDispatch* object, const std::u16string& name, std::initializer_list<LONG> indices) {
  for (LONG index : indices) {
    VARIANT none;
    EXPECT_EQ(InvokeGet(object, name, none, {LongArg(index)}), E_INVALIDARG) << "index " << index;
    EXPECT_EQ(none.vt, VT_EMPTY) << "index " << index;
  }
}

}  // namespace torva::test
