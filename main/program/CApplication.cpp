/*
 * Implements the automation object that clients reach either through its interface or by name
 * through IDispatch, where one member table serves both the name lookup and the call. Reference
 * counting runs through two layers: the public AddRef and Release go to the controlling object,
 * which is the inner object unless an outer one aggregates it, and the inner object does the real
 * counting in the base class. Clients lock the server from construction to destruction, the global
 * object once per reference. The members look the registry's parts up at the time of the call, so
 * they answer with an error when a part is absent.
 */
#include "program/CApplication.h"

#include "autogen/com_node.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "base/brell_ver.h"
#include "program/ApplicationNames.h"
#include "program/PartsFactory.h"
#include "program/RemotePorts.h"
#include "stx/assert.h"

namespace brell_com_entries {
namespace {

// The pointer must be the CApplication pointer that Invoke passes as this. The class has several
// bases, so a pointer to one of its interfaces could have another address and the cast would not
// correct it.
CApplication& AppOf(void* object) { return *static_cast<CApplication*>(object); }

HRESULT CallApplication(void* o, compat_com::DispCall& c) {
  // The result slot holds an IDispatch pointer, so the typed pointer is received in a local and
  // converted on assignment. On failure the slot is given null.
  IApplication* app = nullptr;
  const HRESULT hr = AppOf(o).get_Application(&app);
  *c.ResultDispatch() = app;
  return hr;
}
HRESULT CallName(void* o, compat_com::DispCall& c) { return AppOf(o).get_Name(c.ResultBstr()); }
HRESULT CallVbaVersion(void* o, compat_com::DispCall& c) { return AppOf(o).get_VBAVersion(c.ResultBstr()); }
HRESULT CallParse(void* o, compat_com::DispCall& c) { return AppOf(o).Parse(c.Bstr(0), c.BstrOut(1)); }
HRESULT CallScpi(void* o, compat_com::DispCall& c) { return AppOf(o).get_SCPI(c.ResultDispatch()); }

namespace names = application_names;
// Each row gives id, name, kind, argument count, argument types with names, and the handler. Parse
// has two arguments, the second by reference for the response.
constexpr compat_com::DispMember kMembers[] = {
    {DISPID_Application, names::kApplication, DISPATCH_PROPERTYGET, 0, {}, &CallApplication},
    {DISPID_Name, names::kName, DISPATCH_PROPERTYGET, 0, {}, &CallName},
    {DISPID_VBAVersion, names::kVbaVersion, DISPATCH_PROPERTYGET, 0, {}, &CallVbaVersion},
    {DISPID_Parse, names::kParse, DISPATCH_METHOD, 2,
     {{VT_BSTR, names::kCommand}, {VT_BYREF | VT_BSTR, names::kResponse}}, &CallParse},
    {DISPID_SCPI, names::kScpi, DISPATCH_PROPERTYGET, 0, {}, &CallScpi},
};

}  // namespace

CApplication::CApplication(IServerLock* lock) : CApplication(Kind::Global, nullptr, lock) {}

// Both count from 0: CreateClient's first query gives the client its
// reference. The registry's object is a member: its count only records.
CApplication::CApplication(Kind kind, IUnknown* outer, IServerLock* lock)
    : Base({.lifetime = kind == Kind::Global ? compat_com::ComLifetime::kKeepAtZero
                                             : compat_com::ComLifetime::kDeleteAtZero,
            .initialRefs = 0}),
      kind_(kind),
      lock_(lock),
      inner_(*this),
      controlling_(outer ? outer : &inner_),
      events_(*this, DIID__IApplicationEvents) {
  // Paired with the unlock in the destructor. The global object takes no lock here, otherwise its
  // mere existence would keep the server locked.
  if (kind_ == Kind::Client) LockServer();
}

void CApplication::LockServer() {
  if (lock_) lock_->Lock();
}

void CApplication::UnlockServer() {
  if (lock_) lock_->Unlock();
}

CApplication::~CApplication() {
  // The sinks are disconnected while a client object still holds its server lock; the lock is
  // given up last.
  events_.UnadviseAll();
  if (kind_ == Kind::Client) UnlockServer();
}

HRESULT CApplication::CreateClient(IUnknown* outer, REFIID iid, void** out, IServerLock* lock) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // An aggregating caller must ask for IUnknown, because that is the only way it gets the inner
  // object; any other interface would count on the outer one.
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  // The outer pointer is stored without a reference, as COM aggregation requires: the outer object
  // owns this one, and a reference back would keep both alive forever.
  auto* app = new CApplication(Kind::Client, outer, lock);
  // The inner object answers the first query, so an aggregating outer
  // object receives the object's own IUnknown.
  app->inner_.AddRef();
  // The AddRef before makes the count 1, a successful query makes it 2 for an unaggregated client,
  // and the Release leaves the caller's 1. If the query fails, the Release drops the count to 0
  // and deletes the object, so app must not be used afterwards.
  const HRESULT hr = app->inner_.QueryInterface(iid, out);
  app->inner_.Release();
  return hr;
}

