// The memory of the real program over long runs on the simulated boards
// (board_sim=1, the DSP commands executed on the host). Per row a fresh
// program sweeps its mode: kWarmUp single sweeps, each to its *OPC? as a
// remote client waits for it, then N more (or, for the continuous row, the
// sweep runs on its own and N answers of *OPC? each wait for a sweep's
// end). Counters, in MiB of the program's resident set (VmRSS): after the
// warm-up ("warm_mib"), after the N sweeps ("end_mib"), the largest seen
// at the checks every kCheckEvery sweeps ("max_mib"), end minus warm-up
// ("growth_mib"); and the sweeps. A sweep that does not answer +1, or an
// error the run leaves queued, ends the row with an error: a soak of
// failing sweeps would measure something else.
//   TORVA_SOAK_SWEEPS=N  N for every row (default: the row's, 2,000 but
//                        for FP, whose sweeps are slower).
//   TORVA_BIN_DIR=DIR    another build's torva, torva_conf and share.
// Iteration time: the N sweeps, in seconds.
#include <benchmark/benchmark.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testing/scpi_client.h"
#include "testing/torva_program.h"

namespace {

namespace test = torva::test;
using Clock = std::chrono::steady_clock;

constexpr int kWarmUp = 100;
constexpr int kCheckEvery = 100;
constexpr std::chrono::seconds kSweepLimit{60};

// A mode as a row sweeps it: the set-up sent once before the sweeps
// (nullptr: none), the default count, and whether the sweep runs on its
// own (continuous) while the client only waits for sweep ends.
struct SoakRow {
  const char* name;
  const char* mode;
  const char* setup;
  int sweeps;
  bool continuous;
};

constexpr SoakRow kRows[] = {
    {"SP", "SP", nullptr, 2000, false},
    {"SpContinuous", "SP", nullptr, 2000, true},
    {"TrWide", "TR", ":TRIG:TR:SOUR INT", 2000, false},
    {"TrNarrow", "TR", ":TRIG:TR:SOUR NVID", 2000, false},
    {"PN", "PN", nullptr, 2000, false},
    {"AM", "AM", nullptr, 2000, false},
    {"BB", "BB", nullptr, 2000, false},
    {"FP", "FP", nullptr, 500, false},
};

void FindPrograms() { setenv("TORVA_BIN_DIR", std::filesystem::path(TORVA_PROGRAM).parent_path().c_str(), 0); }

int SweepsOf(const SoakRow& row) {
  const char* text = std::getenv("TORVA_SOAK_SWEEPS");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : row.sweeps;
}

// The resident set of a process in MiB; nullopt when it cannot be read.
std::optional<double> ResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    double kib = 0;
    if (key == "VmRSS:" && status >> kib) return kib / 1024.0;
    status.ignore(1 << 16, '\n');
  }
  return std::nullopt;
}

// The first error a command left: "+0,..." when it left none.
std::string ErrorAfter(test::ScpiClient& client, const std::string& command) {
  return client.Ask(command + ";:SYST:ERR?");
}

bool NoError(const std::string& error) { return error.rfind("+0,", 0) == 0; }

// One sweep's end as the row waits for it: "+1", or what came instead.
std::string SweepEnd(test::ScpiClient& client, const SoakRow& row) {
  if (!row.continuous) return client.SweepOnce(row.mode);
  if (!client.Send("*OPC?\n")) return "<not sent>";
  std::optional<std::string> answer = client.ReadLine(kSweepLimit);
  if (answer && !answer->empty() && answer->back() == '\n') answer->pop_back();
  return answer.value_or("<no answer>");
}

// The program's side of one row: its start, set-up, sweeps and checks.
class Soak {
 public:
  explicit Soak(const SoakRow& row) : row_(row), instrument_({"socket_stat=1"}, {}, test::Boards::kSimulatedBoards) {}

  // The set-up and the warm-up; an error text when they failed.
  std::optional<std::string> Prepare() {
    if (instrument_.Port() <= 0) return "the program did not start: " + instrument_.Problem();
    client_.emplace(instrument_.Port());
    if (!client_->IsOpen()) return std::string("no connection");
    if (row_.setup && !NoError(ErrorAfter(*client_, row_.setup)))
      return std::string("the set-up failed: ") + row_.setup;
    const std::string mode = row_.mode;
    if (row_.continuous &&
        !NoError(ErrorAfter(*client_, ":TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT ON")))
      return std::string("the continuous sweep did not start");
    return Sweep(kWarmUp);
  }

  // n sweeps, the resident set checked every kCheckEvery of them.
  std::optional<std::string> Sweep(int n) {
    for (int i = 1; i <= n; ++i) {
      const std::string answer = SweepEnd(*client_, row_);
      if (answer != "+1") return "sweep " + std::to_string(i) + " answered " + answer;
      if (i % kCheckEvery == 0 && !Check()) return std::string("the resident set could not be read");
    }
    return Check() ? std::nullopt : std::optional<std::string>("the resident set could not be read");
  }

  // The first error the run left queued, if any.
  std::optional<std::string> Errors() {
    // The continuous sweep is stopped first.
    const std::string error = row_.continuous ? ErrorAfter(*client_, std::string(":INIT:") + row_.mode + ":CONT OFF;:ABOR")
                                              : client_->NextError();
    if (NoError(error)) return std::nullopt;
    return "left queued: " + error;
  }

  double Last() const { return last_; }
  double Max() const { return max_; }

 private:
  bool Check() {
    const std::optional<double> mib = ResidentMiB(instrument_.Process().Pid());
    if (!mib) return false;
    last_ = *mib;
    max_ = std::max(max_, *mib);
    return true;
  }

  const SoakRow& row_;
  test::SimulatedInstrument instrument_;
  std::optional<test::ScpiClient> client_;
  double last_ = 0;
  double max_ = 0;
};

void BM_Soak(benchmark::State& state) {
  const SoakRow& row = kRows[state.range(0)];
  state.SetLabel(row.name);
  FindPrograms();
  const int n = SweepsOf(row);
  for (auto _ : state) {
    Soak soak(row);
    if (const std::optional<std::string> problem = soak.Prepare()) {
      state.SkipWithError(problem->c_str());
      return;
    }
    const double warm = soak.Last();
    const auto from = Clock::now();
    std::optional<std::string> problem = soak.Sweep(n);
    const std::chrono::duration<double> took = Clock::now() - from;
    if (!problem) problem = soak.Errors();
    if (problem) {
      state.SkipWithError(problem->c_str());
      return;
    }
    state.SetIterationTime(took.count());
    state.counters["warm_mib"] = warm;
    state.counters["end_mib"] = soak.Last();
    state.counters["max_mib"] = soak.Max();
    state.counters["growth_mib"] = soak.Last() - warm;
    state.counters["sweeps"] = n;
  }
}

BENCHMARK(BM_Soak)
    ->ArgName("row")
    ->DenseRange(0, static_cast<int>(std::size(kRows)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

}  // namespace
