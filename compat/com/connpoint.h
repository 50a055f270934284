#pragma once
// Connection points: how an automation object raises events on its
// clients. A client hands its sink to Advise and gets a cookie back; the
// object calls every connected sink when the event happens.
//
// Thread: the object's apartment.
#include <span>
#include <vector>

#include "com/object.h"
#include "com/oleauto.h"

class IConnectionPointContainer;

class IConnectionPoint : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IConnectionPoint;
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) = 0;
  // The sink must answer the event interface; CONNECT_E_CANNOTCONNECT
  // otherwise. The cookie is never 0.
  virtual HRESULT Advise(IUnknown* sink, DWORD* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that names no connection.
  virtual HRESULT Unadvise(DWORD cookie) = 0;
};

class IConnectionPointContainer : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IConnectionPointContainer;
  // CONNECT_E_NOCONNECTION when the object raises no such events.
  virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) = 0;
};

// What an event source tells a client that binds its handlers by name (a
// macro runtime connecting "Object_Event" procedures): the interface of its
// default events and the name of each event by dispatch id. It stands for
// the class information of a coclass, which the type libraries here do
// not describe.
inline constexpr IID IID_IProvideEventNames = MakeGuid("{30EE77FC-F3FA-4F0F-82BB-9E2A7EAA315F}");
class IProvideEventNames : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IProvideEventNames;
  virtual HRESULT GetDefaultEventIid(IID* iid) = 0;
  // DISP_E_MEMBERNOTFOUND for an id that names no event.
  virtual HRESULT GetEventName(DISPID id, BSTR* name) = 0;
};

namespace compat_com {

// A connection point that lives inside its container object: its
// references are the container's. Sinks are kept in the order they
// connected; a disconnected sink leaves an empty slot, so cookies stay
// valid.
class CConnectionPoint final : public ComObject<IConnectionPoint> {
 public:
  CConnectionPoint(IConnectionPointContainer& container, const IID& eventIid);
  ~CConnectionPoint() override;

  // A member of its container counts nothing itself: AddRef and Release
  // are the container's, so the point lives as long as the container.
  ULONG AddRef() override { return container_.AddRef(); }
  ULONG Release() override { return container_.Release(); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(IConnectionPointContainer** out) override;
  HRESULT Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT Unadvise(DWORD cookie) override;

  const IID& EventIid() const { return iid_; }
  size_t ConnectionCount() const;
  // Calls member id of every connected sink as a method, in the order
  // they connected, skipping empty slots; each sink is held while it is
  // called. args are in call order (first argument first). Returns the
  // status of the last call; S_OK when no sink is connected.
  HRESULT FireDispatch(DISPID id, std::span<const VARIANT> args);
  // Disconnects every sink.
  void UnadviseAll();

 private:
  IConnectionPointContainer& container_;
  IID iid_;
  std::vector<IUnknown*> sinks_;
};

}  // namespace compat_com
