#include "com/connpoint.h"

#include <algorithm>
#include <vector>

namespace compat_com {

CConnectionPoint::CConnectionPoint(IConnectionPointContainer& container, const IID& eventIid)
    : ComObject({.lifetime = ComLifetime::kUncounted}), container_(container), iid_(eventIid) {}

CConnectionPoint::~CConnectionPoint() { UnadviseAll(); }

HRESULT CConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = iid_;
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
  if (!out) return E_POINTER;
  container_.AddRef();
  *out = &container_;
  return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IUnknown* held = nullptr;
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&held))) || !held) return CONNECT_E_CANNOTCONNECT;
  sinks_.push_back(held);
  *cookie = static_cast<DWORD>(sinks_.size());
  return S_OK;
}

HRESULT CConnectionPoint::Unadvise(DWORD cookie) {
  if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
  IUnknown* sink = sinks_[cookie - 1];
  sinks_[cookie - 1] = nullptr;  // the slot stays, so later cookies keep their place
  sink->Release();
  return S_OK;
}

size_t CConnectionPoint::ConnectionCount() const {
  return static_cast<size_t>(std::count_if(sinks_.begin(), sinks_.end(), [](IUnknown* s) { return s != nullptr; }));
}

HRESULT CConnectionPoint::FireDispatch(DISPID id, std::span<const VARIANT> args) {
  // DISPPARAMS wants the arguments last first.
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  HRESULT last = S_OK;
  // By index: a sink may connect or disconnect others while it is called.
  for (size_t i = 0; i < sinks_.size(); ++i) {
    IUnknown* sink = sinks_[i];
    if (!sink) continue;
    IDispatch* dispatch = nullptr;
    if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch) continue;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    last = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
    dispatch->Release();
  }
  return last;
}

void CConnectionPoint::UnadviseAll() {
  std::vector<IUnknown*> sinks;
  sinks.swap(sinks_);
  for (IUnknown* s : sinks)
    if (s) s->Release();
}

}  // namespace compat_com
