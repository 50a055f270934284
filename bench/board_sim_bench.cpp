// The instrument on the simulated boards (board_sim=1, the DSP commands
// executed on the host) as a client sees it: the start of a prepared fresh
// home to its first answer, *RST;*OPC?, and one single sweep of each mode
// to its *OPC?, alone and beside the simulated downconverter (kelvo_sim=1);
// and FP through the downconverter with no carrier in its band against the
// direct FP sweep of the same carrier (counter "ratio": the first's time
// over the second's). The first argument is the board simulation's time
// scale in percent: 1 is the default, 100 lets every wait of the board
// access take its full length as on a real board, the figures of a program
// without the scale. Times in milliseconds of the wall clock.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/scpi_client.h"
#include "testing/torva_process.h"
#include "testing/torva_program.h"

namespace {

namespace test = torva::test;
using Clock = std::chrono::steady_clock;

constexpr const char* kModes[] = {"PN", "AM", "BB", "SP", "FP", "TR"};
constexpr std::chrono::seconds kAnswerLimit{120};

// The programs beside this one's build (the kit looks in TORVA_BIN_DIR).
void FindPrograms() { setenv("TORVA_BIN_DIR", std::filesystem::path(TORVA_PROGRAM).parent_path().c_str(), 0); }

// Beside the downconverter the source lies in its band, and FP plans the
// downconverter's LO for it (the nominal frequency), as a user measuring
// through it would set.
constexpr const char* kBandCarrier = "board_sim_carrier_hz=10000200000";
constexpr const char* kFpNominal = ":SENS:FP:DCON:FREQ 10e9;";

// What stands in front of the simulated boards' input.
enum class Front { kNothing, kDownconverter, kDownconverterWithoutCarrier };

std::vector<std::string> Settings(int scalePercent, Front front) {
  std::vector<std::string> settings{"socket_stat=1", "board_sim_time_scale=" + std::to_string(scalePercent)};
  if (front != Front::kNothing) settings.push_back("kelvo_sim=1");
  if (front == Front::kDownconverter) settings.push_back(kBandCarrier);
  return settings;
}

// A fresh home ready for the simulated boards: the settings written, the
// program not started.
class Home {
 public:
  Home(int scalePercent, Front front) {
    FindPrograms();
    ready_ = test::PrepareSimulatedBoards(folder_.Path()) &&
             test::WriteSettings(folder_.Path(), Settings(scalePercent, front));
  }
  bool Ready() const { return ready_; }
  const std::filesystem::path& Path() const { return folder_.Path(); }

 private:
  test::TempFolder folder_;
  bool ready_ = false;
};

// A started program with its client; null client when it did not start.
struct Running {
  std::unique_ptr<test::TorvaProcess> program;
  std::unique_ptr<test::ScpiClient> client;

