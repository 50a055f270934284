// Macros of the stand-in runtime in the program's own registry (this
// thread the UI thread): a 10,000-pass loop that sets
// SCPI.SENSe.PN(1).AVERage.COUNt through the object model (each set runs
// ":SENSe:PN1:AVERage:COUNt <n>" on the tree), and an empty loop of the
// same length. The counter "per_pass" is the time of one pass.
//
// Modules at the text bound: compiling one Sub of ` x = 1` lines (the
// counter "bytes_per_text_byte" is what the compiled module holds per byte
// of its text), and the catalogue of a project filled to its bound with
// small Subs, imported and listed through the macro host's project.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "com/registrar.h"
#include "program/CApplication.h"
#include "program/ServerRegistration.h"
#include "support/registry_fixture.h"
#include "vba/VbaHost.h"
#include "vba/VbaProject.h"
#include "vba/apc.h"
#include "vba/interp.h"
#include "vba/runtime.h"

namespace {

constexpr int kPasses = 10000;

constexpr char kLoops[] = R"(Sub SetCount()
    Dim i As Long
    For i = 1 To 10000
        SCPI.SENSe.PN(1).AVERage.COUNt = 1 + i Mod 100
    Next
End Sub

Sub Bare()
    Dim i As Long
    For i = 1 To 10000
    Next
End Sub
)";

class Setup {
 public:
  Setup() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ok_ = SUCCEEDED(compat_com::RegisterTypeLib(BrellServer::TypeLibrary(), "/opt/torva/torva")) &&
          SUCCEEDED(compat_vba::RegisterRuntimeClasses(cookies_)) &&
          SUCCEEDED(compat_vba::CreateRuntime(compat_vba::IID_IApcRuntime, reinterpret_cast<void**>(&runtime_)));
    IDispatch* app = static_cast<brell_com_entries::IApplication*>(f_.Registry().GetApplication());
    ok_ = ok_ && SUCCEEDED(host_.Open(runtime_, f_.Registry().GetMainHwnd(), "Torva", app, 1033)) &&
          SUCCEEDED(project_.NewProject(*runtime_, "Torva"));
    std::ofstream(f_.home / "Loops.bas") << kLoops;
    ok_ = ok_ && SUCCEEDED(project_.ImportFile((f_.home / "Loops.bas").string()));
  }
  ~Setup() {
    project_.Close();
    host_.Close();
    if (runtime_) runtime_->Release();
    compat_vba::RevokeRuntimeClasses(cookies_);
    CoUninitialize();
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  bool Ok() const { return ok_; }
  compat_vba::IApcRuntime* Runtime() const { return runtime_; }
  HRESULT Run(const char* procedure) { return project_.Run("Loops", procedure); }

 private:
  apptest::RegistryFixture f_{true, 0, true, true};
  bool ok_ = false;
  DWORD cookies_[2] = {};
  compat_vba::IApcRuntime* runtime_ = nullptr;
  brell_vba::VbaRunState state_;
  brell_vba::VbaHost host_{state_};
  brell_vba::VbaProject project_;
};

void RunLoop(benchmark::State& state, const char* procedure) {
  Setup setup;
  if (!setup.Ok()) {
    state.SkipWithError("the runtime could not be set up");
    return;
  }
  for (auto _ : state) {
    if (FAILED(setup.Run(procedure))) {
      state.SkipWithError("the macro failed");
      return;
    }
  }
  state.counters["per_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPasses,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoopSettingAverageCount(benchmark::State& state) { RunLoop(state, "SetCount"); }
void BM_EmptyLoop(benchmark::State& state) { RunLoop(state, "Bare"); }

BENCHMARK(BM_LoopSettingAverageCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t k = 0; k < times; ++k) out += unit;
  return out;
}

void BM_CompileModuleAtTheBound(benchmark::State& state) {
  const std::string text =
      "Sub Go()\n" + Repeat(" x = 1\n", (compat_vba::kMaxModuleTextBytes - 32) / 7) + "End Sub\n";
  size_t bytes = 0;
  for (auto _ : state) {
    const auto program = compat_vba::Compile({{"Lines", text}}, nullptr);
    bytes = compat_vba::RepresentationBytes(*program);
  }
  state.counters["bytes_per_text_byte"] = static_cast<double>(bytes) / static_cast<double>(text.size());
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CompileModuleAtTheBound)->Unit(benchmark::kMillisecond);

// Four modules of small Subs, each a quarter of the project's bound; the
// first listing parses them, later ones are the cached lists.
void BM_CatalogueOfAFullProject(benchmark::State& state) {
  Setup setup;
  std::string subs;
  int count = 0;
  for (; subs.size() < compat_vba::kMaxProjectTextBytes / 4 - 1024; ++count)
    subs += "Sub S" + std::to_string(count) + "()\nEnd Sub\n";
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "torva_bench_Many.bas";
  std::ofstream(file) << subs;
  for (auto _ : state) {
    state.PauseTiming();
    brell_vba::VbaProject project;
    bool ok = setup.Ok() && SUCCEEDED(project.NewProject(*setup.Runtime(), "Torva"));
    for (int k = 0; ok && k < 3; ++k) ok = SUCCEEDED(project.ImportFile(file.string()));
    if (!ok) {
      state.SkipWithError("the project could not be made");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(project.ListMacros());
  }
  std::filesystem::remove(file);
  state.counters["macros"] = 3.0 * count + 1;
}
BENCHMARK(BM_CatalogueOfAFullProject)->Unit(benchmark::kMillisecond);

}  // namespace

