// Remote control over VXI-11 on loopback, as a VISA client sees it through
// libtirpc: the round trip of a short query (device_write, then device_read
// until END) and the transfer of a 1601-point REAL64 trace (12808 bytes of
// block data in one device_read), each beside the same over the raw socket
// port in the same run, and one bare RPC (device_readstb): the VXI-11 server waits on its sockets and the
// session's queues, never polls, and should stay near the raw socket.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "kpx/dataformat.h"
#include "port_testkit.h"
#include "telsock/LanPorts.h"
#include "vxi11/Vxi11Port.h"
#include "vxi11_client.h"

namespace {

constexpr int kPoints = 1601;
constexpr size_t kTraceResponse = 9 + kPoints * 8 + 1;  // "#7" and 7 digits, data, line feed

// Both servers with the tree on a UI thread, one VXI-11 link and one raw
// socket client, for all benchmarks of the run.
class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }
  ~Bench() {
    vxi11_.reset();
    if (fd_ >= 0) close(fd_);
    Vxi11Port::Get().Disable();
    SocketPorts::Get().Disable();
    ui_.reset();
  }

  vxi11_test::Client& Vxi11() { return *vxi11_; }
  int32_t Lid() const { return lid_; }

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

  // Raw socket: sends the text and reads the response of at least atLeast
  // bytes up to its line feed.
  bool SocketQuery(const std::string& text, size_t atLeast) {
    if (send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size())) return false;
    size_t have = 0;
    for (;;) {
      const ssize_t n = recv(fd_, buffer_ + have, sizeof buffer_ - have, 0);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
      if (have >= atLeast && buffer_[have - 1] == '\n') return true;
      if (have == sizeof buffer_) return false;
    }
  }

 private:
  Bench() {
    port_test::UsePortLanguage();
    ui_ = std::make_unique<port_test::UiThread>();
    SocketPorts::Get().SetListenPort(0);
    SocketPorts::Get().Enable();
    Vxi11Port::Get().SetListenPort(0);
    if (!Vxi11Port::Get().Enable()) std::fprintf(stderr, "VXI-11: %s\n", Vxi11Port::Get().Problem().c_str());
    vxi11_ = std::make_unique<vxi11_test::Client>("127.0.0.1", static_cast<uint16_t>(Vxi11Port::Get().ListeningPort()));
    lid_ = vxi11_->CreateLink("inst0").lid;
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(SocketPorts::Get().ListeningPort()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::perror("connect");
    std::string trace = "TEST:RLIS ";
    for (int i = 0; i < kPoints; ++i) trace += (i ? "," : "") + std::to_string(-120.0 + i * 0.01);
    Vxi11Query(trace + ";:FORM REAL64;*OPC?\n");
  }

  std::unique_ptr<port_test::UiThread> ui_;
  std::unique_ptr<vxi11_test::Client> vxi11_;
  int32_t lid_ = 0;
  int fd_ = -1;
  char buffer_[65536];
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
    if (!bench.SocketQuery("*IDN?\n", 2)) {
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
    if (!bench.SocketQuery("TEST:RLIS?\n", kTraceResponse)) {
      state.SkipWithError("no trace");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTraceResponse));
}
BENCHMARK(BM_SocketReal64Trace1601)->UseRealTime();

}  // namespace
