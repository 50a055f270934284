// The real program over its remote ports, as a client program sees it,
// beside a minimal server in this process that answers the same bytes at
// once on the thread that reads its socket: the loopback limit. Each
// exchange (an *IDN? query, a set followed by its query, a 1601-value
// REAL64 block) runs in turns against the program's raw socket port, the
// minimal server and the program's VXI-11 port (device_write, then
// device_read until END), so that all see the same load of the machine.
// Counters: the rates, the program's ratio to the minimal server, and the
// VXI-11 exchange's time over the raw socket's. The difference to the
// minimal server is what the instrument pays for its structure: the
// session's parser thread, the hand-over of every message to the UI thread
// and back, the parser, the tree. A third server, the minimal one with one
// blocking hand-over per query to a bare executor thread through the same
// message queue (handover_ratio, *IDN? only), is the floor of the
// program's design: what it would reach if parsing and executing cost
// nothing.
//
// Where the threads run decides these rates more than any server's code:
// on a virtual machine whose idle CPUs halt, a thread woken on another,
// idle CPU starts tens of microseconds later, one woken on the CPU its
// waker gives up at once. The scheduler moves a client and its server
// between these cases as it likes, so that the minimal server alone ranges
// from about 10 k to 190 k answers per second. The exchanges therefore run
// in one placement for every server: the client and every thread of the
// server on one CPU, the executor (the program's UI thread, the answer
// thread of the server with a hand-over) on a CPU of its own where the
// machine has enough (an executor spins a while after its last message,
// into the next server's turn). That is where the scheduler puts a
// single-threaded server at its best, and the hand-over where it spins.
// TORVA_BENCH_FREE_PLACEMENT=1 leaves the threads where the scheduler puts
// them.
//
// TORVA_BENCH_BEFORE=<bin folder of another build> adds that build's
// program to the same turns (before_ratio, before_vxi11_over_raw) and to
// the start-up's (before_ms): before and after measured under one load.
//
// Also the start-up to the first *IDN? answer, and what careless clients
// cost: connections opened and closed without a word (how many per second,
// and how long the next client then waits for its *IDN? answer), a burst
// of 200 of them, and how long the program takes to end after SIGTERM.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_client.h"
#include "stx/spin.h"
#include "testing/torva_process.h"
#include "win/win.h"
// After win.h: the RPC headers define TRUE and FALSE as macros.
#include "vxi11_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using torva::test::TempFolder;
using torva::test::TorvaProcess;

constexpr auto kStartLimit = 120s;
constexpr const char* kListening = "SCPI socket server listening on port";
constexpr const char* kVxi11Listening = "SCPI VXI-11 server listening on port";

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

// ---- Placement -------------------------------------------------------------------------------

// CPUs of the benchmark's own set: the client's (shared with every thread
// of a server but its executor) and up to three for the executors (this
// build's program, the earlier build's, the answer thread), taken in turn
// from what the set has. Nothing is pinned when the set has one CPU, or
// when TORVA_BENCH_FREE_PLACEMENT asks for that.
struct Placement {
  int shared = -1;
  std::vector<int> executors;
  bool Pinned() const { return shared >= 0 && !executors.empty(); }
  int Executor(size_t which) const { return Pinned() ? executors[which % executors.size()] : -1; }
  int Shared() const { return Pinned() ? shared : -1; }
};
enum ExecutorOf : size_t { kThisBuild, kEarlierBuild, kAnswerThread };

const Placement& ThePlacement() {
  static const Placement placement = [] {
    Placement p;
    const char* free = std::getenv("TORVA_BENCH_FREE_PLACEMENT");
    if (free && *free && *free != '0') return p;
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return p;
    for (int cpu = 0; cpu < CPU_SETSIZE && p.executors.size() < 3; ++cpu) {
      if (!CPU_ISSET(cpu, &cpus)) continue;
      if (p.shared < 0) p.shared = cpu;
      else p.executors.push_back(cpu);
    }
    return p;
  }();
  return placement;
}

// Binds a thread (0: the calling one) to one CPU; the set it had before.
cpu_set_t Pin(pid_t thread, int cpu) {
  cpu_set_t before;
  CPU_ZERO(&before);
  sched_getaffinity(thread, sizeof before, &before);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(thread, sizeof one, &one);
  return before;
}

// Every thread of a program on the shared CPU but its UI thread (the one
// whose id is the process's), which goes on the executor's CPU. The program
// has decided whether to spin before (it asks once, on its first hand-over).
void PlaceProgram(pid_t process, const Placement& placement, ExecutorOf executor) {
  if (!placement.Pinned() || process <= 0) return;
  const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(process) / "task";
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const pid_t thread = static_cast<pid_t>(std::stol(task.path().filename().string()));
    Pin(thread, thread == process ? placement.Executor(executor) : placement.Shared());
  }
}

