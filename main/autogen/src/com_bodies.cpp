// The member bodies of the automation node objects: one SCPI command or
// query per call, on the STRING port's session.
#include <cstring>
#include <string>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiExecute.h"
#include "autogen/com_node.h"
#include "base/ProgramContext.h"
#include "stx/cp1253.h"
#include "stx/string.h"

namespace brell_com_entries::autogen_scpicom {
namespace {

constexpr size_t kCommandSize = 256;

// The header with each "%d" replaced by the next index, in decimal.
bool FormatHeader(const char* format, const long* n, size_t count, char (&cmd)[kCommandSize]) {
  size_t used = 0, next = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 'd' && next < count) {
      const std::string number = std::to_string(n[next++]);
      if (used + number.size() >= kCommandSize) return false;
      std::memcpy(cmd + used, number.data(), number.size());
      used += number.size();
      ++p;
    } else {
      if (used + 1 >= kCommandSize) return false;
      cmd[used++] = *p;
    }
  }
  cmd[used] = '\0';
  return true;
}

// One call: the member, its indices and header, and the argument list of
// the STRING port's session.
class Body {
 public:
  Body(IDispatch* self, int member) : member_(Members()[static_cast<size_t>(member)]), self_(self) {}

  // E_INVALIDARG for an own index out of its bound (checked first),
  // E_FAIL without a running registry, else S_OK with the header ready.
  HRESULT Prepare(LONG index) {
    if (member_.bound > 0 && (index < 1 || index > member_.bound)) return E_INVALIDARG;
    BrellContext::ProgramContext& context = BrellContext::Current();
    if (!context.registry) return E_FAIL;
    errors_ = context.stringPortErrors;
    args_ = std::make_unique<ScpiArgs>(context.internalScpi.load());
    long n[9] = {};
    size_t count = SetIndices(self_, member_.owner, n);
    if (member_.bound > 0) n[count++] = static_cast<short>(index);
    return FormatHeader(member_.header, n, count, cmd_) ? S_OK : E_FAIL;
  }

  // Runs the header; a SCPI error goes to the STRING port's queue.
  HRESULT Run(bool query) {
    const int nErr = query ? SendScpiQry(cmd_, args_.get()) : SendScpiCmd(cmd_, args_.get());
    if (nErr == 0) return S_OK;
    if (errors_) errors_->ReportError(nErr);
    return E_FAIL;
  }

  ScpiArgs& Args() { return *args_; }
  const MemberRow& Member() const { return member_; }

 private:
  const MemberRow& member_;
  IDispatch* self_;
  BrellContext::IErrorQueue* errors_ = nullptr;
  std::unique_ptr<ScpiArgs> args_;
  char cmd_[kCommandSize] = {};
};

// Narrow texts are code page 1253: a BSTR up to its first NUL (a null one
// is empty), and back.
std::string Narrow(BSTR text) { return text ? stx::Cp1253FromUtf16(std::u16string_view(text, SysStringLen(text))) : std::string(); }
BSTR Wide(const std::string& text) {
  const std::u16string wide = stx::Utf16FromCp1253(text);
  BSTR b = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  if (!b) throw std::bad_alloc();
  return b;
}

// An input array's elements from its lower to its upper bound, locked
// while they are read; false (nothing taken) for a null array, one of
// other than one dimension or of another element type.
template <class T>
bool ReadArray(SAFEARRAY** place, VARTYPE vt, ScpiVector<T>& values) {
  SAFEARRAY* a = place ? *place : nullptr;
  if (!a || SafeArrayGetDim(a) != 1 || a->vt != vt) return false;
  SafeArrayLock(a);
  const auto* data = static_cast<const T*>(a->pvData);
  values.assign(data, data + a->rgsabound[0].cElements);
  SafeArrayUnlock(a);
  return true;
}

template <class T>
SAFEARRAY* NewArray(VARTYPE vt, const std::vector<T>& values) {
  SAFEARRAY* a = SafeArrayCreateVector(vt, 0, static_cast<ULONG>(values.size()));
  if (!a) throw std::bad_alloc();
  if (!values.empty()) std::memcpy(a->pvData, values.data(), values.size() * sizeof(T));
  return a;
}

// One value into the list by the member's kind; false: refused before
// anything was sent.
bool PushValue(ScpiArgs& args, ValueKind kind, void* value) {
  switch (kind) {
    case ValueKind::boolean: args << (*static_cast<VARIANT_BOOL*>(value) == VARIANT_TRUE); return true;
    case ValueKind::integer: args << static_cast<long>(*static_cast<LONG*>(value)); return true;
    case ValueKind::real: args << *static_cast<double*>(value); return true;
    case ValueKind::enumeration:
      args << ScpiEnum(stx::transform_string(Narrow(*static_cast<BSTR*>(value)), ::toupper));
      return true;
    case ValueKind::string: args << Narrow(*static_cast<BSTR*>(value)); return true;
    case ValueKind::reals: {
      ScpiArray values;
      if (!ReadArray(*static_cast<SAFEARRAY***>(value), VT_R8, values)) return false;
      args << values;
      return true;
    }
    case ValueKind::block: {
      ScpiBlock bytes;
      if (!ReadArray(*static_cast<SAFEARRAY***>(value), VT_UI1, bytes)) return false;
      args << bytes;
      return true;
    }
    default: return false;
  }
}