// Another interface adds its reference through the object's AddRef, so
// an aggregated object's references are the outer object's.
HRESULT CApplication::Inner::QueryInterface(REFIID iid, void** out) {
  if (!out || iid != IID_IUnknown) return owner_.Base::QueryInterface(iid, out);
  *out = static_cast<IUnknown*>(this);
  AddRef();
  return S_OK;
}

ULONG CApplication::Inner::AddRef() {
  if (owner_.kind_ == Kind::Global) owner_.LockServer();
  // The base is named explicitly: an unqualified owner_.AddRef() would go through controlling_
  // and, without an outer object, come back here without end.
  return owner_.Base::AddRef();
}

// A client's last release deletes the object: nothing of it is touched after.
ULONG CApplication::Inner::Release() {
  if (owner_.kind_ != Kind::Global) return owner_.Base::Release();
  // The global object survives a count of 0, so its owner can still be used to unlock the server
  // after the release.
  const ULONG n = owner_.Base::Release();
  owner_.UnlockServer();
  return n;
}

HRESULT CApplication::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CApplication::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  // No type information is offered, in line with the count of 0, so clients bind through
  // GetIDsOfNames and Invoke.
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CApplication::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  return compat_com::DispGetIDsOfNames(kMembers, names, count, ids);
}

HRESULT CApplication::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                             UINT* argError) {
  return compat_com::DispInvokeTable(kMembers, this, id, flags, params, result, argError);
}

HRESULT CApplication::get_Application(IApplication** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The query goes to the controlling object, so for an aggregated object the outer one decides
  // the answer. On success the caller owns a reference.
  return QueryInterface(IID_IApplication, reinterpret_cast<void**>(out));
}

HRESULT CApplication::get_Name(BSTR* out) {
  if (!out) return E_POINTER;
  *out = compat_com::BstrFromUtf8(brell_ver_get_exe_name());
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT CApplication::get_VBAVersion(BSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Ibrell_instances* registry = BrellContext::Registry();
  BrellParts::IBrellVba* vba = registry ? registry->GetVba() : nullptr;
  if (!vba) return E_FAIL;
  std::string version;
  const HRESULT hr = vba->GetVersion(version);
  // Whatever error the VBA part gives, the client sees E_FAIL and a null text.
  if (FAILED(hr)) return E_FAIL;
  *out = compat_com::BstrFromUtf8(version);
  return hr;
}

HRESULT CApplication::Parse(BSTR command, BSTR* response) {
  // The response pointer is checked here: a client passing none gets a
  // status, not a crash in the port.
  if (!response) return E_POINTER;
  Ibrell_instances* registry = BrellContext::Registry();
  BrellStringParser* port = registry ? registry->GetStringParser() : nullptr;
  if (!port) return E_FAIL;
  return BrellPorts::ParseText(*port, command, response);
}

HRESULT CApplication::get_SCPI(IDispatch** out) {
  if (!out) return E_POINTER;
  // The generated root node ISCPI: one static object for the process.
  *out = autogen_scpicom::ScpiRoot();
  return *out ? S_OK : E_FAIL;
}

HRESULT CApplication::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != DIID__IApplicationEvents) return CONNECT_E_NOCONNECTION;
  // The query adds the reference that the caller must release.
  return events_.QueryInterface(IID_IConnectionPoint, reinterpret_cast<void**>(out));
}

HRESULT CApplication::GetDefaultEventIid(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = DIID__IApplicationEvents;
  return S_OK;
}

HRESULT CApplication::GetEventName(DISPID id, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  if (id != DISPID_OnEvent) return DISP_E_MEMBERNOTFOUND;
  *name = compat_com::BstrFromUtf8(application_names::kOnEvent);
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT CApplication::FireOnEvent(const std::string& reason, const std::string& option) {
  VARIANT args[2];
  args[0].vt = VT_BSTR;
  args[0].bstrVal = compat_com::BstrFromUtf8(reason);
  args[1].vt = VT_BSTR;
  args[1].bstrVal = compat_com::BstrFromUtf8(option);
  const HRESULT hr = events_.FireDispatch(DISPID_OnEvent, args);
  // The strings belong to this call and are freed once the sinks have returned, whatever the
  // result, so a sink that keeps one must copy it.
  VariantClear(&args[0]);
  VariantClear(&args[1]);
  return hr;
}

HRESULT CApplicationFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  return CApplication::CreateClient(outer, iid, out, lock_);
}

HRESULT CApplicationFactory::LockServer(BOOL lock) {
  // Without a lock object the request succeeds and counts nothing. Otherwise each TRUE needs a
  // matching FALSE from the client, as no balance is kept here.
  if (!lock_) return S_OK;
  if (lock)
    lock_->Lock();
  else
    lock_->Unlock();
  return S_OK;
}

}  // namespace brell_com_entries
