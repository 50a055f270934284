#include "com/dispatch.h"

#include <string>

#include "stx/string.h"

namespace compat_com {
namespace {

const DispMember* FindMember(std::span<const DispMember> members, DISPID id, WORD flags) {
  for (const DispMember& m : members)
    if (m.id == id && (m.kind & flags)) return &m;
  return nullptr;
}

// The storage an out-argument points at: a BSTR slot directly, or a
// by-reference variant that is made to hold a text.
VARIANT* OutSlot(VARIANT& arg, VARTYPE declared, VARIANT& holder) {
  const VARTYPE base = static_cast<VARTYPE>(declared & ~VT_BYREF);
  if (arg.vt == declared) return &arg;
  if (arg.vt == (VT_BYREF | VT_VARIANT) && arg.pvarVal) {
    VariantClear(arg.pvarVal);
    arg.pvarVal->vt = base;
    VariantInit(&holder);
    holder.vt = declared;
    holder.pbstrVal = &arg.pvarVal->bstrVal;  // the same place for every pointer member
    return &holder;
  }
  return nullptr;
}

}  // namespace

DispCall::DispCall(VARIANT* converted, VARIANT** byRef, UINT count, VARIANT* result)
    : converted_(converted), byRef_(byRef), count_(count), result_(result) {}

VARIANT* DispCall::Result(VARTYPE vt) {
  VARIANT* r = result_ ? result_ : &converted_[count_];  // the spare slot after the arguments
  VariantClear(r);
  r->vt = vt;
  return r;
}

HRESULT DispGetIDsOfNames(std::span<const DispMember> members, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  if (count == 0) return S_OK;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  const DispMember* found = nullptr;
  const std::string first = Utf8FromUtf16(names[0] ? names[0] : u"");
  for (const DispMember& m : members) {
    if (stx::EqualsNoCase(first, m.name)) {
      found = &m;
      break;
    }
  }
  if (!found) return DISP_E_UNKNOWNNAME;
  ids[0] = found->id;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    const std::string name = Utf8FromUtf16(names[i] ? names[i] : u"");
    for (UINT p = 0; p < found->paramCount; ++p)
      if (stx::EqualsNoCase(name, found->params[p].name)) ids[i] = static_cast<DISPID>(p);
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT DispInvokeTable(std::span<const DispMember> members, void* object, DISPID id, WORD flags, DISPPARAMS* params,
                        VARIANT* result, UINT* argError) {
  const DispMember* m = FindMember(members, id, flags);
  if (!m) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cArgs != m->paramCount || params->cNamedArgs > params->cArgs) return DISP_E_BADPARAMCOUNT;
  // Each parameter's argument: the positional ones in order (rgvarg holds
  // the last one first), then the named ones where their ids say (a put's
  // value is the last parameter).
  VARIANT* given[kMaxDispParams] = {};
  const UINT positional = params->cArgs - params->cNamedArgs;
  for (UINT i = 0; i < positional; ++i) given[i] = &params->rgvarg[params->cArgs - 1 - i];
  for (UINT n = 0; n < params->cNamedArgs; ++n) {
    DISPID at = params->rgdispidNamedArgs ? params->rgdispidNamedArgs[n] : DISPID_UNKNOWN;
    if (at == DISPID_PROPERTYPUT && (m->kind & DISPATCH_PROPERTYPUT)) at = static_cast<DISPID>(m->paramCount) - 1;
    if (at < 0 || static_cast<UINT>(at) >= m->paramCount) return DISP_E_PARAMNOTFOUND;
    if (given[at]) return DISP_E_BADPARAMCOUNT;
    given[at] = &params->rgvarg[n];
  }

  VARIANT converted[kMaxDispParams + 1];  // one spare for a result nobody asked for
  VARIANT holders[kMaxDispParams];
  VARIANT* byRef[kMaxDispParams] = {};
  for (VARIANT& v : converted) VariantInit(&v);
  HRESULT hr = S_OK;
  for (UINT i = 0; i < m->paramCount && SUCCEEDED(hr); ++i) {
    VARIANT& arg = *given[i];
    const UINT position = static_cast<UINT>(&arg - params->rgvarg);
    const VARTYPE declared = m->params[i].vt;
    if (declared & VT_BYREF) {
      byRef[i] = OutSlot(arg, declared, holders[i]);
      if (!byRef[i]) hr = DISP_E_TYPEMISMATCH;
    } else {
      hr = VariantChangeType(&converted[i], &arg, 0, declared);
    }
    if (FAILED(hr) && argError) *argError = position;
  }
  if (SUCCEEDED(hr)) {
    DispCall call(converted, byRef, m->paramCount, result);
    hr = m->call(object, call);
  }
  for (VARIANT& v : converted) VariantClear(&v);
  return hr;
}

}  // namespace compat_com
