// A save of state and data and its recall in the program's own registry
// (simulation, its real instruments, this thread the UI thread), with every
// trace at its largest point count: PN, AM and BB over their widest offset
// span, SP over its widest span, FP at 1001 points, TR's wide record at
// 1001 points, all eight USER traces at 1601 points of data. Counters: the
// file's bytes and the points of all traces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "support/registry_fixture.h"

namespace {

bool Run(const std::string& line) {
  try {
    ExecuteScpiLine(line);
    return true;
  } catch (const ScpiException&) {
    return false;
  }
}

class Setup {
 public:
  Setup() {
    std::string axis;
    for (int i = 0; i < 1601; ++i) axis += (i ? "," : "") + std::to_string(i);
    Step("SYSTem:PRESet");  // as the start-up leaves the instrument
    Step("MMEMory:STORe:STYPe DSTate");
    for (const char* mode : {"PN", "AM", "BB"}) {
      Step(std::string("SENSe:") + mode + ":FREQuency:STARt 1");
      Step(std::string("SENSe:") + mode + ":FREQuency:STOP 100e6");
    }
    Step("SENSe:SP:FREQuency:SPAN 100e6");
    Step("SOURce:FP:SWEep:POINts 1001");
    // Measured-looking values, so that the file compresses as a real one.
    std::string values;
    for (int i = 0; i < 1601; ++i) values += (i ? "," : "") + std::to_string(-100 + 20 * std::sin(i * 0.37) + i * 1e-3);
    for (int t = 1; t <= 8; ++t) {
      const std::string trace = "CALCulate:USER:TRACe" + std::to_string(t) + ":DATA:";
      Step(trace + "XDATa {" + axis + "}");
      Step(trace + "RDATa {" + values + "}");
    }
    if (auto* meas = dynamic_cast<CMeas*>(f_.Registry().get_meas_instance())) {
      if (CInstrBase* tr = meas->FindInstr("TR1")) tr->SetSpan(1.4e-3, 0);
      for (CInstrBase* instr : meas->GetInstrList())
        for (int t = 0; t < instr->GetMaxTrace(); ++t) points_ += instr->GetPoints(t);
    }
    Step("MMEMory:STORe:STATe \"F:\\bench.sta\"");
  }
  // The first command that failed; empty when none did.
  const std::string& Failed() const { return failed_; }
  double Points() const { return points_; }
  double FileBytes() const { return static_cast<double>(std::filesystem::file_size(f_.home.Path() / "F" / "bench.sta")); }

 private:
  apptest::RegistryFixture f_{true, 0, true, true};
  void Step(const std::string& line) {
    if (failed_.empty() && !Run(line)) failed_ = line.substr(0, 60);
  }
  std::string failed_;
  double points_ = 0;
};

// Made at the first measurement, ended by main before the program exits:
// the registry shuts down on this thread while its message queue (a
// thread-local) still exists.
std::unique_ptr<Setup>& SetupHolder() {
  static std::unique_ptr<Setup> setup;
  return setup;
}

Setup& TheSetup() {
  if (!SetupHolder()) SetupHolder() = std::make_unique<Setup>();
  return *SetupHolder();
}

void Measure(benchmark::State& state, const char* command) {
  if (!TheSetup().Failed().empty()) {
    state.SkipWithError(("the set-up failed: " + TheSetup().Failed()).c_str());
    return;
  }
  for (auto _ : state) {
    if (!Run(command)) {
      state.SkipWithError(command);
      return;
    }
  }
  state.counters["file_bytes"] = TheSetup().FileBytes();
  state.counters["points"] = TheSetup().Points();
}

void BM_SaveStateAndData(benchmark::State& state) { Measure(state, "MMEMory:STORe:STATe \"F:\\bench.sta\""); }
void BM_RecallStateAndData(benchmark::State& state) { Measure(state, "MMEMory:LOAD:STATe \"F:\\bench.sta\""); }

BENCHMARK(BM_SaveStateAndData)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RecallStateAndData)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SetupHolder().reset();
  return 0;
}
