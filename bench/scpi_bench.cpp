// Header lookup and leaf execution on a tree the size of the instrument's:
// seven modes, eight traces, eight markers, a few thousand leaves. The
// allocs/iter counter counts heap allocations per iteration; a lookup
// should make none.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Kept out of line: the compiler must not pair an inlined free with a
// new-expression it sees.
__attribute__((noinline)) void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

class BenchNode : public ScpiNode {
 public:
  void Init() override {}
};
class BenchReal : public ScpiVar_REAL {
 public:
  void Init() override {}
};
class BenchInt : public ScpiVar_INT {
 public:
  void Init() override {}
};
class BenchEnum : public ScpiVar_ENUM {
 public:
  void Init() override { SetEnumList(ScpiEnum("OFF"), "OFF|DATA|MEMory"); }
};

void InitAll(ScpiItem& item) {
  item.Init();
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) InitAll(*it->CurrentItem());
}

int AddLeaves(ScpiNode& node, const char* const* names, int count) {
  for (int i = 0; i < count; ++i) {
    if (i % 3 == 2)
      node.Add<BenchEnum>(names[i]);
    else
      node.Add<BenchReal>(names[i]);
  }
  return count;
}

// The tree, built once for every benchmark.
struct BenchTree {
  BenchTree() {
    static const char* const kModes[] = {"FP", "PN", "SP", "TR", "AM", "BB", "USER"};
    static const char* const kTraceLeaves[] = {"FORMat", "SMOothing", "AVERage", "OFFSet", "SCALe", "REFerence",
                                               "LIMit", "SPUR", "MATH", "FUNCtion", "STATe", "DATA",
                                               "MEMory", "LABel", "COLor", "DISPlay"};
    static const char* const kMarkerLeaves[] = {"X", "Y", "STATe", "MODE", "REFerence", "FUNCtion"};
    root.SetSourceInfo("bench", "SCPI");
    ScpiMgr::SetRoot(&root);
    auto& calc = root.Add<BenchNode>("CALCulate");
    for (const char* mode : kModes) {
      auto& m = calc.Add<BenchNode>(mode);
      for (int t = 1; t <= 8; ++t) {
        auto& trace = m.AddIndexed<BenchNode>("TRACe", t, 8);
        leaves += AddLeaves(trace, kTraceLeaves, 16);
        for (int k = 1; k <= 8; ++k) leaves += AddLeaves(trace.AddIndexed<BenchNode>("MARKer", k, 8), kMarkerLeaves, 6);
      }
    }
    root.Add<BenchInt>("COUNt");
    InitAll(root);
    ScpiMgr::SetInitialized(true);
  }
  BenchNode root;
  int leaves = 0;
};

BenchTree& Tree() {
  static BenchTree tree;
  return tree;
}

void Lookup(benchmark::State& state, const char* path) {
  Tree();
  const long before = g_allocations.load();
  for (auto _ : state) benchmark::DoNotOptimize(FindScpiNodeByPath(path));
  state.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
  state.counters["leaves"] = Tree().leaves;
}

void BM_FindLongForm(benchmark::State& state) { Lookup(state, ":CALCulate:USER:TRACe7:MARKer5:FUNCtion"); }
BENCHMARK(BM_FindLongForm);

void BM_FindShortForm(benchmark::State& state) { Lookup(state, "CALC:USER:TRAC7:MARK5:FUNC"); }
BENCHMARK(BM_FindShortForm);

// Bare family names go through the index links and their index properties.
void BM_FindThroughIndexLinks(benchmark::State& state) { Lookup(state, "CALC:PN:TRAC:MARK:X"); }
BENCHMARK(BM_FindThroughIndexLinks);

void BM_QueryRealLeaf(benchmark::State& state) {
  Tree();
  const long before = g_allocations.load();
  for (auto _ : state) {
    double x = 0;
    Scpi(":CALCulate:PN:TRACe3:MARKer2:X").Query() >> x;
    benchmark::DoNotOptimize(x);
  }
  state.counters["allocs/iter"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QueryRealLeaf);

void BM_CommandRealLeaf(benchmark::State& state) {
  Tree();
  double x = 0;
  for (auto _ : state) (Scpi(":CALCulate:PN:TRACe3:MARKer2:X") << (x += 1.0)).Command();
}
BENCHMARK(BM_CommandRealLeaf);

void BM_QueryEnumLeaf(benchmark::State& state) {
  Tree();
  for (auto _ : state) {
    ScpiEnum e;
    Scpi("CALC:SP:TRAC8:AVER").Query() >> e;
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_QueryEnumLeaf);

// Object sizes, reported as counters.
void BM_LeafSizes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
  state.counters["ScpiItem"] = sizeof(ScpiItem);
  state.counters["INT"] = sizeof(BenchInt);
  state.counters["REAL"] = sizeof(BenchReal);
  state.counters["ENUM"] = sizeof(BenchEnum);
  state.counters["ScpiArg"] = sizeof(ScpiArg);
}
BENCHMARK(BM_LeafSizes)->Iterations(1);

}  // namespace
