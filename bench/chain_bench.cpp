// The processing chains on the UI thread's budget: one 1601-point PN sweep
// through the whole chain with linear averaging, 1.5 % smoothing and spur
// power mode; the replay of that trace after a setting change; and the
// smoothing of a whole-trace aperture, which must stay linear in the
// points.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "instr/InstrBase.h"
#include "instr/Stimulus.h"
#include "instr/chain/ProcChain.h"
#include "support/null_registry.h"

namespace {

// An instrument of one trace on X = 0 .. points - 1 that holds the chain.
class BenchInstr final : public CInstrBase {
 public:
  explicit BenchInstr(int points) : CInstrBase(Registry(), "PN", 1, 1) {
    m_stimulus.Init(points, 0, 1e9, 1e-9, false);
    m_stimulus.SetPoints(points);
    m_stimulus.SetStop(points - 1);
  }
  template <class Chain>
  Chain& Make(int points) {
    auto chain = std::make_unique<Chain>(points, 1, *this);
    Chain& made = *chain;
    m_chain = std::move(chain);
    return made;
  }
  IDataProcChain* GetDataChain(int) const override { return m_chain.get(); }
  IDataProcChain* GetChain(int) override { return m_chain.get(); }
  int GetChainCount() override { return 1; }
  void SetTraceFail(int, int) override {}
  const IStimulus* GetStimulus(int) const override { return &m_stimulus; }
  IStimulus* GetStimulus(int) override { return &m_stimulus; }

 private:
  static apptest::NullRegistry& Registry() {
    static apptest::NullRegistry registry;
    return registry;
  }
  CStimulus m_stimulus;
  std::unique_ptr<CProcChain> m_chain;
};

constexpr int kPnPoints = 1601;

// A noise curve with a few spurs, values and powers (linear).
std::vector<double> PnBlock(std::mt19937& random) {
  std::uniform_real_distribution<double> unit(0.8, 1.25);
  std::vector<double> block(2 * kPnPoints);
  for (int i = 0; i < kPnPoints; ++i) {
    block[static_cast<size_t>(i)] = 1e-12 * (1 + 1e4 / (1 + i)) * unit(random);
    block[static_cast<size_t>(kPnPoints + i)] = 1e-3 * unit(random);
  }
  for (int spur : {100, 400, 401, 402, 1200}) block[static_cast<size_t>(spur)] *= 100;
  return block;
}

struct PnSetup {
  PnSetup() : instr(kPnPoints), chain(instr.Make<CProcChainPN>(kPnPoints)) {
    chain.GetLinearAverager()->SetOn(true);
    chain.GetLinearAverager()->SetFactor(16);
    chain.SetSmoothing(0, true);
    chain.SetSmoothingAperture(0, 1.5);
    chain.SetSpurPowerMode(0, true);
    std::mt19937 random(11);
    for (int i = 0; i < 8; ++i) blocks.push_back(PnBlock(random));
  }
  void Sweep(const std::vector<double>& block) {
    chain.Restart();
    chain.SetInputBlock(block.data(), 0, kPnPoints);
    chain.Update(kPnPoints - 1);
  }
  BenchInstr instr;
  CProcChainPN& chain;
  std::vector<std::vector<double>> blocks;
};

void BM_PnSweepThroughTheChain(benchmark::State& state) {
  PnSetup setup;
  size_t n = 0;
  for (auto _ : state) {
    setup.Sweep(setup.blocks[n++ % setup.blocks.size()]);
    benchmark::DoNotOptimize(setup.chain.GetOutData(0).data());
  }
  state.SetItemsProcessed(state.iterations() * kPnPoints);
}
BENCHMARK(BM_PnSweepThroughTheChain)->Unit(benchmark::kMicrosecond);

// The offset changes after a complete sweep: the data path after it is
// replayed (spur detection included), twice as a refresh does.
void BM_PnRefreshAfterASettingChange(benchmark::State& state) {
  PnSetup setup;
  setup.Sweep(setup.blocks[0]);
  double offset = 0;
  for (auto _ : state) {
    offset = offset == 0 ? 0.5 : 0;
    setup.chain.SetOffset(0, offset);
    benchmark::DoNotOptimize(setup.chain.GetOutData(0).data());
  }
}
BENCHMARK(BM_PnRefreshAfterASettingChange)->Unit(benchmark::kMicrosecond);

// Smoothing over the whole span (aperture 100 %) of n points: a running
// window sum keeps it O(n).
void BM_WholeSpanSmoothing(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  BenchInstr instr(points);
  CProcChainWTR& chain = instr.Make<CProcChainWTR>(points);
  chain.SetSmoothing(0, true);
  chain.SetSmoothingAperture(0, 100);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(1e9, 1.1e9);
  std::vector<double> block(static_cast<size_t>(points));
  for (double& v : block) v = value(random);
  for (auto _ : state) {
    chain.Restart();
    chain.SetInputBlock(block.data(), 0, points);
    chain.Update(points - 1);
    benchmark::DoNotOptimize(chain.GetOutData(0).data());
  }
  state.SetComplexityN(points);
}
BENCHMARK(BM_WholeSpanSmoothing)->RangeMultiplier(4)->Range(400, 25600)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace
