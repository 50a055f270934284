// Macros of the stand-in runtime in the program's own registry (this
// thread the UI thread): a 10,000-pass loop that sets
// SCPI.SENSe.PN(1).AVERage.COUNt through the object model (each set runs
// ":SENSe:PN1:AVERage:COUNt <n>" on the tree), and an empty loop of the
// same length. The counter "per_pass" is the time of one pass.
//
// Modules at the text bound: compiling one Sub of ` x = 1` lines (the
// counter "bytes_per_text_byte" is what the compiled module holds per byte
// of its text), and the catalogue of a project filled to its bound with
// small Subs, imported and listed through the macro host's project.
//
// Values at the budget (counter "budget_MiB"): the longest single
// statements the budget lets a macro run, timed alone: doubling a text to
// the largest that fits, copying the largest text that fits twice, making
// the largest Variant array, passing the largest text to an object.
// Meanwhile another thread sends the UI thread an urgent message every
// millisecond, as the remote ports send what must reach a running macro
// (the run-state command, a device clear): "wait_ms" is the longest such
// a send waited; "peak_MiB" is what the values held at most. Memory after a run: the resident memory a run leaves behind
// (counter "rss_growth_MiB"), for a deep recursion of 216 MB of arrays
// and for a run that fills texts until the budget ends it.
//
// What values hold beside their elements, under a budget of 16 MiB: the
// bounds of copied arrays (each of 60 dimensions), of local arrays in a
// recursion, and error texts (Err.Description, Err.Raise's text). Each run
// ends with Out of memory; "peak_MiB" is what the values held at most and
// "rss_peak_MiB" the resident memory's peak above where the run began.
//
// Single statements whose work grows with their texts, under a budget of
// 16 MiB: Format of a two-million-zero format, InStr of a sought text of
// 100,000 "a" and a "b" in three million "a", Like of two million "a"
// against "*", 20,000 "a" and "b", Format of a ten-million-comma format
// (which passes the budget and ends with Out of memory), Like against
// a segment of 100,000 "?" that is long work even in the time its
// lengths allow, and Like of 20,000 different characters against a list
// of a million; "peak_MiB" and "rss_peak_MiB" as above. And how long a
// stop takes to end a run that repeats each of them ("stop_ms": STOP, the
// urgent send of the run-state command; "break_ms": the Break key that
// Macro Break and the end of the program press), sent while it runs.
//
// Records under the default budget: declaring a record whose type doubles
// its size 40 times and one of five levels of 1,000-element arrays (both
// end with Out of memory), a million records of two Longs made by ReDim,
// copied, and filled field by field, and 250,000 copied ("bytes_per_record": what the values
// held per record at most; "out_of_memory": 1 when the run ended with it);
// and how long a stop takes to end a run that repeats a ReDim or a copy of
// records.
//
// Texts built a part at a time: 100,000 "Debug.Print i;" on one open line,
// 100,000 "s = s & \"x\"" and 100,000 Mid statements over a text of as
// many characters (ASCII, and one whose first character is not), each
// against a pass of 100,000 statements that each write one character
// ("times_a_pass"), on the runtime's fast paths and, beside them in the
// same run, on the plain paths they stand for (rows ending OnThePlainPaths,
// against the same pass on the fast paths).
//
// Collections: 1,000,000 keyed Adds, then as many Removes by key first to
// last and last to first, Removes of the first item and of the last,
// reads by position and by key, and a For Each, each against the Adds
// alone made in the same run ("times_the_adds"); and 1,000,000 collections
// that each hold themselves made in a loop under the default budget
// ("peak_MiB" and "rss_peak_MiB" as above; the row fails with Out of memory).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "com/registrar.h"
#include "program/CApplication.h"
#include "program/ServerRegistration.h"
#include "support/registry_fixture.h"
#include "testing/budget_bypasses.h"
#include "testing/record_macros.h"
#include "vba/VbaHost.h"
#include "vba/VbaProject.h"
#include "vba/host/apc.h"
#include "vba/host/runtime.h"
#include "vba/interp/interp.h"
#include "vba/values/value_memory.h"
#include "win/win.h"

namespace {

constexpr int kPasses = 10000;

constexpr char kLoops[] = R"(Sub SetCount()
    Dim i As Long
    For i = 1 To 10000
        SCPI.SENSe.PN(1).AVERage.COUNt = 1 + i Mod 100
    Next
End Sub

Sub Bare()
    Dim i As Long
    For i = 1 To 10000
    Next
End Sub
)";

