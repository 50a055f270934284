// Remote control over VXI-11 on loopback, as a VISA client sees it through
// libtirpc: the round trip of a short query (device_write, then device_read
// until END) and the transfer of a 1601-point REAL64 trace (12808 bytes of
// block data in one device_read), each beside the same over the raw socket
// port in the same run, and one bare RPC (device_readstb): the VXI-11 server waits on its sockets and the
// session's queues, never polls, and should stay near the raw socket.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "socket_port_rig.h"
#include "vxi11/Vxi11Port.h"
#include "vxi11_client.h"

namespace {

using bench_rig::kTraceResponse;

// The raw socket rig and the VXI-11 port over its port manager, with one
// link, for all benchmarks of the run.
class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }
  ~Bench() {
    vxi11_.reset();
    port_.Disable();
  }

  vxi11_test::Client& Vxi11() { return *vxi11_; }
  int32_t Lid() const { return lid_; }
  bench_rig::SocketPortRig& Rig() { return rig_; }

  // VXI-11: writes with END and reads until END; the bytes read.
  size_t Vxi11Query(const std::string& text) {
    if (vxi11_->Write(lid_, text).error != 0) return 0;
    size_t got = 0;
    for (;;) {
      const auto r = vxi11_->Read(lid_, 1 << 20);
      if (r.error != 0) return 0;
      got += r.data.size();
      if (r.reason & 4) return got;
    }
  }

 private:
  Bench() {
    port_.SetListenPort(0);
    if (!port_.Enable()) std::fprintf(stderr, "VXI-11: %s\n", port_.Problem().c_str());
    vxi11_ = std::make_unique<vxi11_test::Client>("127.0.0.1", static_cast<uint16_t>(port_.ListeningPort()));
    lid_ = vxi11_->CreateLink("inst0").lid;
    Vxi11Query(bench_rig::SocketPortRig::TraceSetup());
  }

  bench_rig::SocketPortRig rig_;
  Vxi11Port port_{rig_.Sessions()};
  std::unique_ptr<vxi11_test::Client> vxi11_;
  int32_t lid_ = 0;
};

void BM_Vxi11QueryRoundTrip(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) {
    if (bench.Vxi11Query("*IDN?\n") == 0) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Vxi11QueryRoundTrip)->UseRealTime();

// One RPC that the server answers itself (device_readstb, no UI thread):
// the floor of each of the two calls a query takes.
void BM_Vxi11ReadStb(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) {
    if (bench.Vxi11().ReadStb(bench.Lid()).error != 0) {
      state.SkipWithError("no status byte");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Vxi11ReadStb)->UseRealTime();

void BM_SocketQueryRoundTrip(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) {
    if (!bench.Rig().SocketQuery("*IDN?\n", 2)) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SocketQueryRoundTrip)->UseRealTime();

void BM_Vxi11Real64Trace1601(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) {
    if (bench.Vxi11Query("TEST:RLIS?\n") != kTraceResponse) {
      state.SkipWithError("no trace");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTraceResponse));
}
BENCHMARK(BM_Vxi11Real64Trace1601)->UseRealTime();

void BM_SocketReal64Trace1601(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) {
    if (!bench.Rig().SocketQuery("TEST:RLIS?\n", kTraceResponse)) {
      state.SkipWithError("no trace");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTraceResponse));
}
BENCHMARK(BM_SocketReal64Trace1601)->UseRealTime();

}  // namespace
