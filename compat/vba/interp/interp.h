#pragma once
// Compiles a project's modules and runs one procedure of them. Each run
// keeps its own state (call frames, Err, the With objects), so a run that
// starts inside another one (a macro started while DoEvents or a message
// box serves the program's messages) leaves the outer run intact; module
// variables belong to the compiled project.
//
// Thread: the UI thread. The interpreter starts no thread; the only state
// it reads from elsewhere is the Break key (GetAsyncKeyState).
//
// Failures: a syntax error, nesting beyond the parser's bound (Expression
// too complex) and memory that runs out (Out of memory) are the
// interpreter's errors, never an end of the program.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vba/front/ast.h"
#include "vba/interp/paths.h"

namespace compat_vba {

// What running code asks of the runtime around it.
class IRunHost {
 public:
  // Polled before each statement and each pass of a loop: true ends the
  // run as a Break does.
  virtual bool BreakRequested() = 0;
  // Polled instead inside a statement's long work (work.h), once every
  // WorkMeter::kStepsPerCheck steps; a host that bounds statements and
  // work apart (the fuzz targets) tells the two apart here.
  virtual bool BreakRequestedInWork() { return BreakRequested(); }
  // Called at the same points, just before: lets what other threads send
  // this one to end the run (a stop, a device clear, the run-state query)
  // run now and then, at a rate the host bounds, so that code that never
  // yields does not miss a stop; whatever else they send waits until the
  // code yields (DoEvents, a message box) or ends.
  virtual void ServeSentMessages() = 0;
  // A modal box; true when it was confirmed, false when cancelled.
  virtual bool ShowMessageBox(std::string_view text, std::string_view title, int32_t buttons) = 0;
  // One line of Debug.Print (without its line end).
  virtual void DebugPrint(std::string_view line) = 0;
  // Dispatches what waits in the thread's queue and returns.
  virtual void DoEvents() = 0;
  // Null when the runtime was given none.
  virtual IDispatch* Application() = 0;
  // The fast paths or the plain ones (paths.h), asked once when a run
  // starts (the code DoEvents runs inside it asks again); a host that
  // says nothing gets the fast paths.
  virtual Paths PathsTaken() { return Paths::kFast; }
  // The bytes a run's file statements may write (files.h); a host that
  // sets none gives kDefaultFileWriteBudget.
  virtual uint64_t FileWriteBudget();
  // The free space no file statement may leave the home's file system
  // below (files.h); a host that sets none keeps no reserve.
  virtual uint64_t FileReserve();

 protected:
  ~IRunHost() = default;
};

struct ModuleSource {
  std::string name;
  std::string source;
};

// Parses and resolves every module; a syntax error (or nesting beyond the
// parser's bound, or memory that runs out) is thrown as a RuntimeError
// naming the module and line, and so is a name called as a procedure that
// nothing declares ("Sub or Function not defined") or, under Option
// Explicit, a variable nothing declares ("Variable not defined"). Names
// that are neither declared, procedures nor built in are looked up on the
// application object (null: none).
std::shared_ptr<Program> Compile(const std::vector<ModuleSource>& modules, IDispatch* application);

enum class RunEnd : uint8_t { Completed, Ended, Failed, Missing };

// An error that ended a run: where it was raised. The description is
// kept to kMaxFailureText bytes (a macro's own text may be any length).
inline constexpr size_t kMaxFailureText = 1024;
struct RunFailure {
  int32_t number = 0;
  std::string description;
  std::string procedure;  // module.procedure
  int line = 0;
};

// Runs module.procedure (no arguments). Ended: a Break, Stop or End
// statement ended it. Failed: an untrapped error (failure says which); a
// procedure that does not exist or needs arguments fails with "Sub or
// Function not defined". Every module's variables are made before the
// first statement, as a project's load makes them, so that a run that
// fills the budget still finds them; a run without room for them fails
// with Out of memory before its first statement.
RunEnd RunProcedure(Program& program, const std::string& module, const std::string& procedure, IRunHost& host,
                    RunFailure* failure);

// An event handler: the first public Sub of that name (the language's
// Object_Event naming, any letter case) with one parameter per text, in
// module order, called with the texts as String values. Missing: no
// module has one (nothing runs).
RunEnd RunEventHandler(Program& program, const std::string& procedure, const std::vector<std::string>& args,
                       IRunHost& host, RunFailure* failure);

}  // namespace compat_vba
