#pragma once
// The run the macro runtime's fuzz targets make of one module: its text
// compiled as Module1 against the tests' probe application and every
// runnable Sub run in turn, under a value budget and bounds on the
// statements each run may execute and on the long work inside them (the
// host's Break after that many polls of either). DoEvents runs other code of the module inside the running Sub,
// once deep, as the program does while a macro yields: the first runnable
// Sub, or the module's event handler. Whatever the text, the runtime
// answers with an error or an end, and every block the values took is
// given back once the project is gone (else the run aborts: a value that
// never goes). What the module prints after a given mark is kept (the
// first few such lines) for the target to judge: the grammar target's
// module checks itself so (module_writer.h). A run may refuse one charge
// of the value budget, or every one from a charge on (counted from the
// first Sub's start over all of them), as if the budget were spent there:
// the runtime must stay whole whatever the module does with the error.
// A module's files live in a home of the fuzz run's own (FuzzHome): the
// drive F emptied before each module, with links out planted in it and a
// folder the host swaps for a link out while the module runs; after each
// module nothing beside the drive nor outside may have changed or been
// opened (else the run aborts).
//
// Thread: the fuzzer's thread.
#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fs/home.h"
#include "vba/front/ast.h"
#include "vba/host/errors.h"
#include "vba/interp/interp.h"
#include "vba/interp/paths.h"
#include "vba/tests/probe.h"
#include "vba/values/value_memory.h"

namespace vbafuzz {

// Whether anything opened, read, wrote or changed an entry of the watched
// folders (inotify) since the last look.
class OutsideWatch {
 public:
  OutsideWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OutsideWatch() { ::close(fd_); }
  OutsideWatch(const OutsideWatch&) = delete;
  OutsideWatch& operator=(const OutsideWatch&) = delete;
  void Add(const std::filesystem::path& folder) {
    ::inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE);
  }
  // Reads every event away: whether there was none.
  bool Quiet() const {
    alignas(inotify_event) char events[4096];
    bool quiet = true;
    while (::read(fd_, events, sizeof events) > 0) quiet = false;
    return quiet;
  }

 private:
  int fd_;
};

// The home a fuzz run's modules write in, in a folder of its own
// (mkdtemp: <temp>/torva-fuzz-XXXXXX) that a small process removes once
// the fuzz process has ended, however it ends:
//   home/torvacfg.xml       the program folder's settings, out of reach
//   home/F/out              a link to the outside folder
//   home/F/dl               a link to a name there that does not exist
//   home/F/sw, home/F/sw.alt  a folder and a link out that the run's host
//                           swaps while the module runs (SwapLinks)
//   outside/kept.txt, outside/sw/kept.txt   what no module may reach
// After each module nothing beside the drive nor outside may have changed
// or been opened (inotify watches outside), else the run aborts.
class FuzzHome {
 public:
  static FuzzHome& Get() {
    static FuzzHome home;
    return home;
  }
  // Empties the drive F but for its links and the swapped pair, puts the
  // pair back in its first state, before a module runs.
  void Prepare() {
    torva_fs::SetInstrumentHome(sandbox_ / "home");
    std::error_code ec;
    if (std::filesystem::is_symlink(drive_ / "sw", ec)) SwapLinks();
    for (const auto& entry : std::filesystem::directory_iterator(drive_, ec)) {
      const std::string name = entry.path().filename().string();
      if (name != "out" && name != "dl" && name != "sw" && name != "sw.alt") std::filesystem::remove_all(entry.path(), ec);
    }
    for (const auto& entry : std::filesystem::directory_iterator(drive_ / "sw", ec)) std::filesystem::remove_all(entry.path(), ec);
  }
  // F:\sw becomes the link out and F:\sw.alt the folder, or back.
  void SwapLinks() {
    ::renameat2(AT_FDCWD, (drive_ / "sw").c_str(), AT_FDCWD, (drive_ / "sw.alt").c_str(), RENAME_EXCHANGE);
  }
  // Aborts when anything beside the drive or outside the home changed or
  // was opened.
  void CheckOutside() const {
    const bool quiet = watch_.Quiet();
    const bool same = Listing(sandbox_, "home/F") == before_;
    watch_.Quiet();  // what the listing itself opened
    if (quiet && same) return;
    std::fprintf(stderr, "outside the drive: %s\n", quiet ? "a file changed" : "a file was opened");
    std::abort();
  }