// The values' statements: each Sub a run; the module's variables keep
// what a run made for the next one.
constexpr char kValues[] = R"(Dim s As String, t As String, a()
Sub Clear()
 s = ""
 t = ""
 ReDim a(0)
End Sub
Sub MakeText()
 Dim i As Long
 s = "0123456789abcdef"
 For i = 1 To 22
  s = s & s
 Next
End Sub
Sub Twice()
 s = s & s
End Sub
Sub Shorten()
 s = Mid(s, 1, 125 * 1048576)
End Sub
Sub Copy()
 t = s
End Sub
Sub BigArray()
 ReDim a(1 To 10800000)
End Sub
Sub HalfText()
 s = Mid(s, 1, 80 * 1048576)
End Sub
Sub Pass()
 On Error Resume Next
 SCPI.PROGram.VARiable.STRing(1) = s
End Sub
Sub Deep()
 Deeper 1
End Sub
Sub Deeper(n As Long)
 Dim a(1 To 1000) As Double
 If n < 3000 Then Deeper n + 1
End Sub
Sub FillTexts()
 Dim a(), i As Long
 MakeText
 s = Mid(s, 1, 1024)
 ReDim a(1 To 1000000)
 For i = 1 To 1000000
  a(i) = s
 Next
End Sub
)";

// Long statements, each once and repeated.
constexpr char kLong[] = R"(Dim t As String, s As String, n As Long, b As Boolean
Sub FormatOfZeros()
 s = Format(1, String$(2000000, "0"))
End Sub
Sub InStrOfARun()
 t = String$(3000000, "a")
 n = InStr(t, String$(100000, "a") & "b")
End Sub
Sub LikeOfARun()
 t = String$(2000000, "a")
 b = t Like "*" & String$(20000, "a") & "b"
End Sub
Sub FormatOfCommas()
 s = Format(1, String$(10000000, ","))
End Sub
Sub LikeOfMarks()
 t = String$(2000000, "a")
 b = t Like "*" & String$(100000, "?") & "b*"
End Sub
Sub LikeOfALongList()
 Dim parts, k As Long, p As String
 ReDim parts(19999)
 For k = 0 To 19999: parts(k) = ChrW(256 + k): Next
 t = Join(parts, "")
 p = "*[" & String$(1000000, "b") & "]*"
 b = t Like p
End Sub
Sub RepeatFormatOfZeros()
 Do: FormatOfZeros: Loop
End Sub
Sub RepeatInStrOfARun()
 Do: InStrOfARun: Loop
End Sub
Sub RepeatLikeOfARun()
 Do: LikeOfARun: Loop
End Sub
Sub RepeatFormatOfCommas()
 On Error Resume Next
 Do: FormatOfCommas: Loop
End Sub
Sub RepeatLikeOfMarks()
 Do: LikeOfMarks: Loop
End Sub
Sub RepeatLikeOfALongList()
 Do: LikeOfALongList: Loop
End Sub
)";

// Records: made, copied, and the same repeated until a stop.
constexpr char kRecords[] = R"(Dim ra() As Pair, rb() As Pair
Sub DeclareT40()
 Dim z As T40
End Sub
Sub DeclareP5()
 Dim z As P5
End Sub
Sub MillionPairs()
 ReDim ra(1 To 1000000)
End Sub
Sub QuarterMillionPairs()
 ReDim ra(1 To 250000)
End Sub
Sub CopyPairs()
 rb = ra
End Sub
Sub FillPairs()
 Dim i As Long
 For i = 1 To 1000000
  ra(i).Frequency = i
  ra(i).Level = ra(i).Frequency - 1
 Next
End Sub
Sub ClearPairs()
 Erase ra
 Erase rb
End Sub
Sub RepeatReDim()
 On Error Resume Next
 Do: ReDim ra(1 To 1000000): Loop
End Sub
Sub RepeatCopy()
 On Error Resume Next
 ReDim ra(1 To 250000)
 Do: rb = ra: Loop
End Sub
)";

// Texts built a part at a time, 100,000 parts each, and one pass of as
// many statements, each writing a character, to compare them with.
constexpr char kTexts[] = R"(Sub PrintOpen()
 Dim i As Long
 For i = 1 To 100000
  Debug.Print i;
 Next
 Debug.Print
End Sub
Sub Append()
 Dim s As String, i As Long
 For i = 1 To 100000
  s = s & "x"
 Next
End Sub
Sub MidOver()
 Dim s As String, i As Long
 s = Space$(100000)
 For i = 1 To 100000
  Mid$(s, i, 1) = "x"
 Next
