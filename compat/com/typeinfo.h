#pragma once
// Type information: the description of a type library's dual interfaces
// (members, dispatch ids, parameters, flags, vtable slots) as constant
// tables a generator writes, served through ITypeLib and ITypeInfo while
// the library is registered, and the standard dispatch over it
// (GetIDsOfNames, Invoke) that dual objects forward their IDispatch to.
//
// Invoke calls a member through the thunk its row names (a function that
// calls the object's method by name with typed arguments), never through a
// computed vtable slot. It binds names without regard to ASCII case,
// member and parameter names alike; gives an omitted optional argument its
// default (an index left out is 1); takes a put's value as the named
// argument DISPID_PROPERTYPUT or as the last positional one; runs a
// property get asked for as a method; writes out-parameters into typed
// references or into referenced VARIANTs; passes arrays as SAFEARRAY**.
// A member that fails makes Invoke answer DISP_E_EXCEPTION with the
// member's status (and the thread's error information, if any was set) in
// the EXCEPINFO, as macro runtimes expect.
//
// Thread: the calling thread (the objects' apartment). The loaded
// libraries are kept process-wide (one lock), like the system's cache.
#include <span>

#include "com/oleauto.h"

inline constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009u);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);

using MEMBERID = DISPID;
using INVOKEKIND = WORD;
inline constexpr INVOKEKIND INVOKE_FUNC = 1;
inline constexpr INVOKEKIND INVOKE_PROPERTYGET = 2;
inline constexpr INVOKEKIND INVOKE_PROPERTYPUT = 4;
inline constexpr WORD FUNCFLAG_FHIDDEN = 0x40;
inline constexpr WORD PARAMFLAG_FIN = 0x1;
inline constexpr WORD PARAMFLAG_FOUT = 0x2;
inline constexpr WORD PARAMFLAG_FRETVAL = 0x8;
inline constexpr WORD PARAMFLAG_FOPT = 0x10;
inline constexpr WORD PARAMFLAG_FHASDEFAULT = 0x20;

namespace compat_com {

class InvokeArgs;
// Calls one member of object with the arguments of one call.
using InvokeThunk = HRESULT (*)(IDispatch* object, InvokeArgs& args);

// A parameter: its name, its kind (VT_I4, VT_R8, VT_BOOL, VT_BSTR,
// VT_DISPATCH, VT_ARRAY | element; an out-parameter adds VT_BYREF),
// PARAMFLAG_ flags and, with PARAMFLAG_FHASDEFAULT, its VT_I4 default.
struct ParamData {
  const char* name;
  VARTYPE vt;
  WORD flags;
  LONG defaultValue;
};

// A member function: memid, INVOKE_ kind, FUNCFLAG_ flags, its vtable
// slot (counted from 0, after the seven of IUnknown and IDispatch), its
// name and its parameters in declaration order (a retval last).
struct FuncData {
  MEMBERID memid;
  INVOKEKIND invkind;
  WORD flags;
  short slot;
  const char* name;
  const ParamData* params;
  short paramCount;
  InvokeThunk thunk;
};

struct InterfaceData {
  IID iid;
  const char* name;
  const FuncData* funcs;
  UINT funcCount;
};

struct TypeLibData {
  GUID libid;
  const char* name;
  WORD major;
  WORD minor;
  std::span<const InterfaceData> interfaces;
};

}  // namespace compat_com

// ---- what ITypeInfo hands out --------------------------------------------------

struct TYPEATTR {
  GUID guid;
  WORD cFuncs;
  WORD wTypeFlags;
};
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;

struct ELEMDESC {
  VARTYPE vt;
  WORD wParamFlags;
};

// One member function. oVft is the byte offset of its slot in the vtable
// (slot index × pointer size, the seven IUnknown/IDispatch slots first).
struct FUNCDESC {
  MEMBERID memid;
  INVOKEKIND invkind;
  WORD wFuncFlags;
  short oVft;
  short cParams;
  short cParamsOpt;
  ELEMDESC elemdescParam[8];
};

class ITypeInfo : public IUnknown {
 public:
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  // index counts the interface's functions from 0.
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  // The member's name and then its parameters' names, at most max.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError) = 0;
};

class ITypeLib : public IUnknown {
 public:
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) = 0;
};

// ---- error information of the thread ---------------------------------------------

class IErrorInfo : public IUnknown {
 public:
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
};

// The thread's error information: Set replaces it (null clears it), Get
// hands it over and clears it (S_FALSE and null when there is none).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

namespace compat_com {

// A new error object with that interface id, source and description.
IErrorInfo* CreateErrorObject(REFGUID iid, std::string_view source, std::string_view description);

// The library described by lib, when the registry holds its key
// "TypeLib\{libid}\<major>.<minor>": the same object for every call while
// the process lives; TYPE_E_LIBNOTREGISTERED otherwise (nothing kept).
HRESULT LoadRegTypeLib(const TypeLibData& lib, ITypeLib** out);

// The arguments of one call in declaration order, retval included: in
// values converted to their declared kinds, out places where the member
// writes (the caller's storage or Invoke's own, copied back on success).
class InvokeArgs {
 public:
  explicit InvokeArgs(VARIANT* slots) : slots_(slots) {}
  LONG Long(UINT i) const { return slots_[i].lVal; }
  double Double(UINT i) const { return slots_[i].dblVal; }
  VARIANT_BOOL Bool(UINT i) const { return slots_[i].boolVal; }
  BSTR Bstr(UINT i) const { return slots_[i].bstrVal; }
  // An array parameter: the place of the caller's array pointer.
  SAFEARRAY** Array(UINT i) const { return slots_[i].pparray; }
  LONG* LongOut(UINT i) const { return slots_[i].plVal; }
  double* DoubleOut(UINT i) const { return slots_[i].pdblVal; }
  VARIANT_BOOL* BoolOut(UINT i) const { return slots_[i].pboolVal; }
  BSTR* BstrOut(UINT i) const { return slots_[i].pbstrVal; }
  SAFEARRAY** ArrayOut(UINT i) const { return slots_[i].pparray; }
  IDispatch** DispatchOut(UINT i) const { return slots_[i].ppdispVal; }

 private:
  VARIANT* slots_;
};

}  // namespace compat_com
