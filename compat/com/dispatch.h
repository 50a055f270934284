#pragma once
// IDispatch from a table: an automation object describes its members (id,
// name, kind, parameters) in a table of rows, each with a small function
// that calls the object's own method, and forwards GetIDsOfNames and
// Invoke to the two functions here. They find the member, check the
// argument count, convert the in-arguments to the declared kinds and hand
// the out-arguments through, so the members see typed values only.
//
// Thread: the calling thread (the object's apartment).
#include <span>

#include "com/oleauto.h"

inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);

namespace compat_com {

inline constexpr UINT kMaxDispParams = 4;

// A parameter: its kind (VT_BSTR, VT_I4, VT_R8, VT_BOOL, VT_DISPATCH; an
// out-parameter adds VT_BYREF) and its name.
struct DispParam {
  VARTYPE vt;
  const char* name;
};

// The arguments of one call, in declaration order.
class DispCall {
 public:
  DispCall(VARIANT* converted, VARIANT** byRef, UINT count, VARIANT* result);

  BSTR Bstr(UINT i) const { return converted_[i].bstrVal; }
  LONG Long(UINT i) const { return converted_[i].lVal; }
  double Double(UINT i) const { return converted_[i].dblVal; }
  bool Bool(UINT i) const { return converted_[i].boolVal != VARIANT_FALSE; }
  IDispatch* Dispatch(UINT i) const { return converted_[i].pdispVal; }
  // An out-parameter's slot in the caller's storage.
  BSTR* BstrOut(UINT i) const { return byRef_[i]->pbstrVal; }

  // The slot of a property's value: in the caller's result, or (when the
  // caller wants none) in a variant that is cleared after the call.
  BSTR* ResultBstr() { return &Result(VT_BSTR)->bstrVal; }
  IDispatch** ResultDispatch() { return &Result(VT_DISPATCH)->pdispVal; }
  VARIANT* ResultVariant() { return Result(VT_EMPTY); }

 private:
  VARIANT* Result(VARTYPE vt);

  VARIANT* converted_;
  VARIANT** byRef_;
  UINT count_;
  VARIANT* result_;
};

struct DispMember {
  DISPID id;
  const char* name;
  WORD kind;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT
  UINT paramCount;
  DispParam params[kMaxDispParams];
  HRESULT (*call)(void* object, DispCall& call);
};

// Member names (without regard to ASCII case), then the names of its
// parameters (their positions); DISP_E_UNKNOWNNAME with DISPID_UNKNOWN
// for each name not found.
HRESULT DispGetIDsOfNames(std::span<const DispMember> members, LPOLESTR* names, UINT count, DISPID* ids);

// Runs the member for id and the flags (a property get is also reached by
// a method call, as automation clients do); arguments may be given by
// name (the ids DispGetIDsOfNames gives their names). Errors:
// DISP_E_MEMBERNOTFOUND, DISP_E_PARAMNOTFOUND (an id no parameter has),
// DISP_E_BADPARAMCOUNT (also for a parameter given twice), DISP_E_TYPEMISMATCH or the conversion's status
// with argError set to the argument's position in params->rgvarg.
HRESULT DispInvokeTable(std::span<const DispMember> members, void* object, DISPID id, WORD flags, DISPPARAMS* params,
                        VARIANT* result, UINT* argError);

}  // namespace compat_com
