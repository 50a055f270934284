#pragma once
// The runtime object as its projects see it: the application object, the
// services a running macro needs (interp.h IRunHost) and the bracket of a
// run that raises the code-started and code-stopped events.
//
// Thread: the UI thread.
#include <string>
#include <vector>

#include "vba/interp.h"
#include "vba/runtime.h"

namespace compat_vba {

class IProjectRuntime {
 public:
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
