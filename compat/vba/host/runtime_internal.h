#pragma once
// The runtime object as its projects see it: the application object, the
// services a running macro needs (interp.h IRunHost), the bracket of a
// run that raises the code-started and code-stopped events, and the open
// projects that run the application's event handlers and whose modules
// the editor shows.
//
// Thread: the UI thread.
#include <string>
#include <utility>
#include <vector>

#include "vba/host/runtime.h"
#include "vba/interp/interp.h"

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
  // The same, answering the first failure of a sink (S_OK: none failed);
  // every sink is called.
  HRESULT Ask(HRESULT (Sink::*event)()) const {
    const std::vector<Sink*> sinks = sinks_;
    HRESULT answer = S_OK;
    for (Sink* sink : sinks)
      if (const HRESULT hr = sink ? (sink->*event)() : S_OK; FAILED(hr) && SUCCEEDED(answer)) answer = hr;
    return answer;
  }

 private:
  std::vector<Sink*> sinks_;
};

// A project as the runtime reaches it while it is open: for the
// application's events, and for the editor and the macro dialog, its
// modules.
class IOpenProject {
 public:
  // Runs the project's handler procedure (Application_<Event>) with the
  // event's texts, when one of its standard modules has one.
  virtual void RunEventHandler(const std::string& procedure, const std::vector<std::string>& args) = 0;
  virtual std::string ProjectName() const = 0;
  virtual std::vector<std::string> ModuleNames() const = 0;
  // The module's source (lines end in "\n"); false when there is none.
  virtual bool ModuleText(const std::string& module, std::string& text) const = 0;
  // Replaces the module's source when the project compiles with the new
  // text: the project counts as changed and lists and runs the new text.
  // Otherwise nothing changes: E_INVALIDARG when there is no such module,
  // STG_E_DOCFILETOOLARGE beyond the text bounds, DISP_E_EXCEPTION when
  // the text does not compile (failure says why, naming module and line).
  virtual HRESULT SetModuleText(const std::string& module, const std::string& text, std::string& failure) = 0;
  // How long the module's source may be within the text bounds.
  virtual size_t ModuleRoom(const std::string& module) const = 0;
  // The module's runnable procedures.
  virtual std::vector<std::string> Macros(const std::string& module) = 0;
  // The project asks its host to save it (SaveRequested of its event
  // sinks): the first failure of a sink, else S_OK.
  virtual HRESULT RequestSave() = 0;

 protected:
  ~IOpenProject() = default;
};

class IProjectRuntime {
 public:
  // An open project receives the application's events and is shown in the
  // editor until it closes.
  virtual void AddOpenProject(IOpenProject* project) = 0;
  virtual void RemoveOpenProject(IOpenProject* project) = 0;
  // Its name, modules or a module's text changed other than through the
  // editor.
  virtual void ProjectChanged(IOpenProject* project) = 0;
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