End Sub
Sub MidOverOther()
 Dim s As String, i As Long
 s = ChrW(916) & Space$(99999)
 For i = 2 To 100000
  Mid$(s, i, 1) = "x"
 Next
End Sub
Sub OnePass()
 Dim c As String, i As Long
 For i = 1 To 100000
  c = "x"
 Next
End Sub
)";

// A million keyed items, then each way of reaching or removing them.
constexpr char kCollections[] = R"(Const kItems As Long = 1000000
Dim c As Collection
Sub AddKeyed()
 Dim i As Long
 Set c = New Collection
 For i = 1 To kItems
  c.Add i, "k" & i
 Next
End Sub
Sub RemoveKeysFirstToLast()
 Dim i As Long
 For i = 1 To kItems
  c.Remove "k" & i
 Next
End Sub
Sub RemoveKeysLastToFirst()
 Dim i As Long
 For i = kItems To 1 Step -1
  c.Remove "k" & i
 Next
End Sub
Sub RemoveFirsts()
 Dim i As Long
 For i = 1 To kItems
  c.Remove 1
 Next
End Sub
Sub RemoveLasts()
 Dim i As Long
 For i = kItems To 1 Step -1
  c.Remove i
 Next
End Sub
Sub ReadPositionsAndKeys()
 Dim i As Long, x
 For i = 1 To kItems
  x = c(i) + c("k" & i)
 Next
End Sub
Sub WalkItems()
 Dim x, t As Double
 For Each x In c
  t = t + x
 Next
End Sub
Sub SelfHolding()
 Dim d As Collection, i As Long
 For i = 1 To kItems
  Set d = New Collection
  d.Add d
 Next
End Sub
)";

class Setup {
 public:
  Setup() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ok_ = SUCCEEDED(compat_com::RegisterTypeLib(BrellServer::TypeLibrary(), "/opt/torva/torva")) &&
          SUCCEEDED(compat_vba::RegisterRuntimeClasses(cookies_)) &&
          SUCCEEDED(compat_vba::CreateRuntime(compat_vba::IID_IApcRuntime, reinterpret_cast<void**>(&runtime_)));
    IDispatch* app = static_cast<brell_com_entries::IApplication*>(f_.Registry().GetApplication());
    ok_ = ok_ && SUCCEEDED(host_.Open(runtime_, f_.Registry().GetMainHwnd(), "Torva", app, 1033)) &&
          SUCCEEDED(project_.NewProject(*runtime_, "Torva"));
    std::ofstream(f_.home / "Loops.bas") << kLoops;
    std::ofstream(f_.home / "Values.bas") << kValues;
    std::ofstream(f_.home / "Bypass.bas") << torva::test::BudgetBypassModule();
    std::ofstream(f_.home / "Long.bas") << kLong;
    std::ofstream(f_.home / "Records.bas") << torva::test::RecordTypes() + kRecords;
    std::ofstream(f_.home / "Texts.bas") << kTexts;
    std::ofstream(f_.home / "Collections.bas") << kCollections;
    ok_ = ok_ && SUCCEEDED(project_.ImportFile((f_.home / "Loops.bas").string())) &&
          SUCCEEDED(project_.ImportFile((f_.home / "Values.bas").string())) &&
          SUCCEEDED(project_.ImportFile((f_.home / "Bypass.bas").string())) &&
          SUCCEEDED(project_.ImportFile((f_.home / "Long.bas").string())) &&
          SUCCEEDED(project_.ImportFile((f_.home / "Records.bas").string())) &&
          SUCCEEDED(project_.ImportFile((f_.home / "Texts.bas").string())) &&
          SUCCEEDED(project_.ImportFile((f_.home / "Collections.bas").string()));
  }
  ~Setup() {
    project_.Close();
    host_.Close();
    if (runtime_) runtime_->Release();
    compat_vba::RevokeRuntimeClasses(cookies_);
    CoUninitialize();
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  bool Ok() const { return ok_; }
  compat_vba::IApcRuntime* Runtime() const { return runtime_; }
  HRESULT Run(const char* procedure, const char* module = "Loops") { return project_.Run(module, procedure); }
  HWND Window() { return f_.Registry().GetMainHwnd(); }

 private:
  apptest::RegistryFixture f_{true, 0, true, true};
  bool ok_ = false;
  DWORD cookies_[2] = {};
  compat_vba::IApcRuntime* runtime_ = nullptr;
  brell_vba::VbaRunState state_;
  brell_vba::VbaHost host_{state_};
  brell_vba::VbaProject project_;
};

