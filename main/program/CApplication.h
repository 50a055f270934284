#pragma once
// The automation Application object, the only creatable class of the
// program's automation server and the root of its object model: clients
// and macros read its Name and VBAVersion, run SCPI text through Parse,
// reach every setting through its SCPI property and receive OnEvent
// (ReasonStr, OptionStr).
//
// Two kinds of object exist. The registry holds one global object: its
// references are the server's lock count (each AddRef locks the server,
// each Release unlocks it), it is never deleted before the registry, and
// only it raises OnEvent. Every client that creates the class gets an
// object of its own, which locks the server while it lives and may be
// aggregated; its events never fire.
//
// Members answer HRESULTs: E_POINTER for a null out pointer (the value is
// set to null first), E_FAIL when the registry or the part a member needs
// is missing.
//
// Thread: the UI thread (the server's apartment).
#include <cstdint>
#include <string>

#include "autogen/com_node.h"  // LIBID_TorvaLib, CalcIndexPos
#include "base/BrellEventHost.h"
#include "com/connpoint.h"
#include "com/dispatch.h"
#include "com/object.h"

namespace brell_com_entries {

inline constexpr CLSID CLSID_Application = MakeGuid("{4538E858-710C-4162-B20D-11FAA40365B7}");
inline constexpr IID IID_IApplication = MakeGuid("{3DB19841-AB21-433F-A203-E3FEF9176B6A}");
inline constexpr IID DIID__IApplicationEvents = MakeGuid("{9E8DC423-D16C-4872-8591-8A1232CAB607}");

// Dispatch ids of IApplication and of the event.
inline constexpr DISPID DISPID_Application = 1;
inline constexpr DISPID DISPID_Name = 2;
inline constexpr DISPID DISPID_VBAVersion = 3;
inline constexpr DISPID DISPID_Parse = 4;
inline constexpr DISPID DISPID_SCPI = 6;
inline constexpr DISPID DISPID_OnEvent = 1;

// The dual interface: the members below, also reached through IDispatch.
class IApplication : public IDispatch {
 public:
  static constexpr const IID& kIid = IID_IApplication;
  virtual HRESULT get_Application(IApplication** out) = 0;
  virtual HRESULT get_Name(BSTR* out) = 0;
  virtual HRESULT get_VBAVersion(BSTR* out) = 0;
  // command may be null (the empty text); response receives a new text or
  // null. A null response pointer is E_POINTER.
  virtual HRESULT Parse(BSTR command, BSTR* response) = 0;
  virtual HRESULT get_SCPI(IDispatch** out) = 0;
};

// The server's lock count, kept by the server module. Every object of the
// server holds one lock while it lives; each object takes the lock it
// counts on at construction (borrowed; null: none, nothing is counted).
class IServerLock {
 public:
  virtual LONG Lock() = 0;
  virtual LONG Unlock() = 0;

 protected:
  ~IServerLock() = default;
};

class CApplication final
    : public compat_com::ComObject<IApplication, IConnectionPointContainer, IProvideEventNames>,
      public BrellEvent::IApplicationEvents {
 public:
  enum class Kind { Global, Client };

  // The registry's object.
  explicit CApplication(IServerLock* lock = nullptr);
  ~CApplication() override;
  CApplication(const CApplication&) = delete;
  CApplication& operator=(const CApplication&) = delete;

  // A client's object with one reference, as the class factory makes it:
  // aggregated when outer is given (then only IID_IUnknown may be asked
  // for: CLASS_E_NOAGGREGATION otherwise).
  static HRESULT CreateClient(IUnknown* outer, REFIID iid, void** out, IServerLock* lock = nullptr);

  // Aggregation: the interfaces' IUnknown is the controlling object's, the
  // outer object's or else the object's own (inner_).
  HRESULT QueryInterface(REFIID iid, void** out) override { return controlling_->QueryInterface(iid, out); }
  ULONG AddRef() override { return controlling_->AddRef(); }
  ULONG Release() override { return controlling_->Release(); }

  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* argError) override;

  HRESULT get_Application(IApplication** out) override;
  HRESULT get_Name(BSTR* out) override;
  HRESULT get_VBAVersion(BSTR* out) override;
  HRESULT Parse(BSTR command, BSTR* response) override;
  HRESULT get_SCPI(IDispatch** out) override;

  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // The events' interface and the one event's name ("OnEvent"), for a
  // macro runtime that binds Application_OnEvent.
  HRESULT GetDefaultEventIid(IID* iid) override;
  HRESULT GetEventName(DISPID id, BSTR* name) override;

  // Raises OnEvent on every connected sink (the global object's event
  // source for the application events).
  HRESULT FireOnEvent(const std::string& reason, const std::string& option) override;

  Kind GetKind() const { return kind_; }
  compat_com::CConnectionPoint& Events() { return events_; }
  // Disconnects every sink (the registry's destruction).
  void DestroyConnectionPoints() { events_.UnadviseAll(); }

 private:
  using Base = compat_com::ComObject<IApplication, IConnectionPointContainer, IProvideEventNames>;

  // The object's own IUnknown, which an aggregating outer object holds:
  // IID_IUnknown is itself, the other interfaces and the count are the
  // base's; each reference to the registry's object also locks the server.
  class Inner final : public IUnknown {
   public:
    explicit Inner(CApplication& owner) : owner_(owner) {}
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

   private:
    CApplication& owner_;
  };

  CApplication(Kind kind, IUnknown* outer, IServerLock* lock);
  void LockServer();
  void UnlockServer();

  Kind kind_;
  IServerLock* lock_;
  Inner inner_;
  IUnknown* controlling_;  // the outer object, or inner_
  compat_com::CConnectionPoint events_;
};

// The class object of Application: creates client objects that count on
// its lock and locks the server for LockServer. The server module owns one
// for its life; the class object counts no references of its own.
class CApplicationFactory final : public compat_com::ComObject<IClassFactory> {
 public:
  explicit CApplicationFactory(IServerLock* lock)
      : ComObject({.lifetime = compat_com::ComLifetime::kUncounted}), lock_(lock) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT LockServer(BOOL lock) override;

 private:
  IServerLock* lock_;
};


}  // namespace brell_com_entries
