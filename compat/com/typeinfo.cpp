// Type libraries from constant tables, and the standard dispatch over them.
#include "com/typeinfo.h"

#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/object.h"
#include "registry/registry.h"

namespace compat_com {
namespace {

bool SameName(LPCOLESTR a, const char* b) {
  if (!a || !b) return false;
  size_t i = 0;
  for (; a[i] && b[i]; ++i) {
    if (a[i] > 0x7F) return false;
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return !a[i] && !b[i];
}

bool IsRetval(const ParamData& p) { return (p.flags & PARAMFLAG_FRETVAL) != 0; }

// Uncounted: the library owns its type information for the life of the
// process.
class CTypeInfo final : public ComObject<ITypeInfo> {
 public:
  explicit CTypeInfo(const InterfaceData& data)
      : ComObject({.lifetime = ComLifetime::kUncounted}), data_(data) {}

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (!attr) return E_POINTER;
    *attr = new TYPEATTR{data_.iid, static_cast<WORD>(data_.funcCount), TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION};
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override;
  void ReleaseFuncDesc(FUNCDESC* desc) override { delete desc; }
  HRESULT GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) override;
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  HRESULT Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override;

  const InterfaceData& Data() const { return data_; }

 private:
  std::span<const FuncData> Funcs() const { return {data_.funcs, data_.funcCount}; }
  const FuncData* Find(MEMBERID memid, WORD flags) const;

  const InterfaceData& data_;
};

HRESULT CTypeInfo::GetFuncDesc(UINT index, FUNCDESC** desc) {
  if (!desc) return E_POINTER;
  *desc = nullptr;
  if (index >= data_.funcCount) return TYPE_E_ELEMENTNOTFOUND;
  const FuncData& f = data_.funcs[index];
  auto* d = new FUNCDESC{f.memid, f.invkind, f.flags, static_cast<short>((7 + f.slot) * sizeof(void*)), f.paramCount,
                         0, {}};
  for (short p = 0; p < f.paramCount && p < 8; ++p) {
    d->elemdescParam[p] = ELEMDESC{f.params[p].vt, f.params[p].flags};
    if (f.params[p].flags & PARAMFLAG_FOPT) ++d->cParamsOpt;
  }
  *desc = d;
  return S_OK;
}

HRESULT CTypeInfo::GetNames(MEMBERID memid, BSTR* names, UINT max, UINT* count) {
  if (!names || !count) return E_POINTER;
  *count = 0;
  for (const FuncData& f : Funcs()) {
    if (f.memid != memid) continue;
    if (max > 0) names[(*count)++] = BstrFromUtf8(f.name);
    for (short p = 0; p < f.paramCount && *count < max; ++p)
      if (!IsRetval(f.params[p])) names[(*count)++] = BstrFromUtf8(f.params[p].name);
    return S_OK;
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  if (!names || !ids) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (count == 0) return S_OK;
  // The member's functions share its id; the one with the most
  // parameters names them (a put's index and value, a method's).
  const FuncData* found = nullptr;
  for (const FuncData& f : Funcs())
    if (SameName(names[0], f.name) && (!found || f.paramCount > found->paramCount)) found = &f;
  if (!found) return DISP_E_UNKNOWNNAME;
  ids[0] = found->memid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < count; ++i) {
    for (short p = 0; p < found->paramCount; ++p)
      if (!IsRetval(found->params[p]) && SameName(names[i], found->params[p].name)) ids[i] = p;
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// The function a call with these flags reaches: a put for a put; a method,
// else a get, for a method call; a get for a get.
const FuncData* CTypeInfo::Find(MEMBERID memid, WORD flags) const {
  const FuncData* get = nullptr;
  for (const FuncData& f : Funcs()) {
    if (f.memid != memid) continue;
    if ((flags & DISPATCH_PROPERTYPUT) && f.invkind == INVOKE_PROPERTYPUT) return &f;
    if ((flags & DISPATCH_METHOD) && f.invkind == INVOKE_FUNC) return &f;
    if ((flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) && f.invkind == INVOKE_PROPERTYGET) get = &f;
  }
  return get;
}

// One call's arguments matched to the function's parameters.
class ArgumentFrame {
 public:
  ArgumentFrame(const FuncData& f, DISPPARAMS& params, VARIANT* result) : f_(f), params_(params), result_(result) {
    for (VARIANT& v : slots_) VariantInit(&v);
    for (VARIANT& v : values_) VariantInit(&v);
  }
  ~ArgumentFrame() {
    for (VARIANT& v : values_) VariantClear(&v);
  }
  ArgumentFrame(const ArgumentFrame&) = delete;
  ArgumentFrame& operator=(const ArgumentFrame&) = delete;

  // DISP_E_ status and argError's position when the arguments do not fit.
  HRESULT Bind(UINT* argError);
  HRESULT Call(IDispatch* object) {
    InvokeArgs args(slots_);
    return f_.thunk(object, args);
  }
  // After a successful call: the outs kept here go to the caller's places.
  void Deliver();

 private:
  static constexpr size_t kMax = 8;
  HRESULT Match(std::vector<VARIANT*>& given);
  HRESULT BindIn(short p, VARIANT* arg);
  HRESULT BindOut(short p, VARIANT* arg);

  const FuncData& f_;
  DISPPARAMS& params_;
  VARIANT* result_;
  VARIANT slots_[kMax];   // what the thunk reads: values or places
  VARIANT values_[kMax];  // converted values and outs kept here
  VARIANT* deliver_[kMax] = {};  // a caller's VARIANT that receives values_[p]
};

// The caller's argument for each parameter (null: omitted), positional
// arguments first, then named ones; a put's value is the last parameter.
HRESULT ArgumentFrame::Match(std::vector<VARIANT*>& given) {
  short inputs = f_.paramCount;
  if (inputs > 0 && IsRetval(f_.params[inputs - 1])) --inputs;
  given.assign(static_cast<size_t>(inputs), nullptr);
  const UINT named = params_.cNamedArgs;
  const UINT positional = params_.cArgs - named;
  if (positional > static_cast<UINT>(inputs)) return DISP_E_BADPARAMCOUNT;
  for (UINT i = 0; i < positional; ++i) given[i] = &params_.rgvarg[params_.cArgs - 1 - i];
  const bool put = f_.invkind == INVOKE_PROPERTYPUT;
  for (UINT n = 0; n < named; ++n) {
    DISPID id = params_.rgdispidNamedArgs ? params_.rgdispidNamedArgs[n] : DISPID_UNKNOWN;
    if (id == DISPID_PROPERTYPUT && put) id = inputs - 1;
    if (id < 0 || id >= inputs) return DISP_E_PARAMNOTFOUND;
    if (given[static_cast<size_t>(id)]) return DISP_E_BADPARAMCOUNT;
    given[static_cast<size_t>(id)] = &params_.rgvarg[n];  // named arguments come first
  }
  // A put called with its value alone, positionally, before an omitted index.
  if (put && named == 0 && positional > 0 && positional < static_cast<UINT>(inputs)) {
    given[static_cast<size_t>(inputs) - 1] = given[positional - 1];
    given[positional - 1] = nullptr;
  }
  return S_OK;
}

bool Omitted(const VARIANT* arg) { return !arg || (arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND); }

HRESULT ArgumentFrame::BindIn(short p, VARIANT* arg) {
  const ParamData& d = f_.params[p];
  VARIANT& value = values_[p];
  if (Omitted(arg)) {
    if (!(d.flags & PARAMFLAG_FHASDEFAULT)) return DISP_E_PARAMNOTOPTIONAL;
    value.vt = VT_I4;
    value.lVal = d.defaultValue;
    arg = &value;
  }
  if (d.vt & VT_ARRAY) {
    // The member receives the place of an array pointer: the caller's
    // own for a referenced array, else the variant's.
    if ((arg->vt & VT_ARRAY) && (arg->vt & VT_BYREF)) slots_[p].pparray = arg->pparray;
    else if (arg->vt & VT_ARRAY) slots_[p].pparray = &arg->parray;
    else if (arg->vt == (VT_BYREF | VT_VARIANT) && arg->pvarVal && (arg->pvarVal->vt & VT_ARRAY))
      slots_[p].pparray = &arg->pvarVal->parray;
    else
      return DISP_E_TYPEMISMATCH;
    slots_[p].vt = static_cast<VARTYPE>(VT_BYREF | d.vt);
    return S_OK;
  }
  if (HRESULT hr = VariantChangeType(&value, arg, 0, d.vt); FAILED(hr)) return hr;
  slots_[p] = value;
  return S_OK;
}

HRESULT ArgumentFrame::BindOut(short p, VARIANT* arg) {
  const VARTYPE base = static_cast<VARTYPE>(f_.params[p].vt & ~VT_BYREF);
  VARIANT* into = arg;
  if (IsRetval(f_.params[p])) into = result_;
  if (into && into->vt == (base | VT_BYREF)) {
    slots_[p].vt = into->vt;
    slots_[p].plVal = into->plVal;  // the same place for every pointer member
    return S_OK;
  }
  if (into && into->vt == (VT_BYREF | VT_VARIANT) && into->pvarVal) into = into->pvarVal;
  else if (!IsRetval(f_.params[p]))
    return DISP_E_TYPEMISMATCH;
  // Kept here and delivered into the caller's VARIANT after success.
  values_[p].vt = base;
  slots_[p].vt = static_cast<VARTYPE>(base | VT_BYREF);
  slots_[p].plVal = &values_[p].lVal;  // the union's start serves every kind
  deliver_[p] = into;
  return S_OK;
}

HRESULT ArgumentFrame::Bind(UINT* argError) {
  if (f_.paramCount > static_cast<short>(kMax)) return E_UNEXPECTED;
  std::vector<VARIANT*> given;
  if (HRESULT hr = Match(given); FAILED(hr)) return hr;
  for (short p = 0; p < f_.paramCount; ++p) {
    VARIANT* arg = static_cast<size_t>(p) < given.size() ? given[static_cast<size_t>(p)] : nullptr;
    const bool out = (f_.params[p].vt & VT_BYREF) != 0;
    if (out && !IsRetval(f_.params[p]) && !arg) return DISP_E_PARAMNOTOPTIONAL;
    const HRESULT hr = out ? BindOut(p, arg) : BindIn(p, arg);
    if (FAILED(hr)) {
      if (argError && arg >= params_.rgvarg && arg < params_.rgvarg + params_.cArgs)
        *argError = static_cast<UINT>(arg - params_.rgvarg);
      return hr;
    }
  }
  return S_OK;
}

void ArgumentFrame::Deliver() {
  for (size_t p = 0; p < kMax; ++p) {
    if (!deliver_[p]) continue;
    VariantClear(deliver_[p]);
    *deliver_[p] = values_[p];
    VariantInit(&values_[p]);
  }
}

HRESULT FillException(HRESULT failure, EXCEPINFO* exception) {
  IErrorInfo* info = nullptr;
  GetErrorInfo(0, &info);
  if (exception) {
    *exception = EXCEPINFO{};
    exception->scode = failure;
    if (info) {
      info->GetSource(&exception->bstrSource);
      info->GetDescription(&exception->bstrDescription);
    }
  }
  if (info) info->Release();
  return DISP_E_EXCEPTION;
}

HRESULT CTypeInfo::Invoke(void* instance, MEMBERID memid, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* exception, UINT* argError) {
  if (!instance) return E_INVALIDARG;
  const FuncData* f = Find(memid, flags);
  if (!f) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cNamedArgs > params->cArgs) return E_INVALIDARG;
  VARIANT spare;  // the retval nobody asked for
  VariantInit(&spare);
  ArgumentFrame frame(*f, *params, result ? result : &spare);
  HRESULT hr = frame.Bind(argError);
  if (SUCCEEDED(hr)) {
    SetErrorInfo(0, nullptr);
    hr = frame.Call(static_cast<IDispatch*>(instance));
    if (FAILED(hr)) return FillException(hr, exception);
    frame.Deliver();
  }
  VariantClear(&spare);
  return hr;
}

// Uncounted: a loaded library is kept to the end of the process.
class CTypeLib final : public ComObject<ITypeLib> {
 public:
  explicit CTypeLib(const TypeLibData& data) : ComObject({.lifetime = ComLifetime::kUncounted}) {
    for (const InterfaceData& i : data.interfaces) infos_.push_back(std::make_unique<CTypeInfo>(i));
  }
  UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = index < infos_.size() ? infos_[index].get() : nullptr;
    return *info ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    for (const auto& i : infos_)
      if (i->Data().iid == guid) *info = i.get();
    return *info ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }

 private:
  std::vector<std::unique_ptr<CTypeInfo>> infos_;
};

// The libraries loaded by this process, by their description, each made
// once and kept to the end of the process (as the system keeps a loaded
// library). mutex guards the map; the libraries themselves are immutable.
// Thread: any.
struct LoadedLibsState {
  std::mutex mutex;
  std::map<const TypeLibData*, std::unique_ptr<CTypeLib>> libs;
};

LoadedLibsState& LoadedLibs() {
  static LoadedLibsState state;
  return state;
}

bool Registered(const TypeLibData& lib) {
  const std::string key = "TypeLib\\" + GuidToString(lib.libid) + "\\" + std::to_string(lib.major) + "." +
                          std::to_string(lib.minor);
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

class CErrorObject final : public ComObject<IErrorInfo> {
 public:
  CErrorObject(REFGUID iid, std::string_view source, std::string_view description)
      : iid_(iid), source_(source), description_(description) {}
  HRESULT GetGUID(GUID* guid) override { return guid ? (*guid = iid_, S_OK) : E_POINTER; }
  HRESULT GetSource(BSTR* source) override { return source ? (*source = BstrFromUtf8(source_), S_OK) : E_POINTER; }
  HRESULT GetDescription(BSTR* text) override { return text ? (*text = BstrFromUtf8(description_), S_OK) : E_POINTER; }

 private:
  GUID iid_;
  std::string source_;
  std::string description_;
};

// The thread's error object (one reference held).
thread_local IErrorInfo* t_errorInfo = nullptr;

}  // namespace

IErrorInfo* CreateErrorObject(REFGUID iid, std::string_view source, std::string_view description) {
  return new CErrorObject(iid, source, description);
}

HRESULT LoadRegTypeLib(const TypeLibData& lib, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  LoadedLibsState& state = LoadedLibs();
  std::scoped_lock guard(state.mutex);
  auto it = state.libs.find(&lib);
  if (it == state.libs.end()) {
    if (!Registered(lib)) return TYPE_E_LIBNOTREGISTERED;
    it = state.libs.emplace(&lib, std::make_unique<CTypeLib>(lib)).first;
  }
  *out = it->second.get();
  return S_OK;
}

}  // namespace compat_com

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  if (info) info->AddRef();
  if (compat_com::t_errorInfo) compat_com::t_errorInfo->Release();
  compat_com::t_errorInfo = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = compat_com::t_errorInfo;
  compat_com::t_errorInfo = nullptr;
  return *info ? S_OK : S_FALSE;
}