// Whether the runtime is set up; a benchmark without it is skipped.
bool Ready(benchmark::State& state, const Setup& setup) {
  if (setup.Ok()) return true;
  state.SkipWithError("the runtime could not be set up");
  return false;
}

void RunLoop(benchmark::State& state, const char* procedure) {
  Setup setup;
  if (!Ready(state, setup)) return;
  for (auto _ : state) {
    if (FAILED(setup.Run(procedure))) {
      state.SkipWithError("the macro failed");
      return;
    }
  }
  state.counters["per_pass"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPasses,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoopSettingAverageCount(benchmark::State& state) { RunLoop(state, "SetCount"); }
void BM_EmptyLoop(benchmark::State& state) { RunLoop(state, "Bare"); }

BENCHMARK(BM_LoopSettingAverageCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyLoop)->Unit(benchmark::kMillisecond);

std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t k = 0; k < times; ++k) out += unit;
  return out;
}

void BM_CompileModuleAtTheBound(benchmark::State& state) {
  const std::string text =
      "Sub Go()\n" + Repeat(" x = 1\n", (compat_vba::kMaxModuleTextBytes - 32) / 7) + "End Sub\n";
  size_t bytes = 0;
  for (auto _ : state) {
    const auto program = compat_vba::Compile({{"Lines", text}}, nullptr);
    bytes = compat_vba::RepresentationBytes(*program);
  }
  state.counters["bytes_per_text_byte"] = static_cast<double>(bytes) / static_cast<double>(text.size());
  state.counters["text_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CompileModuleAtTheBound)->Unit(benchmark::kMillisecond);

// Four modules of small Subs, each a quarter of the project's bound; the
// first listing parses them, later ones are the cached lists.
void BM_CatalogueOfAFullProject(benchmark::State& state) {
  Setup setup;
  std::string subs;
  int count = 0;
  for (; subs.size() < compat_vba::kMaxProjectTextBytes / 4 - 1024; ++count)
    subs += "Sub S" + std::to_string(count) + "()\nEnd Sub\n";
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "torva_bench_Many.bas";
  std::ofstream(file) << subs;
  for (auto _ : state) {
    state.PauseTiming();
    brell_vba::VbaProject project;
    bool ok = setup.Ok() && SUCCEEDED(project.NewProject(*setup.Runtime(), "Torva"));
    for (int k = 0; ok && k < 3; ++k) ok = SUCCEEDED(project.ImportFile(file.string()));
    if (!ok) {
      state.SkipWithError("the project could not be made");
      break;
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(project.ListMacros());
  }
  std::filesystem::remove(file);
  state.counters["macros"] = 3.0 * count + 1;
}
BENCHMARK(BM_CatalogueOfAFullProject)->Unit(benchmark::kMillisecond);

// ---- values at the budget -------------------------------------------------------------

constexpr double kMiB = 1 << 20;

double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

using Clock = std::chrono::steady_clock;

// Another thread that sends the UI thread's window an urgent message
// every millisecond while it lives, and keeps the longest wait.
class OtherSession {
 public:
  explicit OtherSession(HWND window) : window_(window), thread_([this] { Send(); }) {}
  OtherSession(const OtherSession&) = delete;
  OtherSession& operator=(const OtherSession&) = delete;
  // Stops it, serving its last send; the longest wait in ms.
  double Stop() {
    stop_ = true;
    while (!done_) {
      MSG msg;
      PeekMessage(&msg, nullptr, WM_USER + 0x7ff, WM_USER + 0x7ff, PM_NOREMOVE);
    }
    thread_.join();
    return std::chrono::duration<double, std::milli>(longest_).count();
  }

 private:
  void Send() {
    while (!stop_) {
      const Clock::time_point sent = Clock::now();
      compat_win::SendUrgentMessage(window_, WM_NULL, 0, 0);
      // The last send waits for Stop, not for the statement.
      if (!stop_) longest_ = std::max(longest_, Clock::now() - sent);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    done_ = true;
  }

  HWND window_;
  std::atomic<bool> stop_{false}, done_{false};
  Clock::duration longest_{};
  std::thread thread_;
};

// Times the statement's run after the runs that prepare it, which are not
// timed; the values are cleared after each.
void RunStatement(benchmark::State& state, std::vector<const char*> prepare, const char* statement) {
  Setup setup;
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  double longestWait = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bool ok = setup.Ok();
    for (const char* step : prepare) ok = ok && SUCCEEDED(setup.Run(step, "Values"));
    memory.ResetPeak();
    OtherSession other(setup.Window());
    state.ResumeTiming();
    ok = ok && SUCCEEDED(setup.Run(statement, "Values"));
    state.PauseTiming();
    longestWait = std::max(longestWait, other.Stop());
    state.counters["peak_MiB"] = static_cast<double>(memory.Peak()) / kMiB;
    state.counters["wait_ms"] = longestWait;
    ok = ok && SUCCEEDED(setup.Run("Clear", "Values"));
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("a run failed");
      return;
    }
  }
  state.counters["budget_MiB"] = static_cast<double>(memory.Budget()) / kMiB;
}

// 64 MiB doubled to 128 MiB: the next doubling passes the budget.
void BM_DoublingTheLargestText(benchmark::State& state) { RunStatement(state, {"MakeText"}, "Twice"); }
// 125 MiB copied: two of them fit.
void BM_CopyingTheLargestText(benchmark::State& state) {
  RunStatement(state, {"MakeText", "Twice", "Shorten"}, "Copy");
}
// 10.8 million Variants of 24 bytes.
void BM_TheLargestVariantArray(benchmark::State& state) { RunStatement(state, {}, "BigArray"); }
// 80 MiB to a member: twice that as the member's text (which the SCPI
// command refuses).
void BM_PassingTheLargestText(benchmark::State& state) {
  RunStatement(state, {"MakeText", "Twice", "HalfText"}, "Pass");
}

BENCHMARK(BM_DoublingTheLargestText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyingTheLargestText)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TheLargestVariantArray)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PassingTheLargestText)->Unit(benchmark::kMillisecond)->Iterations(5);

