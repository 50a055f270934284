// The analog event thread at rest: the share of one core the process uses
// while the source runs with nothing to deliver for 10 s (the main thread
// sleeps meanwhile). Reported as the counter core_percent.
// The host execution's abort with no handler running: the end of the
// program stops every measuring sweep object, each through an abort, so
// it must not wait. Target: under 1 ms each.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "base/IInstrEvent.h"
#include "board_sim.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/CanaAccess.h"

namespace {

struct NullSink final : IInstrEvent {
  void OnEvent(unsigned) override {}
  void OnDcPowerOverload() override {}
  void OnDcControlOverload() override {}
  void OnInvalidSyscalData(const wchar_t*, const char*) override {}
  void OnInvalidPowerOnTestData(const char*) override {}
  void OnDownconverterStatus(int) override {}
};

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// range(0): the window in seconds; range(1): 1 to start the source, 0 for
// the same process at rest without it (what the rest of the stack costs).
void BM_IdleEventThread(benchmark::State& state) {
  const auto window = std::chrono::seconds(state.range(0));
  for (auto _ : state) {
    torva::test::BoardSim sim;
    NullSink sink;
    IAnlgEvent* source = nullptr;
    AnaHw::IgnoreResult(GetAnlgEvent(&source), AnaHw::Unchecked::kAlwaysOk);
    if (state.range(1) != 0) source->Start(&sim.Access(), nullptr, &sink);
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(window);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    source->Stop();
    state.SetIterationTime(wall);
    state.counters["core_percent"] = 100.0 * cpu / wall;
  }
}
BENCHMARK(BM_IdleEventThread)->Args({10, 0})->Args({10, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AbortWithoutRun(benchmark::State& state) {
  CAnaAccessCpuUtil& cpu = GetAnaAccessCpuUtil();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cpu.AbortDsp());
    cpu.ClearAll();
  }
}
BENCHMARK(BM_AbortWithoutRun)->Unit(benchmark::kMicrosecond);

}  // namespace
