#pragma once
// The runtime object as its projects see it: the application object, the
// services a running macro needs (interp.h IRunHost), the bracket of a
// run that raises the code-started and code-stopped events, and the open
// projects that run the application's event handlers.
//
// Thread: the UI thread.
#include <string>
#include <vector>

#include "vba/interp.h"
#include "vba/runtime.h"

namespace compat_vba {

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