// The resident memory a run leaves: the last run's, in MiB. A run that the
// budget ends fails, as it should.
void RunAndMeasure(benchmark::State& state, const char* procedure, bool fails) {
  Setup setup;
  double growth = 0;
  for (auto _ : state) {
    const double before = ResidentMiB();
    if (FAILED(setup.Run(procedure, "Values")) != fails) {
      state.SkipWithError(fails ? "the run did not pass the budget" : "the run failed");
      return;
    }
    growth = ResidentMiB() - before;
  }
  state.counters["rss_growth_MiB"] = growth;
  state.counters["budget_MiB"] = static_cast<double>(compat_vba::ThreadValueMemory().Budget()) / kMiB;
}

void BM_MemoryAfterADeepRun(benchmark::State& state) { RunAndMeasure(state, "Deep", false); }
void BM_MemoryAfterARunEndedByTheBudget(benchmark::State& state) { RunAndMeasure(state, "FillTexts", true); }

BENCHMARK(BM_MemoryAfterADeepRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MemoryAfterARunEndedByTheBudget)->Unit(benchmark::kMillisecond)->Iterations(3);

double PeakResidentMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024;
  return 0;
}

constexpr uint64_t kSmallBudget = uint64_t{16} << 20;

// One run of module.procedure under a budget (of 16 MiB unless given): its
// time, and what it held (a run that passes the budget fails, as it should).
void RunUnderBudget(benchmark::State& state, const char* module, const char* procedure, bool fails,
                    uint64_t budget = kSmallBudget) {
  Setup setup;
  if (!Ready(state, setup)) return;
  setup.Runtime()->put_MemoryBudget(budget);
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = ResidentMiB();
    memory.ResetPeak();
    state.ResumeTiming();
    if (FAILED(setup.Run(procedure, module)) != fails) {
      state.SkipWithError(fails ? "the run did not pass the budget" : "the run failed");
      return;
    }
    state.PauseTiming();
    state.counters["peak_MiB"] = static_cast<double>(memory.Peak()) / kMiB;
    state.counters["rss_peak_MiB"] = PeakResidentMiB() - before;
    state.ResumeTiming();
  }
  state.counters["budget_MiB"] = static_cast<double>(budget) / kMiB;
}

void RunBypass(benchmark::State& state, const char* procedure) { RunUnderBudget(state, "Bypass", procedure, true); }

void BM_BoundsOfCopiedArrays(benchmark::State& state) { RunBypass(state, "CopiedBounds"); }
void BM_BoundsOfLocalArraysInARecursion(benchmark::State& state) { RunBypass(state, "LocalBounds"); }
void BM_ErrDescriptions(benchmark::State& state) { RunBypass(state, "Descriptions"); }
void BM_ErrRaiseTexts(benchmark::State& state) { RunBypass(state, "RaisedTexts"); }

