// VARIANT and SAFEARRAY.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "com/oleauto.h"

namespace {

size_t ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_R8:
      return sizeof(double);
    case VT_I4:
      return sizeof(LONG);
    case VT_I2:
    case VT_BOOL:
      return sizeof(int16_t);
    case VT_UI1:
      return 1;
    default:
      return 0;
  }
}

size_t ElementCount(const SAFEARRAY* a) {
  size_t n = 1;
  for (UINT d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
  return n;
}

// The byte offset of the element at one index per dimension, the last
// varying fastest; false outside the bounds.
bool InBounds(const SAFEARRAY* a, const LONG* index, size_t& offset) {
  size_t flat = 0;
  for (UINT d = 0; d < a->cDims; ++d) {
    const SAFEARRAYBOUND& b = a->rgsabound[d];
    const long long rel = static_cast<long long>(index[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return false;
    flat = flat * b.cElements + static_cast<size_t>(rel);
  }
  offset = flat * a->cbElements;
  return true;
}

// A numeric value of the source, or nullopt for a kind that has none.
bool NumberOf(const VARIANT& v, double& out) {
  switch (v.vt) {
    case VT_EMPTY:
      out = 0;
      return true;
    case VT_I2:
      out = v.iVal;
      return true;
    case VT_I4:
      out = v.lVal;
      return true;
    case VT_UI1:
      out = v.bVal;
      return true;
    case VT_R8:
      out = v.dblVal;
      return true;
    case VT_BOOL:
      out = v.boolVal ? -1 : 0;
      return true;
    default:
      return false;
  }
}

// Reads a number from a text; the whole text (blanks around allowed).
HRESULT ParseNumber(BSTR text, double& out) {
  const std::string s = compat_com::Utf8FromBstr(text);
  const char* begin = s.c_str();
  char* end = nullptr;
  out = std::strtod(begin, &end);
  if (end == begin) return DISP_E_TYPEMISMATCH;
  while (*end == ' ' || *end == '\t') ++end;
  return *end ? DISP_E_TYPEMISMATCH : S_OK;
}

std::string TextOf(double value) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", value);
  return buf;
}

HRESULT FromNumber(VARIANT& dst, double value, VARTYPE vt) {
  auto fits = [&](double lo, double hi) { return !std::isnan(value) && value >= lo - 0.5 && value < hi + 0.5; };
  switch (vt) {
    case VT_EMPTY:
      return S_OK;
    case VT_R8:
      dst.dblVal = value;
      return S_OK;
    case VT_BOOL:
      dst.boolVal = value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    case VT_I2:
      if (!fits(-32768, 32767)) return DISP_E_OVERFLOW;
      dst.iVal = static_cast<int16_t>(std::lround(value));
      return S_OK;
    case VT_I4:
      if (!fits(-2147483648.0, 2147483647.0)) return DISP_E_OVERFLOW;
      dst.lVal = static_cast<LONG>(std::llround(value));
      return S_OK;
    case VT_UI1:
      if (!fits(0, 255)) return DISP_E_OVERFLOW;
      dst.bVal = static_cast<BYTE>(std::lround(value));
      return S_OK;
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds) {
  const size_t size = ElementSize(vt);
  if (dims < 1 || dims > kMaxSafeArrayDims || !bounds || !size) return nullptr;
  auto* a = new SAFEARRAY{};
  a->cDims = static_cast<uint16_t>(dims);
  a->cbElements = static_cast<ULONG>(size);
  for (UINT d = 0; d < dims; ++d) a->rgsabound[d] = bounds[d];
  a->vt = vt;
  const size_t count = ElementCount(a);
  a->pvData = std::calloc(count ? count : 1, size);
  if (!a->pvData) {
    delete a;
    return nullptr;
  }
  return a;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count) {
  const SAFEARRAYBOUND bound{count, lowerBound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
  if (!a) return S_OK;
  if (a->cLocks) return DISP_E_ARRAYISLOCKED;
  std::free(a->pvData);
  delete a;
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  ++a->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* a) {
  if (!a) return E_INVALIDARG;
  if (!a->cLocks) return E_UNEXPECTED;
  --a->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
  if (!a || !data) return E_INVALIDARG;
  *data = a->pvData;
  return SafeArrayLock(a);
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) { return SafeArrayUnlock(a); }

UINT SafeArrayGetDim(SAFEARRAY* a) { return a ? a->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* a) { return a ? a->cbElements : 0; }

HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt) {
  if (!a || !vt) return E_INVALIDARG;
  *vt = a->vt;
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  *bound = a->rgsabound[dim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* bound) {
  if (!a || !bound) return E_INVALIDARG;
  if (dim < 1 || dim > a->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = a->rgsabound[dim - 1];
  *bound = b.lLbound + static_cast<LONG>(b.cElements) - 1;
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* a, const LONG* index, void* value) {
  size_t offset = 0;
  if (!a || !index || !value) return E_INVALIDARG;
  if (!InBounds(a, index, offset)) return DISP_E_BADINDEX;
  std::memcpy(value, static_cast<uint8_t*>(a->pvData) + offset, a->cbElements);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* a, const LONG* index, const void* value) {
  size_t offset = 0;
  if (!a || !index || !value) return E_INVALIDARG;
  if (!InBounds(a, index, offset)) return DISP_E_BADINDEX;
  std::memcpy(static_cast<uint8_t*>(a->pvData) + offset, value, a->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* a, SAFEARRAY** copy) {
  if (!a || !copy) return E_INVALIDARG;
  *copy = SafeArrayCreate(a->vt, a->cDims, a->rgsabound);
  if (!*copy) return E_OUTOFMEMORY;
  std::memcpy((*copy)->pvData, a->pvData, ElementCount(a) * a->cbElements);
  return S_OK;
}

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      if (HRESULT hr = SafeArrayDestroy(v->parray); FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if ((v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH) && v->punkVal) {
      v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dst, const VARIANT* src) {
  if (!dst || !src) return E_INVALIDARG;
  if (dst == src) return S_OK;
  VARIANT copy = *src;
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      if (HRESULT hr = SafeArrayCopy(src->parray, &copy.parray); FAILED(hr)) return hr;
    } else if (src->vt == VT_BSTR && src->bstrVal) {
      copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
      if (!copy.bstrVal) return E_OUTOFMEMORY;
    } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
      src->punkVal->AddRef();
    }
  }
  VariantClear(dst);
  *dst = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dst, const VARIANT* src, uint16_t, VARTYPE vt) {
  if (!dst || !src) return E_INVALIDARG;
  // Read a by-reference source through its pointer.
  VARIANT value;
  VariantInit(&value);
  if (src->vt & VT_BYREF) {
    const VARTYPE base = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
    switch (base) {
      case VT_I2:
        value.iVal = *src->piVal;
        break;
      case VT_I4:
        value.lVal = *src->plVal;
        break;
      case VT_UI1:
        value.bVal = *src->pbVal;
        break;
      case VT_R8:
        value.dblVal = *src->pdblVal;
        break;
      case VT_BOOL:
        value.boolVal = *src->pboolVal;
        break;
      case VT_BSTR:
        value.bstrVal = *src->pbstrVal;
        break;
      case VT_VARIANT:
        return VariantChangeType(dst, src->pvarVal, 0, vt);
      default:
        return DISP_E_TYPEMISMATCH;
    }
    value.vt = base;
  } else {
    value = *src;
  }
  // The same kind: a copy (which keeps what dst owned until it is done).
  if (value.vt == vt) return dst == src && !(src->vt & VT_BYREF) ? S_OK : VariantCopy(dst, &value);
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  if (vt == VT_BSTR) {
    double number = 0;
    if (value.vt == VT_BSTR)
      out.bstrVal = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
    else if (value.vt == VT_BOOL)
      out.bstrVal = compat_com::BstrFromUtf8(value.boolVal ? "True" : "False");
    else if (NumberOf(value, number))
      out.bstrVal = compat_com::BstrFromUtf8(value.vt == VT_EMPTY ? "" : TextOf(number));
    else
      return DISP_E_TYPEMISMATCH;
  } else {
    double number = 0;
    if (value.vt == VT_BSTR) {
      if (HRESULT hr = ParseNumber(value.bstrVal, number); FAILED(hr)) return hr;
    } else if (!NumberOf(value, number)) {
      return DISP_E_TYPEMISMATCH;
    }
    if (HRESULT hr = FromNumber(out, number, vt); FAILED(hr)) return hr;
  }
  VariantClear(dst);
  *dst = out;
  return S_OK;
}
