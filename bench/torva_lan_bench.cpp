// The real program over its raw socket port, as a client program sees it,
// next to a minimal server in this process that answers the same bytes on
// the thread that reads its socket (ratio: the program's rate over the
// minimal server's). The difference is what the instrument pays for its
// structure: the session's parser thread, the hand-over of every command to
// the UI thread and back, the parser. A third server, the minimal one with
// one blocking hand-over per query to a bare executor thread
// (handover_ratio), is the floor of any design that keeps the hand-over.
//
// Also what careless clients cost: connections opened and closed without a
// word (how many per second, and how long the next client then waits for
// its *IDN? answer), a burst of 200 of them, and how long the program takes
// to end after SIGTERM.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/torva_process.h"
#include "win/win.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using torva::test::TempFolder;
using torva::test::TorvaProcess;

constexpr auto kStartLimit = 120s;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A blocking loopback client; -1 when the connection failed.
int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends the query and reads its one-line answer; nullopt when the server
// closed or failed.
std::optional<std::string> Query(int fd, std::string_view query) {
  if (send(fd, query.data(), query.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(query.size())) return std::nullopt;
  std::string answer;
  char buffer[256];
  while (answer.empty() || answer.back() != '\n') {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    answer.append(buffer, static_cast<size_t>(n));
  }
  return answer;
}

// "torva -s" with the raw socket port enabled in a fresh home, on a port the
// system chose.
class Instrument {
 public:
  Instrument() {
    TorvaProcess conf({"--home", home_.Path().string(), "socket_stat=1"}, {}, TORVA_CONF_PROGRAM);
    if (conf.WaitExit(kStartLimit) != 0) return;
    process_ = std::make_unique<TorvaProcess>(
        std::vector<std::string>{"-s", "--home", home_.Path().string(), "--socket-port", "0", "--telnet-port", "0"},
        std::filesystem::path{}, TORVA_PROGRAM);
    const auto line = process_->WaitForOutput("SCPI socket server listening on port", kStartLimit);
    if (line) port_ = std::stoi(line->substr(line->rfind(' ') + 1));
  }
  ~Instrument() {
    if (process_ && process_->Running()) {
      process_->Signal(SIGTERM);
      process_->WaitExit(30s);
    }
  }
  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

  int Port() const { return port_; }
  TorvaProcess& Process() { return *process_; }

 private:
  TempFolder home_;
  std::unique_ptr<TorvaProcess> process_;
  int port_ = -1;
};

// A thread with a message loop and a window whose procedure gives out the
// answer text: the least an executor on another thread can be.
class AnswerThread {
 public:
  explicit AnswerThread(const std::string& answer) {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([&answer, made = std::move(made)]() mutable {
      static const std::string* text = nullptr;
      text = &answer;
      WNDCLASS wc{};
      wc.lpfnWndProc = [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return reinterpret_cast<LRESULT>(text); };
      wc.lpszClassName = "BenchAnswer";
      RegisterClass(&wc);
      made.set_value(CreateWindowEx(0, "BenchAnswer", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr));
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    });
    window_ = window.get();
    threadId_ = GetWindowThreadProcessId(window_, nullptr);
  }
  ~AnswerThread() {
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  AnswerThread(const AnswerThread&) = delete;
  AnswerThread& operator=(const AnswerThread&) = delete;

  // The answer, fetched across threads with a blocking send.
  const std::string& Fetch() const {
    return *reinterpret_cast<const std::string*>(SendMessage(window_, WM_USER + 1, 0, 0));
  }

 private:
  std::thread thread_;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
};

// Answers each "*IDN?" line with the given text on the thread that reads
// the connection; nothing else. With an answer thread, the text is fetched
// from it for each query, as the instrument's port threads fetch answers
// from its UI thread.
class MinimalServer {
 public:
  explicit MinimalServer(std::string answer, const AnswerThread* executor = nullptr)
      : answer_(std::move(answer)), executor_(executor) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  ~MinimalServer() {
    shutdown(listener_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    close(listener_);
    std::scoped_lock lock(mutex_);
    for (int fd : connections_) shutdown(fd, SHUT_RDWR);
    for (std::thread& t : servers_) t.join();
  }
  MinimalServer(const MinimalServer&) = delete;
  MinimalServer& operator=(const MinimalServer&) = delete;

  int Port() const { return port_; }

 private:
  void AcceptLoop() {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::scoped_lock lock(mutex_);
      connections_.push_back(fd);
      servers_.emplace_back([this, fd] { Serve(fd); });
    }
  }
  void Serve(int fd) {
    std::string line;
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          line += buffer[i];
          continue;
        }
        if (line == "*IDN?") {
          const std::string& text = executor_ ? executor_->Fetch() : answer_;
          send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        }
        line.clear();
      }
    }
    close(fd);
  }

  const std::string answer_;
  const AnswerThread* const executor_;
  int listener_ = -1;
  int port_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
};

// Round trips to one server, timed; false when an answer was missing.
bool TimeRoundTrips(int fd, int count, Clock::duration& total) {
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i)
    if (!Query(fd, "*IDN?\n")) return false;
  total += Clock::now() - start;
  return true;
}

// `empty` connections opened and closed without a word (their time added
// to emptyTime), then a client that asks *IDN? (the time from its connect
// to its answer added to idnTime); false when that client was not served.
bool EmptyConnectionsThenIdn(int port, int empty, Clock::duration& idnTime, Clock::duration* emptyTime = nullptr) {
  const auto start = Clock::now();
  for (int i = 0; i < empty; ++i) {
    const int fd = Connect(port);
    if (fd >= 0) close(fd);
  }
  const auto asked = Clock::now();
  if (emptyTime) *emptyTime += asked - start;
  const int fd = Connect(port);
  const bool answered = fd >= 0 && Query(fd, "*IDN?\n").has_value();
  idnTime += Clock::now() - asked;
  if (fd >= 0) close(fd);
  return answered;
}