BENCHMARK(BM_BoundsOfCopiedArrays)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoundsOfLocalArraysInARecursion)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ErrDescriptions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ErrRaiseTexts)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- long statements ----------------------------------------------------------------

void RunLong(benchmark::State& state, const char* procedure, bool fails) {
  RunUnderBudget(state, "Long", procedure, fails);
}

void BM_FormatOfTwoMillionZeros(benchmark::State& state) { RunLong(state, "FormatOfZeros", false); }
void BM_InStrOfALongRun(benchmark::State& state) { RunLong(state, "InStrOfARun", false); }
void BM_LikeOfALongRun(benchmark::State& state) { RunLong(state, "LikeOfARun", false); }
void BM_FormatOfTenMillionCommas(benchmark::State& state) { RunLong(state, "FormatOfCommas", true); }
void BM_LikeOfManyMarks(benchmark::State& state) { RunLong(state, "LikeOfMarks", false); }
void BM_LikeOfALongList(benchmark::State& state) { RunLong(state, "LikeOfALongList", false); }

BENCHMARK(BM_FormatOfTwoMillionZeros)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InStrOfALongRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LikeOfALongRun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FormatOfTenMillionCommas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LikeOfManyMarks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LikeOfALongList)->Unit(benchmark::kMillisecond)->Iterations(3);

// A window of the UI thread whose private message ends the running code,
// as STOP does when its urgent send reaches a running macro.
constexpr UINT kStopMessage = WM_USER + 1;

LRESULT StopProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != kStopMessage) return DefWindowProc(hwnd, msg, w, l);
  reinterpret_cast<compat_vba::IApcRuntime*>(GetWindowLongPtr(hwnd, GWLP_USERDATA))->EndRunningCode(nullptr);
  return 0;
}

HWND StopWindow(compat_vba::IApcRuntime* runtime) {
  WNDCLASS wc{};
  wc.lpfnWndProc = StopProc;
  wc.lpszClassName = "MacroBenchStop";
  RegisterClass(&wc);
  HWND window = CreateWindowEx(0, "MacroBenchStop", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  SetWindowLongPtr(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(runtime));
  return window;
}

// Another thread that stops the run after a while, by STOP or by the
// Break key, and notes when.
class Stopper {
 public:
  Stopper(HWND window, bool byBreak)
      : thread_([this, window, byBreak] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          sent_ = Clock::now();
          if (byBreak) {
            keybd_event(static_cast<BYTE>(VK_CANCEL), 0, 0, 0);
            keybd_event(static_cast<BYTE>(VK_CANCEL), 0, KEYEVENTF_KEYUP, 0);
          } else {
            compat_win::SendUrgentMessage(window, kStopMessage, 0, 0);
          }
        }) {}
  Stopper(const Stopper&) = delete;
  Stopper& operator=(const Stopper&) = delete;
  // The time from the stop to now, in ms, once it was sent.
  double Since() {
    thread_.join();
    return std::chrono::duration<double, std::milli>(Clock::now() - sent_).count();
  }

 private:
  Clock::time_point sent_;
  std::thread thread_;
};

// A run repeating the statement, stopped 300 ms after it began: the
// longest time from each stop to the run's end.
void StopLatency(benchmark::State& state, const char* procedure, const char* module = "Long",
                 uint64_t budget = kSmallBudget) {
  Setup setup;
  if (!Ready(state, setup)) return;
  setup.Runtime()->put_MemoryBudget(budget);
  HWND window = StopWindow(setup.Runtime());
  double stop = 0, byBreak = 0;
  for (auto _ : state) {
    for (const bool withBreak : {false, true}) {
      Stopper stopper(window, withBreak);
      const HRESULT hr = setup.Run(procedure, module);
      double& longest = withBreak ? byBreak : stop;
      longest = std::max(longest, stopper.Since());
      if (FAILED(hr)) {
        state.SkipWithError("the run failed");
        break;
      }
    }
  }
  DestroyWindow(window);
  state.counters["stop_ms"] = stop;
  state.counters["break_ms"] = byBreak;
}

void BM_StopOfFormatOfZeros(benchmark::State& state) { StopLatency(state, "RepeatFormatOfZeros"); }
void BM_StopOfInStrOfARun(benchmark::State& state) { StopLatency(state, "RepeatInStrOfARun"); }
void BM_StopOfLikeOfARun(benchmark::State& state) { StopLatency(state, "RepeatLikeOfARun"); }
void BM_StopOfFormatOfCommas(benchmark::State& state) { StopLatency(state, "RepeatFormatOfCommas"); }
void BM_StopOfLikeOfMarks(benchmark::State& state) { StopLatency(state, "RepeatLikeOfMarks"); }
void BM_StopOfLikeOfALongList(benchmark::State& state) { StopLatency(state, "RepeatLikeOfALongList"); }

