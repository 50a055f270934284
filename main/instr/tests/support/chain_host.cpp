#include "support/chain_host.h"

#include "graphmgr/GraphMgr.h"
#include "support/instr_fixture.h"

namespace chaintest {
namespace {

// The instrument base only keeps the reference.
apptest::NullRegistry& HostRegistry() {
  static apptest::NullRegistry registry;
  return registry;
}

}  // namespace

ChainHost::ChainHost(int traces, int points, double start, double step, const char* name)
    : CInstrBase(HostRegistry(), name, traces, 1) {
  instrtest::EnsureTestTree();
  m_stimulus.Init(points, -1e12, 1e12, 1e-9, false);
  m_stimulus.SetPoints(points);
  m_stimulus.SetStop(start + step * (points - 1));
  m_stimulus.SetStart(start);
}

ChainHost::~ChainHost() = default;

std::vector<double> ChainHost::GraphY(int trace, bool data) {
  const std::vector<double>& array = *GetGraphMgr()->GetTraceData(trace, data);
  return std::vector<double>(array.begin() + static_cast<long>(array.size() / 2), array.end());
}

void Sweep(IDataProcChain& chain, const std::vector<double>& block) {
  chain.Restart();
  const int points = static_cast<CProcChain&>(chain).GetPoints();
  chain.SetInputBlock(block.data(), 0, points);
  chain.Update(points - 1);
}

std::vector<double> NoiseBlock(const std::vector<double>& values, const std::vector<double>& powers) {
  std::vector<double> block = values;
  block.insert(block.end(), powers.begin(), powers.end());
  return block;
}

std::vector<double> RecordBlock(const std::vector<double>& a, const std::vector<double>& b,
                                const std::vector<double>& c) {
  std::vector<double> block;
  for (size_t i = 0; i < a.size(); ++i) block.insert(block.end(), {a[i], b[i], c[i]});
  return block;
}

}  // namespace chaintest