// *IDN? round trips against the instrument, the minimal server and the
// minimal server with a hand-over, in turns of 32, so that all see the same
// load of the machine.
void BM_IdnRoundTripAgainstMinimalServer(benchmark::State& state) {
  Instrument torva;
  const int torvaFd = torva.Port() > 0 ? Connect(torva.Port()) : -1;
  const auto identity = torvaFd >= 0 ? Query(torvaFd, "*IDN?\n") : std::nullopt;
  if (!identity) {
    state.SkipWithError("the instrument did not answer");
    return;
  }
  MinimalServer minimal(*identity);
  AnswerThread executor(*identity);
  MinimalServer handing(*identity, &executor);
  const int minimalFd = Connect(minimal.Port());
  const int handingFd = Connect(handing.Port());
  constexpr int kTurn = 32;
  Clock::duration torvaTime{}, minimalTime{}, handingTime{};
  for (auto _ : state) {
    if (!TimeRoundTrips(torvaFd, kTurn, torvaTime) || !TimeRoundTrips(minimalFd, kTurn, minimalTime) ||
        !TimeRoundTrips(handingFd, kTurn, handingTime)) {
      state.SkipWithError("no answer");
      break;
    }
  }
  const double trips = static_cast<double>(state.iterations()) * kTurn;
  const double torvaRate = trips / Seconds(torvaTime);
  const double minimalRate = trips / Seconds(minimalTime);
  const double handingRate = trips / Seconds(handingTime);
  state.counters["torva_per_s"] = torvaRate;
  state.counters["minimal_per_s"] = minimalRate;
  state.counters["ratio"] = torvaRate / minimalRate;
  state.counters["handover_per_s"] = handingRate;
  state.counters["handover_ratio"] = handingRate / minimalRate;
  close(torvaFd);
  close(minimalFd);
  close(handingFd);
}
BENCHMARK(BM_IdnRoundTripAgainstMinimalServer)->UseRealTime()->MinTime(2.0);

// A burst of 200 connections opened and closed at once, without pauses:
// how long the burst takes (burst_ms; a connection request the server's
// queue dropped costs a second's retry), and then how long a client waits
// from its connect to its *IDN? answer (idn_ms), which needs a session that
// the burst's connections gave back.
void BM_ConnectCloseBurstOf200(benchmark::State& state) {
  Instrument torva;
  if (torva.Port() <= 0) {
    state.SkipWithError("the instrument did not start");
    return;
  }
  Clock::duration burstTime{}, idnTime{};
  for (auto _ : state) {
    if (!EmptyConnectionsThenIdn(torva.Port(), 200, idnTime, &burstTime)) {
      state.SkipWithError("the client after the burst was not served");
      break;
    }
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["burst_ms"] = 1000.0 * Seconds(burstTime) / rounds;
  state.counters["idn_ms"] = 1000.0 * Seconds(idnTime) / rounds;
}
// A few bursts only, and before the ten empty connections: every connection
// the client closes first keeps its local port for a minute (TIME_WAIT),
// and a client short of ports connects slowly, whatever the server does.
BENCHMARK(BM_ConnectCloseBurstOf200)->UseRealTime()->Iterations(10);

// Ten connections opened and closed without sending anything, then a client
// that asks *IDN?: how many connections per second that makes, how long a
// round takes from the first connect to the answer, and how long the asking
// client waits from its own connect to the answer.
void BM_TenEmptyConnectionsThenIdn(benchmark::State& state) {
  Instrument torva;
  if (torva.Port() <= 0) {
    state.SkipWithError("the instrument did not start");
    return;
  }
  constexpr int kEmpty = 10;
  Clock::duration idnTime{};
  const auto start = Clock::now();
  for (auto _ : state) {
    if (!EmptyConnectionsThenIdn(torva.Port(), kEmpty, idnTime)) {
      state.SkipWithError("the asking client was not served");
      break;
    }
  }
  const double elapsed = Seconds(Clock::now() - start);
  const double rounds = static_cast<double>(state.iterations());
  state.counters["connections_per_s"] = rounds * (kEmpty + 1) / elapsed;
  state.counters["round_ms"] = 1000.0 * elapsed / rounds;
  state.counters["idn_ms"] = 1000.0 * Seconds(idnTime) / rounds;
}
BENCHMARK(BM_TenEmptyConnectionsThenIdn)->UseRealTime()->MinTime(2.0);

// SIGTERM to exit of a started instrument with a client connected to its
// raw socket port (a start-up per iteration).
void BM_SigtermToExit(benchmark::State& state) {
  for (auto _ : state) {
    Instrument torva;
    const int fd = torva.Port() > 0 ? Connect(torva.Port()) : -1;
    if (fd < 0 || !Query(fd, "*IDN?\n")) {
      state.SkipWithError("the instrument did not start");
      break;
    }
    const auto signalled = Clock::now();
    torva.Process().Signal(SIGTERM);
    const auto status = torva.Process().WaitExit(60s);
    state.SetIterationTime(Seconds(Clock::now() - signalled));
    close(fd);
    if (status != 0) {
      state.SkipWithError("the instrument did not end with status 0");
      break;
    }
  }
}
BENCHMARK(BM_SigtermToExit)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