BENCHMARK(BM_StopOfFormatOfZeros)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopOfInStrOfARun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopOfLikeOfARun)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopOfFormatOfCommas)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopOfLikeOfMarks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopOfLikeOfALongList)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- records --------------------------------------------------------------------------

constexpr uint64_t kDefaultBudget = compat_vba::kDefaultValueBudget;

// Records.procedure under the default budget, timed after the runs that
// prepare it: what the values held at most beyond what they held before,
// per record of `records`, and whether it ended with Out of memory (which
// a run that should fit must not).
void RunRecords(benchmark::State& state, std::vector<const char*> prepare, const char* procedure, double records) {
  Setup setup;
  if (!Ready(state, setup)) return;
  setup.Runtime()->put_MemoryBudget(kDefaultBudget);
  compat_vba::ValueMemory& memory = compat_vba::ThreadValueMemory();
  for (auto _ : state) {
    state.PauseTiming();
    bool ok = true;
    for (const char* step : prepare) ok = ok && SUCCEEDED(setup.Run(step, "Records"));
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = ResidentMiB();
    const size_t held = memory.Used();
    memory.ResetPeak();
    state.ResumeTiming();
    const bool failed = FAILED(setup.Run(procedure, "Records"));
    state.PauseTiming();
    state.counters["bytes_per_record"] = static_cast<double>(memory.Peak() - held) / records;
    state.counters["peak_MiB"] = static_cast<double>(memory.Peak()) / kMiB;
    state.counters["rss_peak_MiB"] = PeakResidentMiB() - before;
    state.counters["out_of_memory"] = failed ? 1 : 0;
    ok = ok && SUCCEEDED(setup.Run("ClearPairs", "Records"));
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("a run that prepares failed");
      return;
    }
  }
  state.counters["budget_MiB"] = static_cast<double>(kDefaultBudget) / kMiB;
}

// 2^40 records of two Longs; 10^15 Longs.
void BM_DeclaringARecordOfDoublingType(benchmark::State& state) { RunRecords(state, {}, "DeclareT40", 1); }
void BM_DeclaringFiveLevelsOfArrays(benchmark::State& state) { RunRecords(state, {}, "DeclareP5", 1); }
void BM_ReDimOfAMillionPairs(benchmark::State& state) { RunRecords(state, {}, "MillionPairs", 1e6); }
void BM_CopyOfAQuarterMillionPairs(benchmark::State& state) {
  RunRecords(state, {"QuarterMillionPairs"}, "CopyPairs", 250000);
}
void BM_CopyOfAMillionPairs(benchmark::State& state) { RunRecords(state, {"MillionPairs"}, "CopyPairs", 1e6); }
void BM_FillingAMillionPairs(benchmark::State& state) { RunRecords(state, {"MillionPairs"}, "FillPairs", 1e6); }
void BM_StopOfReDimOfPairs(benchmark::State& state) { StopLatency(state, "RepeatReDim", "Records", kDefaultBudget); }
void BM_StopOfCopyOfPairs(benchmark::State& state) { StopLatency(state, "RepeatCopy", "Records", kDefaultBudget); }

BENCHMARK(BM_DeclaringARecordOfDoublingType)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeclaringFiveLevelsOfArrays)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReDimOfAMillionPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyOfAQuarterMillionPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyOfAMillionPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillingAMillionPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopOfReDimOfPairs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StopOfCopyOfPairs)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- texts built a part at a time ------------------------------------------------------