// The next answer into the caller's place by the kind.
void PopValue(ScpiArgs& args, ValueKind kind, void* place) {
  switch (kind) {
    case ValueKind::boolean: {
      bool b = false;
      args >> b;
      *static_cast<VARIANT_BOOL*>(place) = b ? VARIANT_TRUE : VARIANT_FALSE;
      return;
    }
    case ValueKind::integer: {
      long v = 0;
      args >> v;
      *static_cast<LONG*>(place) = static_cast<LONG>(v);
      return;
    }
    case ValueKind::real: args >> *static_cast<double*>(place); return;
    case ValueKind::enumeration: {
      ScpiEnum e;
      args >> e;
      *static_cast<BSTR*>(place) = Wide(e.str());
      return;
    }
    case ValueKind::string: {
      std::string s;
      args >> s;
      *static_cast<BSTR*>(place) = Wide(s);
      return;
    }
    case ValueKind::reals: {
      ScpiArray a;
      args >> a;
      *static_cast<SAFEARRAY**>(place) = NewArray<double>(VT_R8, a);
      return;
    }
    case ValueKind::block: {
      ScpiBlock b;
      args >> b;
      *static_cast<SAFEARRAY**>(place) = NewArray<unsigned char>(VT_UI1, b);
      return;
    }
    default: throw std::logic_error("no value kind");
  }
}

HRESULT PutBody(IDispatch* self, int member, LONG index, void* value) try {
  Body body(self, member);
  if (HRESULT hr = body.Prepare(index); hr != S_OK) return hr;
  if (!PushValue(body.Args(), body.Member().kind, value)) return E_FAIL;
  return body.Run(false);
} catch (...) {
  return E_FAIL;
}

HRESULT GetBody(IDispatch* self, int member, LONG index, void* place) try {
  if (!place) return E_POINTER;
  Body body(self, member);
  if (HRESULT hr = body.Prepare(index); hr != S_OK) return hr;
  if (HRESULT hr = body.Run(true); hr != S_OK) return hr;
  PopValue(body.Args(), body.Member().kind, place);
  return S_OK;
} catch (...) {
  return E_FAIL;
}

}  // namespace

HRESULT Put(IDispatch* self, int member, LONG index, VARIANT_BOOL value) { return PutBody(self, member, index, &value); }
HRESULT Put(IDispatch* self, int member, LONG index, LONG value) { return PutBody(self, member, index, &value); }
HRESULT Put(IDispatch* self, int member, LONG index, double value) { return PutBody(self, member, index, &value); }
HRESULT Put(IDispatch* self, int member, LONG index, BSTR value) { return PutBody(self, member, index, &value); }
HRESULT Put(IDispatch* self, int member, LONG index, SAFEARRAY** value) {
  return PutBody(self, member, index, &value);
}
HRESULT Get(IDispatch* self, int member, LONG index, VARIANT_BOOL* value) { return GetBody(self, member, index, value); }
HRESULT Get(IDispatch* self, int member, LONG index, LONG* value) { return GetBody(self, member, index, value); }
HRESULT Get(IDispatch* self, int member, LONG index, double* value) { return GetBody(self, member, index, value); }
HRESULT Get(IDispatch* self, int member, LONG index, BSTR* value) { return GetBody(self, member, index, value); }
HRESULT Get(IDispatch* self, int member, LONG index, SAFEARRAY** value) { return GetBody(self, member, index, value); }

HRESULT Call(IDispatch* self, int member, LONG index, std::initializer_list<void*> args) try {
  Body body(self, member);
  const MemberRow& m = body.Member();
  bool query = false;
  for (uint8_t i = 0; i < m.argCount; ++i) {
    query = query || m.args[i].out;
    if (m.args[i].out && !*static_cast<void**>(args.begin()[i])) return E_POINTER;
  }
  if (HRESULT hr = body.Prepare(index); hr != S_OK) return hr;
  for (uint8_t i = 0; i < m.argCount; ++i)
    if (!m.args[i].out && !PushValue(body.Args(), m.args[i].kind, args.begin()[i])) return E_FAIL;
  if (HRESULT hr = body.Run(query); hr != S_OK) return hr;
  for (uint8_t i = 0; i < m.argCount; ++i)
    if (m.args[i].out) PopValue(body.Args(), m.args[i].kind, *static_cast<void**>(args.begin()[i]));
  return S_OK;
} catch (...) {
  return E_FAIL;
}

}  // namespace brell_com_entries::autogen_scpicom
