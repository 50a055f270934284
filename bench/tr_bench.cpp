// The transient instrument on the UI thread's budget, on the simulated
// measurement controller: the narrow chain's reprocessing of a 1564-point
// record in a phase format (restart, the records in, the replay through
// every trace), a moved 1001-point window reprocessed through the
// instrument (controller read included), and the long record of 10,001
// points joined from its windows.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "base/ProgramContext.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/common/IgnoreResult.h"
#include "instr/Dsp.h"
#include "instr/InstrTR.h"
#include "instr/chain/ProcChain.h"
#include "support/null_registry.h"

namespace {

// The registry of the benchmark: the narrow and wide DSP objects on the
// simulated controller.
class TrBenchRegistry final : public apptest::NullRegistry {
 public:
  TrBenchRegistry() {
    for (BrellModes::DspId id : {BrellModes::DspId::NTR, BrellModes::DspId::WTR}) {
      dsps_[Index(id)] = CreateDsp(static_cast<int>(id));
      AnaHw::IgnoreResult(dsps_[Index(id)]->Create(nullptr, nullptr), AnaHw::Unchecked::kStep);
    }
  }
  ~TrBenchRegistry() override {
    for (auto& dsp : dsps_)
      if (dsp) dsp->Destroy();
  }
  IDsp* GetDsp(BrellModes::DspId id) override { return dsps_[Index(id)].get(); }

 private:
  static size_t Index(BrellModes::DspId id) { return static_cast<size_t>(id); }
  std::unique_ptr<IDsp> dsps_[BrellModes::kDspCount];
};

TrBenchRegistry& Registry() {
  static TrBenchRegistry* registry = [] {
    new AnaHw::HwControllersScope(BrellContext::Current(), true);
    return new TrBenchRegistry;
  }();
  return *registry;
}

// Narrow traces: frequency, power, and phase in degrees.
std::unique_ptr<CInstrTR> MakeTr() {
  auto tr = std::make_unique<CInstrTR>(Registry());
  tr->SetTriggerSource(BrellInstr::kTrigSourceBus);
  tr->SetTraceParameter(1, 0);
  tr->SetTraceParameter(2, 1);
  tr->SetTraceParameter(3, 2);
  tr->SetNarrowTraceFormat(3, 7);
  tr->SetRawValid(true);
  return tr;
}

void BM_NarrowReprocess1564Phase(benchmark::State& state) {
  auto tr = MakeTr();
  constexpr int kPoints = 1564;
  // The 1.6 MHz range's 200 us row has 1564 points.
  tr->SetNarrowFrequencyRange(2);
  tr->SetSpan(2e-4, 1);
  if (tr->GetPoints(1) != kPoints) state.SkipWithError("the narrow axis has not 1564 points");
  CProcChainNTR& chain = tr->GetNarrowChain();
  std::vector<double> records(3 * kPoints);
  for (int i = 0; i < kPoints; ++i) {
    records[3 * static_cast<size_t>(i)] = 1.5e7 + 4e4 * std::sin(i * 0.01);
    records[3 * static_cast<size_t>(i) + 1] = 1e-6;
    records[3 * static_cast<size_t>(i) + 2] = 0.002 * i;
  }
  for (auto _ : state) {
    chain.Restart();
    chain.SetInputBlock(records.data(), 0, kPoints);
    chain.Preset();
    benchmark::DoNotOptimize(chain.GetOutData(3).data());
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}
BENCHMARK(BM_NarrowReprocess1564Phase)->Unit(benchmark::kMicrosecond);

// A 2001-point record in advanced mode, the window moved back and forth.
void BM_NarrowWindowMoved(benchmark::State& state) {
  auto tr = MakeTr();
  tr->SetNarrowAutoMode(true);
  tr->SetNarrowTimeResolution(1e-6);
  tr->SetSpan(2e-3, 1);
  const double start = tr->GetStart(1);
  bool far = false;
  for (auto _ : state) {
    far = !far;
    tr->SetNarrowDisplayStart(start + (far ? 900e-6 : 100e-6));
    benchmark::DoNotOptimize(tr->GetFormattedData(3).data());
  }
  state.SetItemsProcessed(state.iterations() * tr->GetPoints(1));
}
BENCHMARK(BM_NarrowWindowMoved)->Unit(benchmark::kMicrosecond);

void BM_LongData10001(benchmark::State& state) {
  auto tr = MakeTr();
  tr->SetNarrowAutoMode(true);
  tr->SetNarrowTimeResolution(1e-6);
  tr->SetSpan(1e-2, 1);
  for (auto _ : state) {
    std::vector<double> record = tr->GetLongData(3).value_or(std::vector<double>{});
    if (record.size() != 10001) state.SkipWithError("the record is not 10001 points");
    benchmark::DoNotOptimize(record.data());
  }
  state.SetItemsProcessed(state.iterations() * 10001);
}
BENCHMARK(BM_LongData10001)->Unit(benchmark::kMillisecond);

}  // namespace
