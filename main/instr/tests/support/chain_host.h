#pragma once
// An instrument for a processing chain under test: its traces share one
// linear stimulus, the test makes the chain (which then draws into this
// instrument's graph and limit test), and it records the fail states and
// analysis-box rebuilds the chain's graph output asks for.
#include <memory>
#include <utility>
#include <vector>

#include "instr/InstrBase.h"
#include "instr/Stimulus.h"
#include "instr/chain/ProcChain.h"
#include "support/null_registry.h"

namespace chaintest {

class ChainHost final : public CInstrBase {
 public:
  // X values start, start + step ... for `points` points; name: the mode.
  ChainHost(int traces, int points, double start = 0, double step = 1, const char* name = "PN");
  ~ChainHost() override;

  // The chain of every trace: Chain(points, traces, this instrument,
  // more...).
  template <class Chain, class... More>
  Chain& Make(int points, int traces, More... more) {
    auto chain = std::make_unique<Chain>(points, traces, *this, more...);
    Chain& made = *chain;
    m_chain = std::move(chain);
    return made;
  }

  IDataProcChain* GetDataChain(int) const override { return m_chain.get(); }
  IDataProcChain* GetChain(int) override { return m_chain.get(); }
  int GetChainCount() override { return m_chain ? 1 : 0; }
  void SetTraceFail(int trace, int value) override { fails.emplace_back(trace, value); }
  const IStimulus* GetStimulus(int) const override { return &m_stimulus; }
  IStimulus* GetStimulus(int) override { return &m_stimulus; }
  void UpdateAnalysisAnnotation(int trace, int variant) override { annotations.emplace_back(trace, variant); }
  bool IsTesterMode() override { return tester; }

  // The Y values the graph holds for the trace's data or memory.
  std::vector<double> GraphY(int trace, bool data);

  std::vector<std::pair<int, int>> fails;
  std::vector<std::pair<int, int>> annotations;
  bool tester = false;

 private:
  CStimulus m_stimulus;
  std::unique_ptr<CProcChain> m_chain;
};

// n points of the value v.
inline std::vector<double> Constant(int n, double v) { return std::vector<double>(static_cast<size_t>(n), v); }
// One sweep as the instrument hands it over: restart, the block, update.
void Sweep(IDataProcChain& chain, const std::vector<double>& block);
// A DSP block of the noise modes: the values, then the powers.
std::vector<double> NoiseBlock(const std::vector<double>& values, const std::vector<double>& powers);
// A block of three-value records (interleaved).
std::vector<double> RecordBlock(const std::vector<double>& a, const std::vector<double>& b,
                                const std::vector<double>& c);

}  // namespace chaintest