// The calling thread on the shared CPU for the life of the object.
class PinnedClient {
 public:
  explicit PinnedClient(const Placement& placement) : pinned_(placement.Pinned()) {
    if (pinned_) before_ = Pin(0, placement.Shared());
  }
  ~PinnedClient() {
    if (pinned_) sched_setaffinity(0, sizeof before_, &before_);
  }
  PinnedClient(const PinnedClient&) = delete;
  PinnedClient& operator=(const PinnedClient&) = delete;

 private:
  bool pinned_;
  cpu_set_t before_{};
};

// The programs this benchmark was built with.
std::filesystem::path ThisBuild() { return std::filesystem::path(TORVA_PROGRAM).parent_path(); }

// The bin folder of the build to compare with (TORVA_BENCH_BEFORE), when
// it holds both programs.
std::optional<std::filesystem::path> BeforeBuild() {
  const char* folder = std::getenv("TORVA_BENCH_BEFORE");
  if (!folder || !*folder) return std::nullopt;
  const std::filesystem::path bin(folder);
  if (!std::filesystem::exists(bin / "torva") || !std::filesystem::exists(bin / "torva_conf")) return std::nullopt;
  return bin;
}

// The port number at the end of the program's line that names it; -1 when
// the line did not come.
int PortOf(TorvaProcess& process, const char* line) {
  const auto text = process.WaitForOutput(line, kStartLimit);
  return text ? std::stoi(text->substr(text->rfind(' ') + 1)) : -1;
}

