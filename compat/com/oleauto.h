#pragma once
// OLE Automation: texts (BSTR, UTF-16 with their length in front), the
// VARIANT kinds the program passes, SAFEARRAYs of one or two dimensions
// with any lower bounds, and IDispatch, the late-bound interface of
// automation objects.
//
// Ownership as in COM: a BSTR, an array or an interface inside a VARIANT
// belongs to the VARIANT and goes with VariantClear; a VT_BYREF variant
// only points at its caller's storage. Thread: any (no shared state).
#include <string>
#include <string_view>

#include "com/com.h"

// ---- texts ---------------------------------------------------------------------

// A copy of the NUL-terminated text (null for a null text).
BSTR SysAllocString(const OLECHAR* text);
// length characters (may contain NULs); a null text gives that many
// characters not yet written, for the caller to fill (as the system's
// does: a long text is not written twice).
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
// Characters, without the terminating NUL; 0 for a null text.
UINT SysStringLen(BSTR text);

namespace compat_com {

// Text conversions. Invalid UTF-8 bytes and unpaired surrogates become
// U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
// The code point that starts at text[at], as Utf16FromUtf8 reads it;
// at moves past it.
char32_t DecodeUtf8(std::string_view text, size_t& at);
std::string Utf8FromUtf16(std::u16string_view text);
BSTR BstrFromUtf8(std::string_view text);
// A null BSTR is the empty text.
std::string Utf8FromBstr(BSTR text);

// Owns one BSTR.
class CBstr {
 public:
  CBstr() = default;
  explicit CBstr(std::string_view utf8) : s_(BstrFromUtf8(utf8)) {}
  ~CBstr() { SysFreeString(s_); }
  CBstr(const CBstr&) = delete;
  CBstr& operator=(const CBstr&) = delete;

  BSTR Get() const { return s_; }
  // For out parameters: frees the text held and hands out the slot.
  BSTR* Receive() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  BSTR Detach() {
    BSTR s = s_;
    s_ = nullptr;
    return s;
  }
  std::string Utf8() const { return Utf8FromBstr(s_); }

 private:
  BSTR s_ = nullptr;
};

}  // namespace compat_com

// ---- arrays --------------------------------------------------------------------

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

inline constexpr UINT kMaxSafeArrayDims = 2;

// rgsabound[d] describes dimension d + 1 (1-based, as the functions below
// count them); the elements lie with the last index varying fastest.
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[kMaxSafeArrayDims];
  VARTYPE vt;  // the element kind
};

// Elements of VT_R8, VT_I4, VT_I2, VT_BOOL or VT_UI1, zero-filled; null for
// any other element kind or for more than two dimensions.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
// DISP_E_ARRAYISLOCKED while it is locked (its data accessed).
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// A lock keeps the array from being destroyed; locks nest. Unlocking an
// array that holds no lock is E_UNEXPECTED.
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
// A lock and the data, and its release.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
UINT SafeArrayGetElemsize(SAFEARRAY* array);
HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
// dim counts from 1 up to the array's dimensions (DISP_E_BADINDEX otherwise).
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
// One element by its indices, one per dimension (within the bounds;
// DISP_E_BADINDEX otherwise).
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, const void* value);
HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);

// ---- variants ------------------------------------------------------------------

class IDispatch;

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_UI1 = 17,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    int16_t iVal;
    LONG lVal;
    BYTE bVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    int16_t* piVal;
    LONG* plVal;
    BYTE* pbVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
  };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what the variant owns and leaves it VT_EMPTY.
HRESULT VariantClear(VARIANT* v);
// A deep copy (texts and arrays copied, interfaces referenced again).
HRESULT VariantCopy(VARIANT* dst, const VARIANT* src);
// Converts between VT_EMPTY, VT_I2, VT_I4, VT_UI1, VT_R8, VT_BOOL and VT_BSTR
// (a by-reference source is read through; reals round half away from zero,
// as everywhere in the program); a value that does not fit gives
// DISP_E_OVERFLOW, a text that is no number or other kinds
// DISP_E_TYPEMISMATCH. dst may be src.
HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t flags, VARTYPE vt);

// ---- IDispatch -------------------------------------------------------------------

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr LCID LOCALE_USER_DEFAULT = 0x400;

struct DISPPARAMS {
  VARIANTARG* rgvarg;  // the arguments in reverse order: the last one first
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  BSTR bstrSource;
  BSTR bstrDescription;
  HRESULT scode;
};

// The interface descriptions behind an object (com/typeinfo.h); objects
// whose dispatch is table-driven (com/dispatch.h) provide none.
class ITypeInfo;

class IDispatch : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IDispatch;
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* exception, UINT* argError) = 0;
};
