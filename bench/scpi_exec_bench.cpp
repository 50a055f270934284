// The cost of the ways SCPI reaches the tree: a query handed across to the
// UI thread through the executor window (what every remote command pays on
// top of its own work), the same query made on the UI thread, one line of
// text run as a recall runs it, and a whole state saved and recalled for a
// tree of a few thousand savable leaves.
#include <benchmark/benchmark.h>

#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiExecute.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "ScpiMgr/ScpiWnd.h"
#include "stx/string.h"

namespace {

class ExecNode : public ScpiNode {
 public:
  void Init() override {}
};
class ExecReal : public ScpiVar_REAL {
 public:
  void Init() override { value_ = default_ = 1.25e6; }
};
class ExecEnum : public ScpiVar_ENUM {
 public:
  void Init() override { SetEnumList(ScpiEnum("OFF"), "OFF|DATA|MEMory"); }
};

void InitPass(ScpiItem& item, bool post) {
  post ? item.PostInit() : item.Init();
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) InitPass(*it->CurrentItem(), post);
}

// SCPI:BENCh<m>:LEAF<k> for 40 nodes of 60 leaves, every third an enum.
std::unique_ptr<ExecNode> MakeTree() {
  auto root = std::make_unique<ExecNode>();
  root->SetSourceInfo("bench", "SCPI");
  ScpiMgr::SetRoot(root.get());
  for (int m = 1; m <= 40; ++m) {
    auto& node = root->Add<ExecNode>(stx::format("BENCh%d", m));
    for (int k = 1; k <= 60; ++k) {
      const std::string name = stx::format("LEAF%d", k);
      if (k % 3 == 0)
        node.Add<ExecEnum>(name);
      else
        node.Add<ExecReal>(name);
    }
  }
  InitPass(*root, false);
  ScpiMgr::SetInitialized(true);
  InitPass(*root, true);
  return root;
}

// A UI thread that owns the tree and the executor window for one benchmark.
class UiLoop {
 public:
  UiLoop() {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([this, made = std::move(made)]() mutable {
      thread_id_ = GetCurrentThreadId();
      auto root = MakeTree();
      BrellScpi::ScpiWnd wnd;
      made.set_value(wnd.Create(nullptr));
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    });
    BrellScpi::PublishExecutor(window.get());
  }
  ~UiLoop() {
    BrellScpi::WithdrawExecutor();
    PostThreadMessage(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
    BrellScpi::ResetExecutorRegistry();
  }

 private:
  std::thread thread_;
  DWORD thread_id_ = 0;
};

void BM_QueryFromPortThread(benchmark::State& state) {
  UiLoop ui;
  for (auto _ : state) {
    ScpiArgs args;
    benchmark::DoNotOptimize(SendScpiQry("BENCh17:LEAF20", &args));
  }
}
BENCHMARK(BM_QueryFromPortThread);

void BM_QueryOnUiThread(benchmark::State& state) {
  auto root = MakeTree();
  for (auto _ : state) {
    ScpiArgs args;
    benchmark::DoNotOptimize(brell_com_entries::SendScpiQry("BENCh17:LEAF20", &args));
  }
}
BENCHMARK(BM_QueryOnUiThread);

void BM_ExecuteScpiLine(benchmark::State& state) {
  auto root = MakeTree();
  const std::string line = "BENCh17:LEAF20 2.5M";
  for (auto _ : state) benchmark::DoNotOptimize(ExecuteScpiLine(line));
}
BENCHMARK(BM_ExecuteScpiLine);

// 2400 savable leaves per iteration.
void BM_SaveState(benchmark::State& state) {
  auto root = MakeTree();
  for (auto _ : state) {
    std::ostringstream out;
    RunSaveItems(out);
    benchmark::DoNotOptimize(out.str().size());
  }
  state.SetItemsProcessed(state.iterations() * 2400);
}
BENCHMARK(BM_SaveState)->Unit(benchmark::kMillisecond);

void BM_RecallState(benchmark::State& state) {
  auto root = MakeTree();
  std::ostringstream saved;
  RunSaveItems(saved);
  const std::string text = saved.str();
  for (auto _ : state) {
    std::istringstream in(text);
    RecallItems(in);
  }
  state.SetItemsProcessed(state.iterations() * 2400);
}
BENCHMARK(BM_RecallState)->Unit(benchmark::kMillisecond);

}  // namespace