// "torva -s" of a build's bin folder with the raw socket port (and, when
// asked, the VXI-11 port) enabled in a fresh home, on ports the system
// chose.
class Instrument {
 public:
  explicit Instrument(const std::filesystem::path& bin = ThisBuild(), bool vxi11 = false) {
    std::vector<std::string> settings{"--home", home_.Path().string(), "socket_stat=1"};
    if (vxi11) settings.push_back("vxi11_stat=1");
    TorvaProcess conf(settings, {}, bin / "torva_conf");
    if (conf.WaitExit(kStartLimit) != 0) return;
    process_ = std::make_unique<TorvaProcess>(
        std::vector<std::string>{"-s", "--home", home_.Path().string(), "--socket-port", "0", "--telnet-port", "0",
                                 "--vxi11-port", "0"},
        std::filesystem::path{}, bin / "torva");
    port_ = PortOf(*process_, kListening);
    if (vxi11) vxi11Port_ = PortOf(*process_, kVxi11Listening);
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
  int Vxi11Port() const { return vxi11Port_; }
  TorvaProcess& Process() { return *process_; }
  pid_t Pid() const { return process_ ? process_->Pid() : -1; }

 private:
  TempFolder home_;
  std::unique_ptr<TorvaProcess> process_;
  int port_ = -1;
  int vxi11Port_ = -1;
};

// A thread with a message loop and a window whose procedure gives out the
// answer text: the least an executor on another thread can be.
class AnswerThread {
 public:
  // cpu: where the thread runs (-1: anywhere).
  AnswerThread(const std::string& answer, int cpu) {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([&answer, cpu, made = std::move(made)]() mutable {
      if (cpu >= 0) Pin(0, cpu);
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

// Answers each line it has an answer for with that text, on the thread
// that reads the connection; other lines get nothing. With an answer
// thread, the text of an *IDN? line is fetched from it for each query, as
// the instrument's port threads fetch answers from its UI thread.
class MinimalServer {
 public:
  // cpu: where the threads that serve connections run (-1: anywhere).
  MinimalServer(std::map<std::string, std::string> answers, int cpu, const AnswerThread* executor = nullptr)
      : answers_(std::move(answers)), executor_(executor), cpu_(cpu) {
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
    if (cpu_ >= 0) Pin(0, cpu_);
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
        if (auto found = answers_.find(line); found != answers_.end()) {
          const std::string& text = executor_ && line == "*IDN?" ? executor_->Fetch() : found->second;
          send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        }
        line.clear();
      }
    }
    close(fd);
  }

  const std::map<std::string, std::string> answers_;
  const AnswerThread* const executor_;
  const int cpu_;
  int listener_ = -1;
  int port_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
};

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

// ---- Message cost against the loopback limit -------------------------------------------

// One exchange of a client: its messages in order, each with its line
// feed; the last is a query with one answer.
struct Exchange {
  const char* name;
  std::vector<std::string> messages;
};

// The USER trace that the block exchange reads: 1601 points, and REAL64
// as the data format.
constexpr int kBlockPoints = 1601;
constexpr const char* kBlockQuery = "CALC:USER:TRAC1:DATA:FDAT?\n";

std::string BlockSetup() {
  std::string axis = "CALC:USER:TRAC1:DATA:XDAT ";
  for (int i = 0; i < kBlockPoints; ++i) axis += (i ? "," : "") + std::to_string(i);
  return axis + "\n";
}

// The set writes a status register's enable mask. The program takes every
// set as a possible change of the screen (graphs, soft keys, status line),
// so the query after it paints first: the pair's cost is mostly that paint.
const Exchange kExchanges[] = {
    {"idn", {"*IDN?\n"}},
    {"set_query", {"*ESE 32\n", "*ESE?\n"}},
    {"real64_block", {kBlockQuery}},
};

// One program under measurement: its raw socket connection and its VXI-11
// link, set up for the block exchange; the answer of each exchange's query
// as it gave it.
class Subject {
 public:
  explicit Subject(const std::filesystem::path& bin) : instrument_(bin, true), raw_(instrument_.Port()) {
    if (!raw_.Ok() || instrument_.Vxi11Port() <= 0) return;
    raw_.Send(BlockSetup());
    if (!raw_.Query("FORM:DATA REAL64;*OPC?\n")) return;
    vxi11_ = std::make_unique<vxi11_test::Client>("127.0.0.1", static_cast<uint16_t>(instrument_.Vxi11Port()));
    if (!vxi11_->Connected()) return;
    const auto link = vxi11_->CreateLink("inst0");
    if (link.error != 0) return;
    lid_ = link.lid;
    for (const Exchange& e : kExchanges) {
      for (size_t i = 0; i + 1 < e.messages.size(); ++i) raw_.Send(e.messages[i]);
      const auto answer = raw_.Query(e.messages.back());
      if (!answer) return;
      answers_[e.messages.back().substr(0, e.messages.back().size() - 1)] = *answer;
    }
    ready_ = true;
  }

  bool Ready() const { return ready_; }
  const std::map<std::string, std::string>& Answers() const { return answers_; }
  pid_t Pid() const { return instrument_.Pid(); }

  // One exchange over the raw socket: false when the answer did not come
  // or had another length than the first.
  bool Raw(const Exchange& e, size_t length) {
    for (size_t i = 0; i + 1 < e.messages.size(); ++i)
      if (!raw_.Send(e.messages[i])) return false;
    return raw_.Send(e.messages.back()) && raw_.Answer() == length;
  }

  // The same over VXI-11: each message a device_write with END, then
  // device_read until END.
  bool Vxi11(const Exchange& e, size_t length) {
    for (const std::string& m : e.messages)
      if (vxi11_->Write(lid_, m).error != 0) return false;
    size_t got = 0;
    for (;;) {
      const auto r = vxi11_->Read(lid_, 1 << 20);
      if (r.error != 0) return false;
      got += r.data.size();
      if (r.reason & 4) return got == length;
    }
  }

 private:
  Instrument instrument_;
  bench_client::Connection raw_;
  std::unique_ptr<vxi11_test::Client> vxi11_;
  int32_t lid_ = 0;
  std::map<std::string, std::string> answers_;
  bool ready_ = false;
};

// This build's program and, when asked for, the earlier build's, started
// once for all exchanges.
struct Subjects {
  Subject after{ThisBuild()};
  std::unique_ptr<Subject> before = BeforeBuild() ? std::make_unique<Subject>(*BeforeBuild()) : nullptr;
};

Subjects& TheSubjects() {
  static Subjects subjects;
  return subjects;
}

// What one server of the turns took for its exchanges.
struct Timed {
  Clock::duration time{};
  template <class Fn>
  bool Run(int count, Fn exchange) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i)
      if (!exchange()) return false;
    time += Clock::now() - start;
    return true;
  }
  double Rate(double exchanges) const { return exchanges / Seconds(time); }
};

// The exchange in turns of 128 against the program's raw socket, the
// minimal server, the program's VXI-11 port (and the earlier build's two
// ports); for *IDN? also against the minimal server with a hand-over. A
// turn is long enough that the first exchange of each, which finds the
// server's executor asleep after the other servers' turns (it spins only a
// fraction of a millisecond), weighs little: a client that asks back to
// back keeps it awake.
void BM_MessageCostAgainstMinimalServer(benchmark::State& state) {
  const Exchange& exchange = kExchanges[state.range(0)];
  state.SetLabel(exchange.name);
  Subjects& subjects = TheSubjects();
  if (!subjects.after.Ready() || (subjects.before && !subjects.before->Ready())) {
    state.SkipWithError("the instrument did not answer");
    return;
  }
  const std::string query = exchange.messages.back().substr(0, exchange.messages.back().size() - 1);
  const size_t length = subjects.after.Answers().at(query).size();
  // This process decides whether its hand-over spins before any of its
  // threads is bound to one CPU, as the programs did on their first query.
  stx::SpinningHelps();
  const Placement& placement = ThePlacement();
  PlaceProgram(subjects.after.Pid(), placement, kThisBuild);
  if (subjects.before) PlaceProgram(subjects.before->Pid(), placement, kEarlierBuild);
  const PinnedClient client(placement);
  MinimalServer minimal(subjects.after.Answers(), placement.Shared());
  const bool idn = query == "*IDN?";
  std::unique_ptr<AnswerThread> executor;
  std::unique_ptr<MinimalServer> handing;
  if (idn) {
    executor = std::make_unique<AnswerThread>(subjects.after.Answers().at(query), placement.Executor(kAnswerThread));
    handing = std::make_unique<MinimalServer>(subjects.after.Answers(), placement.Shared(), executor.get());
  }
  bench_client::Connection minimalClient(minimal.Port());
  bench_client::Connection handingClient(handing ? handing->Port() : -1);
  auto minimalExchange = [&](bench_client::Connection& c) {
    for (const std::string& m : exchange.messages)
      if (!c.Send(m)) return false;
    return c.Answer() == length;
  };
  constexpr int kTurn = 128;
  Timed raw, vxi11, least, handover, beforeRaw, beforeVxi11;
  Subject& after = subjects.after;
  Subject* before = subjects.before.get();
  for (auto _ : state) {
    const bool ok = raw.Run(kTurn, [&] { return after.Raw(exchange, length); }) &&
                    least.Run(kTurn, [&] { return minimalExchange(minimalClient); }) &&
                    vxi11.Run(kTurn, [&] { return after.Vxi11(exchange, length); }) &&
                    (!handing || handover.Run(kTurn, [&] { return minimalExchange(handingClient); })) &&
                    (!before || (beforeRaw.Run(kTurn, [&] { return before->Raw(exchange, length); }) &&
                                 beforeVxi11.Run(kTurn, [&] { return before->Vxi11(exchange, length); })));
    if (!ok) {
      state.SkipWithError("an answer was missing or of another length");
      return;
    }
  }
  const double exchanges = static_cast<double>(state.iterations()) * kTurn;
  const double minimalRate = least.Rate(exchanges);
  state.counters["torva_per_s"] = raw.Rate(exchanges);
  state.counters["minimal_per_s"] = minimalRate;
  state.counters["ratio"] = raw.Rate(exchanges) / minimalRate;
  state.counters["vxi11_per_s"] = vxi11.Rate(exchanges);
  state.counters["vxi11_over_raw"] = Seconds(vxi11.time) / Seconds(raw.time);
  if (handing) state.counters["handover_ratio"] = handover.Rate(exchanges) / minimalRate;
  if (before) {
    state.counters["before_ratio"] = beforeRaw.Rate(exchanges) / minimalRate;
    state.counters["before_vxi11_over_raw"] = Seconds(beforeVxi11.time) / Seconds(beforeRaw.time);
  }
}
BENCHMARK(BM_MessageCostAgainstMinimalServer)->DenseRange(0, 2)->UseRealTime()->MinTime(2.0);

// From the program's start to the answer of its first *IDN? (a fresh home
// with the raw socket port enabled, no display): the client connects as
// soon as the port is announced and asks at once. Starts of the earlier
// build, when asked for, take turns with this build's.
void BM_StartUpToFirstIdn(benchmark::State& state) {
  const auto before = BeforeBuild();
  Clock::duration after{}, earlier{};
  auto startOnce = [&state](const std::filesystem::path& bin, Clock::duration& total) {
    TempFolder home;
    TorvaProcess conf({"--home", home.Path().string(), "socket_stat=1"}, {}, bin / "torva_conf");
    if (conf.WaitExit(kStartLimit) != 0) return false;
    const auto start = Clock::now();
    TorvaProcess torva({"-s", "--home", home.Path().string(), "--socket-port", "0", "--telnet-port", "0"}, {},
                       bin / "torva");
    const int port = PortOf(torva, kListening);
    const int fd = port > 0 ? Connect(port) : -1;
    const bool answered = fd >= 0 && Query(fd, "*IDN?\n").has_value();
    const auto elapsed = Clock::now() - start;
    if (fd >= 0) close(fd);
    torva.Signal(SIGTERM);
    torva.WaitExit(30s);
    if (!answered) state.SkipWithError("the program did not answer");
    total += elapsed;
    return answered;
  };
  for (auto _ : state) {
    if (!startOnce(ThisBuild(), after) || (before && !startOnce(*before, earlier))) return;
  }
  const double starts = static_cast<double>(state.iterations());
  state.counters["startup_ms"] = 1000.0 * Seconds(after) / starts;
  if (before) state.counters["before_ms"] = 1000.0 * Seconds(earlier) / starts;
}
BENCHMARK(BM_StartUpToFirstIdn)->UseRealTime()->Iterations(8)->Unit(benchmark::kMillisecond);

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