  ~Running() {
    if (!program) return;
    program->Signal(SIGTERM);
    program->WaitExit(test::kEndLimit);
  }
};

std::optional<std::string> Ask(test::ScpiClient& c, const std::string& message) {
  if (!c.Send(message + "\n")) return std::nullopt;
  return c.ReadLine(kAnswerLimit);
}

void Start(const Home& home, Running& run) {
  run.program = test::LaunchSimulation(home.Path(), test::kFreeLanPorts, test::Boards::kSimulatedBoards);
  const int port = test::ListeningPortOf(*run.program, "socket");
  if (port <= 0) return;
  auto client = std::make_unique<test::ScpiClient>(port);
  if (client->IsOpen() && Ask(*client, "*IDN?")) run.client = std::move(client);
}

// Launch to the first answer, in a fresh home each time.
Front FrontOf(int64_t kelvo) { return kelvo != 0 ? Front::kDownconverter : Front::kNothing; }

void BM_StartUp(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const Front front = FrontOf(state.range(1));
  for (auto _ : state) {
    Home home(scale, front);
    if (!home.Ready()) {
      state.SkipWithError("torva_conf failed");
      return;
    }
    Running run;
    const auto from = Clock::now();
    Start(home, run);
    const std::chrono::duration<double> took = Clock::now() - from;
    if (!run.client) {
      state.SkipWithError("the program did not answer");
      return;
    }
    state.SetIterationTime(took.count());
  }
}

// One program per time scale and front, shared by the benchmarks that run
// in it.
Running& Program(int scale, Front front) {
  static std::map<std::pair<int, Front>, std::pair<std::unique_ptr<Home>, std::unique_ptr<Running>>> programs;
  auto& [home, run] = programs[{scale, front}];
  if (!run) {
    home = std::make_unique<Home>(scale, front);
    run = std::make_unique<Running>();
    if (home->Ready()) Start(*home, *run);
  }
  return *run;
}

// The time of the message's answer in seconds; nullopt (the state skips
// with an error) when it is not +1.
std::optional<double> TimeAnswer(benchmark::State& state, test::ScpiClient& client, const std::string& message) {
  const auto from = Clock::now();
  const std::optional<std::string> answer = Ask(client, message);
  const std::chrono::duration<double> took = Clock::now() - from;
  if (answer && *answer == "+1\n") return took.count();
  state.SkipWithError(("no +1 to " + message).c_str());
  return std::nullopt;
}

void TimeAnswers(benchmark::State& state, const std::string& message) {
  Running& run = Program(static_cast<int>(state.range(0)), FrontOf(state.range(1)));
  if (!run.client) {
    state.SkipWithError("the program did not start");
    return;
  }
  for (auto _ : state) {
    const std::optional<double> took = TimeAnswer(state, *run.client, message);
    if (!took) return;
    state.SetIterationTime(*took);
  }
}

void BM_Reset(benchmark::State& state) { TimeAnswers(state, "*RST;*OPC?"); }

std::string SingleSweep(const std::string& mode) {
  return ":TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT OFF;:INIT:" + mode + ":IMM;*OPC?";
}

// Arguments: the time scale, the downconverter, the mode's index.
void BM_Sweep(benchmark::State& state) {
  const std::string mode = kModes[state.range(2)];
  state.SetLabel(mode);
  const std::string nominal = state.range(1) != 0 && mode == "FP" ? kFpNominal : "";
  TimeAnswers(state, nominal + SingleSweep(mode));
}

// FP beside the downconverter with the default source (1 GHz, no carrier
// in its band): a sweep through the downconverter, whose points all end
// at once as not measured, and then the direct sweep, in turns. The
// iteration time is the first; "direct_ms" the second's mean and "ratio"
// the first's total over the second's.
void BM_FpWithoutCarrierInTheBand(benchmark::State& state) {
  Running& run = Program(static_cast<int>(state.range(0)), Front::kDownconverterWithoutCarrier);
  if (!run.client) {
    state.SkipWithError("the program did not start");
    return;
  }
  double dconv = 0, direct = 0;
  for (auto _ : state) {
    std::optional<double> through, straight;
    if (!(TimeAnswer(state, *run.client, ":SENS:DCON:INP DCON;*OPC?") &&
          (through = TimeAnswer(state, *run.client, SingleSweep("FP"))) &&
          TimeAnswer(state, *run.client, ":SENS:DCON:INP DIR;*OPC?") &&
          (straight = TimeAnswer(state, *run.client, SingleSweep("FP")))))
      return;
    dconv += *through;
    direct += *straight;
    state.SetIterationTime(*through);
  }
  if (direct <= 0) return;
  state.counters["direct_ms"] = 1e3 * direct / static_cast<double>(state.iterations());
  state.counters["ratio"] = dconv / direct;
}

void TimeScales(benchmark::internal::Benchmark* b, bool modes) {
  b->ArgNames(modes ? std::vector<std::string>{"scale", "kelvo", "mode"} : std::vector<std::string>{"scale", "kelvo"});
  for (int scale : {1, 100})
    for (int kelvo : {0, 1}) {
      if (!modes) {
        b->Args({scale, kelvo});
        continue;
      }
      for (int mode = 0; mode < static_cast<int>(std::size(kModes)); ++mode) b->Args({scale, kelvo, mode});
    }
}

BENCHMARK(BM_StartUp)
    ->Apply([](auto* b) { TimeScales(b, false); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Reset)
    ->Apply([](auto* b) { TimeScales(b, false); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Sweep)
    ->Apply([](auto* b) { TimeScales(b, true); })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FpWithoutCarrierInTheBand)
    ->ArgNames({"scale"})
    ->Arg(1)
    ->Arg(100)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