 private:
  FuzzHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "torva-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    sandbox_ = pattern;
    drive_ = sandbox_ / "home" / "F";
    RemoveWhenTheProcessEnds(sandbox_);
    const std::filesystem::path outside = sandbox_ / "outside";
    std::filesystem::create_directories(drive_ / "sw");
    std::filesystem::create_directories(outside / "sw");
    std::ofstream(outside / "kept.txt") << "kept";
    std::ofstream(outside / "sw" / "kept.txt") << "kept";
    std::ofstream(sandbox_ / "home" / "torvacfg.xml") << "settings";
    std::filesystem::create_directory_symlink(outside, drive_ / "out");
    std::filesystem::create_symlink(outside / "new.txt", drive_ / "dl");
    std::filesystem::create_directory_symlink(outside / "sw", drive_ / "sw.alt");
    torva_fs::SetInstrumentHome(sandbox_ / "home");
    before_ = Listing(sandbox_, "home/F");
    watch_.Add(outside);
    watch_.Add(outside / "sw");
  }

  // Every name below folder but the one left out, links as links, with
  // the contents of files.
  static std::string Listing(const std::filesystem::path& folder, const std::filesystem::path& leftOut) {
    std::string out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::filesystem::path name = std::filesystem::relative(it->path(), folder, ec);
      if (name == leftOut) {
        it.disable_recursion_pending();
        continue;
      }
      out += name.string() + "\n";
      if (it->is_symlink(ec)) out += "-> " + std::filesystem::read_symlink(it->path(), ec).string() + "\n";
      else if (it->is_regular_file(ec)) {
        std::ifstream in(it->path(), std::ios::binary);
        out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        out += "\n";
      }
    }
    return out;
  }

  // A shell that waits for the end of this process (its standing input
  // ends when the process's copy of the pipe closes) and removes folder;
  // started with exec at once, so that nothing of the fuzzer runs in it.
  static void RemoveWhenTheProcessEnds(const std::filesystem::path& folder) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(ends[0], 0);
      ::execl("/bin/sh", "sh", "-c", "cat >/dev/null; rm -rf -- \"$0\"", folder.c_str(), nullptr);
      ::_exit(127);
    }
    ::close(ends[0]);  // the write end stays open until this process ends
  }

  std::filesystem::path sandbox_, drive_;
  std::string before_;
  OutsideWatch watch_;
};

// The application's event handler and the texts it is called with, as a
// user-key press sends them.
inline constexpr char kEventHandler[] = "Application_OnEvent";
inline const std::vector<std::string> kEventTexts = {"UserKey", "1"};

// What DoEvents runs inside the running Sub.
enum class Reentry : uint8_t { FirstRunnable, EventHandler };

// What a run shows as it goes, for a target that compares runs
// (differential.h): each line printed, each runnable Sub's end (and
// whether its long work was broken off) with the program as it left it,
// and the application's probes once every Sub has run. A run takes the
// runtime's fast paths or its plain ones (paths.h) as its limits say.
class RunObserver {
 public:
  virtual void Printed(std::string_view line) = 0;
  virtual void Ran(const compat_vba::Procedure& proc, compat_vba::RunEnd end, const compat_vba::RunFailure& failure,
                   bool workBroken, const compat_vba::Program& program) = 0;
  virtual void Finished(const vbatest::Probe& app) = 0;

 protected:
  ~RunObserver() = default;
};

struct RunLimits {
  size_t budget = size_t{2} << 20;  // bytes of values
  long statements = 20'000;         // polls of one run before its Break
  // Checks of one run's long work inside statements (each after
  // WorkMeter::kStepsPerCheck steps: making, copying or searching values)
  // before its Break, so that a statement that works on large values a
  // loop repeats ends as soon as one that does little.
  long workChecks = 250;
  Reentry reentry = Reentry::FirstRunnable;
  std::string_view keepPrinted;  // a printed line that starts so is kept (empty: none)
  size_t refuseCharge = 0;       // the charge refused (0: none)
  compat_vba::ValueMemory::Refusal refusal = compat_vba::ValueMemory::Refusal::kOnly;
  compat_vba::Paths paths = compat_vba::Paths::kFast;  // the runtime's fast paths or its plain ones
  RunObserver* observer = nullptr;                    // told what the run shows (null: none)
};

// The most printed lines a run keeps.
inline constexpr size_t kMostKept = 16;

// What became of a module: whether it loaded (else why not), the kept lines, the
// charges its runs made (every point where the budget could refuse) and
// the bytes its values still held once the project was gone (0 unless a
// value was never given back).
struct RunOutcome {
  bool loaded = false;
  std::string refusal;  // why it did not load
  std::vector<std::string> printed;
  size_t charges = 0;
  size_t kept = 0;
};

