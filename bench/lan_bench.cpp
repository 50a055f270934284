// Remote control over the raw socket port on loopback, as a client program
// sees it: the round trip of a short query (parsed by the session's worker,
// handed to the UI thread and back, answered) and the transfer of a
// 1601-point REAL64 trace (12808 bytes of block data).
#include <benchmark/benchmark.h>

#include <string>

#include "socket_port_rig.h"

namespace {

using bench_rig::kTraceResponse;

// The rig with the trace stored, made once for all benchmarks of the run.
struct TraceRig {
  TraceRig() { rig.SocketQuery(bench_rig::SocketPortRig::TraceSetup(), 2); }
  bench_rig::SocketPortRig rig;
};

bench_rig::SocketPortRig& Rig() {
  static TraceRig made;
  return made.rig;
}

void BM_LanQueryRoundTrip(benchmark::State& state) {
  bench_rig::SocketPortRig& rig = Rig();
  for (auto _ : state) {
    if (!rig.SocketQuery("*IDN?\n", 2)) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LanQueryRoundTrip)->UseRealTime();

void BM_LanReal64Trace1601(benchmark::State& state) {
  bench_rig::SocketPortRig& rig = Rig();
  for (auto _ : state) {
    if (!rig.SocketQuery("TEST:RLIS?\n", kTraceResponse)) {
      state.SkipWithError("no trace");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTraceResponse));
}
BENCHMARK(BM_LanReal64Trace1601)->UseRealTime();

}  // namespace
