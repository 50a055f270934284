// Costs of the application core's hot paths: a hardware condition that
// repeats while a latched one stands (catalogue lookup, status-line rule,
// error-log line), and the hop of one call from another thread to the UI
// thread's queue and back out of it.
#include <benchmark/benchmark.h>

#include "base/BrellAppEvents.h"
#include "base/BrellEvent.h"
#include "base/BrellEventHost.h"
#include "base/CInstrEvent.h"
#include "base/ProgramContext.h"
#include "base/StatusLine.h"
#include "base/UiDispatch.h"

namespace {

class StatusHost : public BrellEvent::IEventHost {
 public:
  BrellEvent::IStatusWnd* GetStatusWnd() override { return &line; }
  BrellEvent::IApplicationEvents* GetApplication() override { return nullptr; }
  BrellEvent::IVbaHost* GetVba() override { return nullptr; }
  BrellEvent::IVbaEventWnd* GetVbaWnd() override { return nullptr; }
  void InvalidateView(const char*) override {}
  void UpdateView(const char*) override {}
  BrellEvent::CStatusLine line;
};

void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

// The board repeats an overload while the line shows a latched condition.
void BM_RepeatedLatchedCondition(benchmark::State& state) {
  StatusHost host;
  BrellEvent::ResetAppState();
  BrellContext::Current().events = &host;
  host.line.ShowError("System PLL unlocked", true, false, 0);
  CInstrEvent sink;
  for (auto _ : state) sink.OnEvent(0x40A0);
  BrellContext::Current().events = nullptr;
}
BENCHMARK(BM_RepeatedLatchedCondition);

// One closure through the UI thread's queue: post, take, run.
void BM_UiDispatchHop(benchmark::State& state) {
  BrellEvent::CUiDispatcher dispatcher;
  dispatcher.Create();
  int runs = 0;
  for (auto _ : state) {
    dispatcher.Post([&runs] { ++runs; });
    Pump();
  }
  benchmark::DoNotOptimize(runs);
  dispatcher.Destroy();
}
BENCHMARK(BM_UiDispatchHop);

}  // namespace