class FuzzHost final : public compat_vba::IRunHost {
 public:
  static constexpr long kSwapEvery = 5;
  FuzzHost(IDispatch* app, compat_vba::Program& program, const RunLimits& limits)
      : app_(app), program_(program), limits_(limits) {}
  // Every few statements the drive's folder sw and the link out sw.alt
  // change places, so that a name through sw meets either.
  bool BreakRequested() override {
    if (polls_ % kSwapEvery == kSwapEvery - 1) FuzzHome::Get().SwapLinks();
    return ++polls_ > limits_.statements;
  }
  bool BreakRequestedInWork() override { return ++workChecks_ > limits_.workChecks; }
  void ServeSentMessages() override {}
  bool ShowMessageBox(std::string_view, std::string_view, int32_t) override { return (++boxes_ & 1) != 0; }
  void DebugPrint(std::string_view text) override {
    if (limits_.observer) limits_.observer->Printed(text);
    if (!limits_.keepPrinted.empty() && printed_.size() < kMostKept && text.starts_with(limits_.keepPrinted))
      printed_.emplace_back(text);
  }
  void DoEvents() override {
    if (nested_) return;
    nested_ = true;
    compat_vba::RunFailure failure;
    if (limits_.reentry == Reentry::EventHandler)
      compat_vba::RunEventHandler(program_, kEventHandler, kEventTexts, *this, &failure);
    else if (first_)
      compat_vba::RunProcedure(program_, "Module1", *first_->name, *this, &failure);
    nested_ = false;
  }
  IDispatch* Application() override { return app_; }
  uint64_t FileWriteBudget() override { return uint64_t{1} << 20; }
  compat_vba::Paths PathsTaken() override { return limits_.paths; }
  const std::vector<std::string>& Printed() const { return printed_; }
  void Run(compat_vba::Procedure& proc) {
    if (!first_) first_ = &proc;
    polls_ = workChecks_ = 0;
    compat_vba::RunFailure failure;
    const compat_vba::RunEnd end = compat_vba::RunProcedure(program_, "Module1", *proc.name, *this, &failure);
    if (limits_.observer) limits_.observer->Ran(proc, end, failure, workChecks_ > limits_.workChecks, program_);
  }

 private:
  IDispatch* app_;
  compat_vba::Program& program_;
  RunLimits limits_;
  compat_vba::Procedure* first_ = nullptr;
  long polls_ = 0;
  long workChecks_ = 0;
  int boxes_ = 0;
  bool nested_ = false;
  std::vector<std::string> printed_;
};

// run false: the module is compiled, not run.
inline RunOutcome CompileAndRun(const std::string& text, vbatest::Probe& app, const RunLimits& limits, bool run) {
  std::shared_ptr<compat_vba::Program> program;
  try {
    program = compat_vba::Compile({{"Module1", text}}, &app);
  } catch (const compat_vba::RuntimeError& e) {
    RunOutcome refused;
    refused.refusal.assign(e.description.data(), e.description.size());
    return refused;
  } catch (const std::bad_alloc&) {
    RunOutcome refused;
    refused.refusal = "out of memory";
    return refused;
  }
  RunOutcome outcome;
  outcome.loaded = true;
  if (!run) return outcome;
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  FuzzHome::Get().Prepare();
  FuzzHost host(&app, *program, limits);
  memory.RefuseCharges(limits.refuseCharge, limits.refusal);
  for (auto& module : program->modules)
    for (auto& proc : module->procs)
      if (!proc->isFunction && proc->paramCount == 0) host.Run(*proc);
  const size_t charges = memory.Charges();
  memory.RefuseCharges(0);
  if (limits.observer) limits.observer->Finished(app);
  FuzzHome::Get().CheckOutside();
  outcome.printed = host.Printed();
  outcome.charges = charges;
  return outcome;
}

// Compiles and runs the module (run false: only compiles it); the outcome
// says what its values kept once the project was gone.
inline RunOutcome MeasureModule(const std::string& text, const RunLimits& limits, bool run = true) {
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  memory.SetBudget(limits.budget);
  const size_t before = memory.Used();
  RunOutcome outcome;
  {
    vbatest::Probe app, first, second;
    app.children[0] = &first;
    app.children[1] = &second;
    outcome = CompileAndRun(text, app, limits, run);
  }
  outcome.kept = memory.Used() - before;
  return outcome;
}

// MeasureModule, aborting if the values kept a block.
inline RunOutcome RunModule(const std::string& text, const RunLimits& limits, bool run = true) {
  RunOutcome outcome = MeasureModule(text, limits, run);
  if (outcome.kept != 0) std::abort();
  return outcome;
}

}  // namespace vbafuzz
