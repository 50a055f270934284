// Fuzz target over the macro runtime: the input is a module's text,
// compiled against the tests' probe application and run, every runnable
// Sub in turn, under a small value budget and a bound on the statements a
// run may execute (the host's Break after that many polls). DoEvents runs
// the module's first runnable Sub inside the running one, once deep, as
// an event handler would, so that code run while a statement holds a
// place is explored too. Whatever the text, the runtime answers with an
// error or an end, and every block the values took is given back once the
// project is gone.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "vba/ast.h"
#include "vba/errors.h"
#include "vba/interp.h"
#include "vba/tests/probe.h"
#include "vba/value_memory.h"

namespace {

constexpr size_t kBudget = size_t{2} << 20;
constexpr long kStatements = 20'000;

class Host final : public compat_vba::IRunHost {
 public:
  Host(IDispatch* app, compat_vba::Program& program) : app_(app), program_(program) {}
  bool BreakRequested() override { return ++polls_ > kStatements; }
  void ServeSentMessages() override {}
  bool ShowMessageBox(std::string_view, std::string_view, int32_t) override { return (++boxes_ & 1) != 0; }
  void DebugPrint(std::string_view) override {}
  void DoEvents() override {
    if (nested_ || !first_) return;
    nested_ = true;
    compat_vba::RunFailure failure;
    compat_vba::RunProcedure(program_, "Module1", *first_->name, *this, &failure);
    nested_ = false;
  }
  IDispatch* Application() override { return app_; }
  void Run(compat_vba::Procedure& proc) {
    if (!first_) first_ = &proc;
    polls_ = 0;
    compat_vba::RunFailure failure;
    compat_vba::RunProcedure(program_, "Module1", *proc.name, *this, &failure);
  }

 private:
  IDispatch* app_;
  compat_vba::Program& program_;
  compat_vba::Procedure* first_ = nullptr;
  long polls_ = 0;
  int boxes_ = 0;
  bool nested_ = false;
};

void CompileAndRun(const std::string& text, vbatest::Probe& app) {
  std::shared_ptr<compat_vba::Program> program;
  try {
    program = compat_vba::Compile({{"Module1", text}}, &app);
  } catch (const compat_vba::RuntimeError&) {
    return;
  } catch (const std::bad_alloc&) {
    return;
  }
  Host host(&app, *program);
  for (auto& module : program->modules)
    for (auto& proc : module->procs)
      if (!proc->isFunction && proc->paramCount == 0) host.Run(*proc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  memory.SetBudget(kBudget);
  const size_t before = memory.Used();
  {
    vbatest::Probe app, first, second;
    app.children[0] = &first;
    app.children[1] = &second;
    CompileAndRun(std::string(reinterpret_cast<const char*>(data), size), app);
  }
  // A block kept past the project's end is a value that never goes.
  if (memory.Used() != before) std::abort();
  return 0;
}
