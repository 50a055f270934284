// Remote control over the raw socket port on loopback, as a client program
// sees it: the round trip of a short query (parsed by the session's worker,
// handed to the UI thread and back, answered) and the transfer of a
// 1601-point REAL64 trace (12808 bytes of block data).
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

namespace {

constexpr int kPoints = 1601;

// The server (socket port on a free port, UI thread with the tree) and one
// connected client, for all benchmarks of the run.
class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }
  ~Bench() {
    if (fd_ >= 0) close(fd_);
    SocketPorts::Get().Disable();
    ui_.reset();
  }

  bool Send(const std::string& text) { return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
  // Reads up to and including the line feed that ends a response of at
  // least `atLeast` bytes.
  bool ReadResponse(size_t atLeast) {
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
    Send(trace + ";:FORM REAL64;*OPC?\n");
    ReadResponse(2);
  }

  std::unique_ptr<port_test::UiThread> ui_;
  int fd_ = -1;
  char buffer_[65536];
};

void BM_LanQueryRoundTrip(benchmark::State& state) {
  Bench& bench = Bench::Get();
  for (auto _ : state) {
    if (!bench.Send("*IDN?\n") || !bench.ReadResponse(2)) {
      state.SkipWithError("no answer");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LanQueryRoundTrip)->UseRealTime();

void BM_LanReal64Trace1601(benchmark::State& state) {
  Bench& bench = Bench::Get();
  constexpr size_t kResponse = 9 + kPoints * 8 + 1;  // "#7" and 7 digits, data, line feed
  for (auto _ : state) {
    if (!bench.Send("TEST:RLIS?\n") || !bench.ReadResponse(kResponse)) {
      state.SkipWithError("no trace");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kResponse));
}
BENCHMARK(BM_LanReal64Trace1601)->UseRealTime();

}  // namespace
