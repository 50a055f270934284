#pragma once
// The runtime object as its projects see it: the application object, the
// services a running macro needs (interp.h IRunHost), the bracket of a
// run that raises the code-started and code-stopped events, and the open
// projects that run the application's event handlers.
//
// Thread: the UI thread.
#include <string>
#include <utility>
#include <vector>

#include "vba/interp.h"
#include "vba/runtime.h"

namespace compat_vba {

// The event sinks of a runtime or a project, each with a reference of its
// own, in the order they connected; a disconnected sink leaves an empty
// slot, so cookies (the position plus one, never 0) stay valid.
template <class Sink>
class SinkList {
 public:
  SinkList() = default;
  SinkList(const SinkList&) = delete;
  SinkList& operator=(const SinkList&) = delete;
  ~SinkList() { Clear(); }

  HRESULT Advise(Sink* sink, DWORD* cookie) {
    if (!sink || !cookie) return E_POINTER;
    sink->AddRef();
    sinks_.push_back(sink);
    *cookie = static_cast<DWORD>(sinks_.size());
    return S_OK;
  }
  HRESULT Unadvise(DWORD cookie) {
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    std::exchange(sinks_[cookie - 1], nullptr)->Release();
    return S_OK;
  }
  // Releases every sink.
  void Clear() {
    for (Sink*& sink : sinks_)
      if (Sink* old = std::exchange(sink, nullptr)) old->Release();
  }
  // Calls every connected sink, over a copy of the list so that a sink may
  // disconnect while it is called.
  template <class... Args>
  void Fire(HRESULT (Sink::*event)(Args...), Args... args) const {
    const std::vector<Sink*> sinks = sinks_;
    for (Sink* sink : sinks)
      if (sink) (sink->*event)(args...);
  }

 private:
  std::vector<Sink*> sinks_;
};

// A project as the runtime reaches it for the application's events.
class IEventTarget {
 public:
  // Runs the project's handler procedure (Application_<Event>) with the
  // event's texts, when one of its standard modules has one.
  virtual void RunEventHandler(const std::string& procedure, const std::vector<std::string>& args) = 0;

 protected:
  ~IEventTarget() = default;
};

class IProjectRuntime {
 public:
  // An open project receives the application's events until it closes.
  virtual void AddEventTarget(IEventTarget* target) = 0;
  virtual void RemoveEventTarget(IEventTarget* target) = 0;
  virtual IDispatch* Application() = 0;
  virtual IRunHost& RunHost() = 0;
  // Started is raised when the first run begins, Stopped when the last
  // one ends (runs nest when a macro starts inside DoEvents).
  virtual void BeginRun() = 0;
  virtual void EndRun() = 0;

 protected:
  ~IProjectRuntime() = default;
};

// A new project of the runtime (one reference), named name.
IApcProject* CreateProject(IApcRuntime& owner, IProjectRuntime& runtime, const std::u16string& name);

}  // namespace compat_vba
