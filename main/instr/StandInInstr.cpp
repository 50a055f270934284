#include "instr/StandInInstr.h"

#include <algorithm>
#include <cfloat>
#include <stdexcept>

#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "graphmgr/GraphMgr.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/MeasCtrlTypes.h"
#include "instr/TraceLimit.h"
#include "instr/chain/ProcChain.h"
#include "stx/assert.h"

namespace BrellInstr {

// ---- the instrument -----------------------------------------------------------------------------

namespace {

const BrellModes::ModeTraits& ModeRow(inst_type type) { return BrellModes::kModes[type]; }

using Chains = std::vector<std::unique_ptr<CProcChain>>;

// One chain for all of a mode's traces, built for its most points.
template <class Chain>
Chains OneChain(inst_type type, CInstrBase& instr) {
  Chains chains;
  chains.push_back(std::make_unique<Chain>(ModeRow(type).maxPoints, ModeRow(type).traces, instr));
  return chains;
}

// TR: the narrow chain (traces 1 to 3), which its sweep feeds, and the
// wide one (trace 0), each for its DSP object's most points.
Chains TransientChains(inst_type, CInstrBase& instr) {
  Chains chains;
  chains.push_back(std::make_unique<CProcChainNTR>(BrellModes::Dsp(BrellModes::DspId::NTR).points, 3, instr, 1));
  chains.push_back(std::make_unique<CProcChainWTR>(BrellModes::Dsp(BrellModes::DspId::WTR).points, 1, instr));
  return chains;
}

// USER: a chain per trace.
Chains UserChains(inst_type type, CInstrBase& instr) {
  Chains chains;
  for (int t = 0; t < ModeRow(type).traces; ++t)
    chains.push_back(std::make_unique<CProcChainZZ>(ModeRow(type).maxPoints, 1, instr, t));
  return chains;
}

// The chains of each mode as its instrument will hold them, indexed by
// inst_type; the one the sweep feeds first.
using ChainMaker = Chains (*)(inst_type, CInstrBase&);
constexpr ChainMaker kChainMakers[inst_type_max] = {
    &OneChain<CProcChainFP>, &OneChain<CProcChainPN>, &OneChain<CProcChainSP>, &TransientChains,
    &OneChain<CProcChainAM>, &OneChain<CProcChainBB>, &UserChains,
};

}  // namespace

CStandInInstr::CStandInInstr(Ibrell_instances& registry, inst_type type)
    : CInstrBase(registry, ModeRow(type).name, ModeRow(type).traces, BrellModes::SweepCtrlType(type)), m_type(type) {
  const BrellModes::ModeTraits& mode = ModeRow(type);
  // The offset modes sweep a logarithmic offset axis; the others a linear
  // axis up to 1 GHz.
  const bool offsets = mode.offsets.highest > 0;
  m_stimulus.Init(mode.maxPoints, offsets ? mode.offsets.lowest : 0, offsets ? mode.offsets.highest : 1e9,
                  offsets ? 0.1 : 0.001, offsets);
  m_stimulus.SetPoints(mode.defaultPoints);
  m_chains = kChainMakers[type](type, *this);
  m_chainOfTrace.resize(static_cast<size_t>(mode.traces));
  for (size_t c = 0; c < m_chains.size(); ++c) {
    CProcChain& chain = *m_chains[c];
    for (int i = 0; i < chain.GetTraceCount(); ++i)
      m_chainOfTrace.at(static_cast<size_t>(chain.GetFirstTraceIndex() + i)) = c;
    chain.SetPoints(m_stimulus.GetPoints());
  }
  for (int t = 0; t < mode.traces; ++t) ApplyTraceXAxis(t);
}

CStandInInstr::~CStandInInstr() = default;

IDataProcChain* CStandInInstr::GetChain(int trace) {
  // USER sweeps nothing; its chain is that of the active trace.
  if (trace < 0 && m_type != inst_ZZ) return m_chains.front().get();
  return m_chains[m_chainOfTrace.at(static_cast<size_t>(TraceOf(trace)))].get();
}

IDataProcChain* CStandInInstr::GetDataChain(int trace) const {
  return const_cast<CStandInInstr*>(this)->GetChain(trace);
}

void CStandInInstr::SetPoints(int n, int /*trace*/) {
  GetChangeScope().Enter();
  m_stimulus.SetPoints(n);
  for (const auto& chain : m_chains) chain->SetPoints(m_stimulus.GetPoints());
  GetChangeScope().Leave();
}

void CStandInInstr::BeforeSweep() {
  IMeasCtrl* ctrl = nullptr;
  GetMeasCtrl(&ctrl);
  int points = GetPoints(-1);
  if (m_type == inst_SP) {
    ctrl->SetupSpSweep2(0, m_stimulus.GetCenter(), m_stimulus.GetSpan(), 0, 0, 0, &points);
  } else if (m_type == inst_FP) {
    auto setup = std::make_unique<AnaHw::FpSweepSetup>();
    setup->points = points;
    setup->dwellMicroseconds = 1000;
    ctrl->SetupFpSweep(setup.get(), 0, 0);
  } else {
    // The noise modes: the offset range and a correlation count per point.
    const double start = m_stimulus.GetStart();
    const double stop = m_stimulus.GetStop();
    if (m_type == inst_PN) ctrl->SetupPnSweep(true, false, start, stop, static_cast<unsigned>(points), 0, 0, 0, 0, 0, true);
    if (m_type == inst_AM) ctrl->SetupAmSweep(true, false, start, stop, points, 0, 0, 0, 0, false, true, true);
    if (m_type == inst_BB) ctrl->SetupBbSweep(start, stop, points, 0, 0, 0, 0);
  }
}

void CStandInInstr::SetTraceFail(int trace, int value) {
  if (!STX_VERIFY_MSG(trace >= 0, "trace >= 0") || !STX_VERIFY_MSG(trace < GetMaxTrace(), "trace < GetMaxTrace()"))
    return;
  BrellEvent::PostStatusHappening(BrellModes::LimitFailHappening(m_type) + trace + (value != 0 ? 0 : 15));
}

}  // namespace BrellInstr