// Texts.procedure, timed, and a pass of as many statements as the text
// it builds has characters, untimed: "times_a_pass" is how many such
// passes the building took (a building that copies the text at every part
// takes thousands). The building takes the fast paths or the plain ones;
// the pass takes the fast paths.
void BuildText(benchmark::State& state, const char* procedure, bool fast = true) {
  Setup setup;
  if (!Ready(state, setup)) return;
  double built = 0, passed = 0;
  for (auto _ : state) {
    setup.Runtime()->put_FastPaths(fast ? TRUE : FALSE);
    const Clock::time_point start = Clock::now();
    const bool ok = SUCCEEDED(setup.Run(procedure, "Texts"));
    const Clock::time_point end = Clock::now();
    state.PauseTiming();
    setup.Runtime()->put_FastPaths(TRUE);
    const bool passOk = ok && SUCCEEDED(setup.Run("OnePass", "Texts"));
    built += std::chrono::duration<double>(end - start).count();
    passed += std::chrono::duration<double>(Clock::now() - end).count();
    state.ResumeTiming();
    if (!passOk) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  state.counters["times_a_pass"] = built / passed;
}

void BM_DebugPrintOfAnOpenLine(benchmark::State& state) { BuildText(state, "PrintOpen"); }
void BM_AppendingToAText(benchmark::State& state) { BuildText(state, "Append"); }
void BM_MidStatementOverAText(benchmark::State& state) { BuildText(state, "MidOver"); }
void BM_MidStatementOverOtherCharacters(benchmark::State& state) { BuildText(state, "MidOverOther"); }
void BM_DebugPrintOfAnOpenLineOnThePlainPaths(benchmark::State& state) { BuildText(state, "PrintOpen", false); }
void BM_AppendingToATextOnThePlainPaths(benchmark::State& state) { BuildText(state, "Append", false); }
void BM_MidStatementOverATextOnThePlainPaths(benchmark::State& state) { BuildText(state, "MidOver", false); }
void BM_MidStatementOverOtherCharactersOnThePlainPaths(benchmark::State& state) {
  BuildText(state, "MidOverOther", false);
}

BENCHMARK(BM_DebugPrintOfAnOpenLine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AppendingToAText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MidStatementOverAText)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MidStatementOverOtherCharacters)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DebugPrintOfAnOpenLineOnThePlainPaths)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppendingToATextOnThePlainPaths)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MidStatementOverATextOnThePlainPaths)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MidStatementOverOtherCharactersOnThePlainPaths)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- collections ------------------------------------------------------------------------

// Collections.procedure, timed, after the untimed Adds that fill c (none
// for the Adds themselves): "times_the_adds" is its time over theirs.
void OverTheAdds(benchmark::State& state, const char* procedure) {
  Setup setup;
  if (!Ready(state, setup)) return;
  double timed = 0, adds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Clock::time_point start = Clock::now();
    bool ok = SUCCEEDED(setup.Run("AddKeyed", "Collections"));
    adds += std::chrono::duration<double>(Clock::now() - start).count();
    state.ResumeTiming();
    const Clock::time_point begun = Clock::now();
    ok = ok && SUCCEEDED(setup.Run(procedure, "Collections"));
    timed += std::chrono::duration<double>(Clock::now() - begun).count();
    if (!ok) {
      state.SkipWithError("the run failed");
      return;
    }
  }
  state.counters["times_the_adds"] = timed / adds;
}

void BM_CollectionAddsKeyed(benchmark::State& state) {
  Setup setup;
  if (!Ready(state, setup)) return;
  for (auto _ : state) {
    if (FAILED(setup.Run("AddKeyed", "Collections"))) {
      state.SkipWithError("the run failed");
      return;
    }
  }
}

void BM_CollectionRemovesKeysFirstToLast(benchmark::State& state) { OverTheAdds(state, "RemoveKeysFirstToLast"); }
void BM_CollectionRemovesKeysLastToFirst(benchmark::State& state) { OverTheAdds(state, "RemoveKeysLastToFirst"); }
void BM_CollectionRemovesTheFirstItem(benchmark::State& state) { OverTheAdds(state, "RemoveFirsts"); }
void BM_CollectionRemovesTheLastItem(benchmark::State& state) { OverTheAdds(state, "RemoveLasts"); }
void BM_CollectionReadsPositionsAndKeys(benchmark::State& state) { OverTheAdds(state, "ReadPositionsAndKeys"); }
void BM_CollectionForEach(benchmark::State& state) { OverTheAdds(state, "WalkItems"); }

BENCHMARK(BM_CollectionAddsKeyed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectionRemovesKeysFirstToLast)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectionRemovesKeysLastToFirst)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectionRemovesTheFirstItem)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectionRemovesTheLastItem)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectionReadsPositionsAndKeys)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CollectionForEach)->Unit(benchmark::kMillisecond)->Iterations(1);

// A million collections that each hold themselves, under the default
// budget: the cycles are collected before the budget refuses anything (a
// run that ends with Out of memory is an error of the row).
void BM_SelfHoldingCollections(benchmark::State& state) {
  RunUnderBudget(state, "Collections", "SelfHolding", false, compat_vba::kDefaultValueBudget);
}

BENCHMARK(BM_SelfHoldingCollections)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
