#pragma once
// COM inside one process: identities (GUID), the base interface IUnknown,
// class factories, the thread's apartment and activation of registered
// classes by class id or ProgID. There is no transport between processes:
// a "local server" registers its class objects here and they are created
// by clients in the same process (the VBA host, tests).
//
// Reference counting follows COM: every interface pointer handed out holds
// one reference, which its receiver gives back with Release.
//
// Thread: a thread calls CoInitializeEx before it registers or creates
// classes (CO_E_NOTINITIALIZED otherwise). The class table is locked; the
// objects themselves are used on the thread of their apartment.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "com/hresult.h"
#include "win/win.h"

using ULONG = uint32_t;
using LCID = DWORD;
using DISPID = LONG;
using VARTYPE = uint16_t;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

// ---- status codes beyond com/hresult.h -------------------------------------

constexpr HRESULT MakeFailure(uint32_t code) { return static_cast<HRESULT>(code); }
inline constexpr HRESULT E_OUTOFMEMORY = MakeFailure(0x8007000Eu);
inline constexpr HRESULT CO_E_NOTINITIALIZED = MakeFailure(0x800401F0u);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeFailure(0x800401F3u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeFailure(0x80010106u);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeFailure(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeFailure(0x80040111u);
inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeFailure(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeFailure(0x80040202u);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeFailure(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeFailure(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeFailure(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeFailure(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeFailure(0x80020006u);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeFailure(0x80020008u);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeFailure(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = MakeFailure(0x8002000Bu);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeFailure(0x8002000Du);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeFailure(0x8002000Eu);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeFailure(0x8002000Fu);
// A failure of the registry (Win32 error code n) as a status.
constexpr HRESULT HRESULT_FROM_WIN32(LONG n) {
  return n <= 0 ? n : static_cast<HRESULT>((static_cast<uint32_t>(n) & 0xFFFFu) | 0x80070000u);
}

// ---- identities --------------------------------------------------------------

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  bool operator==(const GUID&) const = default;
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either
// case; the braces may be left out); nullopt for anything else.
constexpr std::optional<GUID> ParseGuid(std::string_view text) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return std::nullopt;
  uint8_t bytes[16] = {};
  int n = 0;
  for (size_t i = 0; i < 36; ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return std::nullopt;
      continue;
    }
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    bytes[n / 2] = static_cast<uint8_t>(bytes[n / 2] << 4 | v);
    ++n;
  }
  GUID g{};
  g.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
            static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  g.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  g.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
  return g;
}
// For identities written in the source: a malformed text fails to compile.
consteval GUID MakeGuid(std::string_view text) { return ParseGuid(text).value(); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string GuidToString(REFGUID guid);
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

inline constexpr IID IID_IUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = MakeGuid("{00000001-0000-0000-C000-000000000046}");
inline constexpr IID IID_IDispatch = MakeGuid("{00020400-0000-0000-C000-000000000046}");
inline constexpr IID IID_IConnectionPointContainer = MakeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_IConnectionPoint = MakeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
inline constexpr IID IID_NULL = GUID{};

// ---- interfaces --------------------------------------------------------------

// Every interface names the IID QueryInterface answers for it as kIid
// (com/object.h); one that declares none answers its base's.
class IUnknown {
 public:
  static constexpr const IID& kIid = IID_IUnknown;
  virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  virtual ~IUnknown() = default;
};

class IClassFactory : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IClassFactory;
  // outer: the controlling object when the new one is aggregated (then
  // only IID_IUnknown may be asked for).
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

// ---- apartment and activation ------------------------------------------------

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = 0x17;
constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

// S_OK the first time on a thread, S_FALSE again (each call is paired with
// CoUninitialize), RPC_E_CHANGED_MODE for another concurrency model.
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize();

// Makes the class object known to this process's clients under clsid (one
// reference is taken). A single-use object serves one client and is then
// withdrawn. cookie identifies the registration for CoRevokeClassObject.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// REGDB_E_CLASSNOTREG when no class object is registered for clsid.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID iid, void** out);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);
// The class id a ProgID names in the registry (the ProgID's "CLSID" key,
// or that of its "CurVer"); CO_E_CLASSSTRING when it names none.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
// A class id written as text ("{...}"); CO_E_CLASSSTRING when malformed.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
