// Round trips to the simulated downconverter through the kelvo drivers:
// one register read, and one LO change (the accessory runs the sequence,
// so it is one command). The transfer buffers are allocated once, with the
// channel; an exchange allocates nothing on the host side.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "base/ProgramContext.h"
#include "fs/home.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/kelvo/CKelvoApi.h"
#include "hw/analog/kelvo/CKelvoChannel.h"
#include "hw/analog/kelvo/CKelvoCtrl.h"
#include "kelvo/kelvo_codes.h"
#include "kelvosim/kelvo_sim.h"

namespace {

class NoSleep final : public Kelvo::ISleeper {
 public:
  void SleepMs(unsigned) override {}
};

// A home, a context with its store and a bus with one accessory.
struct Setup {
  Setup() {
    home = std::filesystem::temp_directory_path() / ("torva-bench-kelvo-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    torva_fs::SetInstrumentHome(home);
    bus.Plug(true);
    bus.WaitIdle();
  }
  ~Setup() {
    torva_fs::SetInstrumentHome({});
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
  std::filesystem::path home;
  BrellContext::ProgramContext context;
  BrellContext::ContextScope scope{context};
  AnaConfig::CStore store{context};
  KelvoSim::SimulatedBus bus;
};

void BM_KelvoRegisterRead(benchmark::State& state) {
  Setup setup;
  Kelvo::CKelvoApi api{std::make_unique<Kelvo::CKelvoChannel>(kKelvoDeviceName)};
  AnaHw::IgnoreResult(api.Connect(), AnaHw::Unchecked::kStep);
  std::uint8_t value = 0;
  for (auto _ : state) {
    AnaHw::IgnoreResult(api.ReadRegister(0x01, value), AnaHw::Unchecked::kStep);
    benchmark::DoNotOptimize(value);
  }
  AnaHw::IgnoreResult(api.Disconnect(), AnaHw::Unchecked::kStep);
}
BENCHMARK(BM_KelvoRegisterRead)->Unit(benchmark::kMicrosecond);

void BM_KelvoLoChange(benchmark::State& state) {
  Setup setup;
  Kelvo::CKelvoCtrl ctrl(Kelvo::KelvoEnv{{}, std::make_shared<NoSleep>(), [](const std::string&, const std::string&) {
                                           return std::unique_ptr<Kelvo::IMsgWnd>();
                                         }});
  AnaHw::IgnoreResult(ctrl.SetFolders(L"", L""), AnaHw::Unchecked::kStep);
  AnaHw::IgnoreResult(ctrl.Initialize(), AnaHw::Unchecked::kStep);
  double f = 3.025e9;
  for (auto _ : state) {
    f = f > 10e9 ? 3.025e9 : f + 50e6;
    benchmark::DoNotOptimize(ctrl.SetChannelLofrequency(0, f));
  }
}
BENCHMARK(BM_KelvoLoChange)->Unit(benchmark::kMicrosecond);

}  // namespace
