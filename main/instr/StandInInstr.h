#pragma once
// The instruments until each mode has its own: an instrument of the mode's
// name, traces, sweep control and limit happenings, with one stimulus
// shared by its traces, the least sweep set-up and the mode's real
// processing chains. The sweep of the mode's first DSP object feeds the
// first chain: in TR the narrow chain (traces 1 to 3; the wide trace 0
// stays empty), in USER the chain of the active trace (USER never
// measures).
//
// Thread: the UI thread.
#include <memory>
#include <vector>

#include "base/BrellConst.h"
#include "instr/InstrBase.h"
#include "instr/Stimulus.h"

class CProcChain;

namespace BrellInstr {

class CStandInInstr final : public CInstrBase {
 public:
  CStandInInstr(Ibrell_instances& registry, inst_type type);
  ~CStandInInstr() override;

  // The chain of a trace (std::out_of_range for a trace of no chain); a
  // negative trace: the chain the sweep feeds.
  IDataProcChain* GetDataChain(int trace) const override;
  IDataProcChain* GetChain(int trace) override;
  int GetChainCount() override { return static_cast<int>(m_chains.size()); }
  // The stimulus and every chain (the traces share the stimulus).
  void SetPoints(int n, int trace) override;
  void SetTraceFail(int trace, int value) override;
  const IStimulus* GetStimulus(int /*trace*/) const override { return &m_stimulus; }
  IStimulus* GetStimulus(int /*trace*/) override { return &m_stimulus; }
  bool IsTraceXLog(int /*trace*/) override { return m_stimulus.IsLog(); }
  // The least set-up the measurement controller needs before it can
  // deliver the mode's data: the points of the spectrum and the FP sweep,
  // the offset range of the noise sweeps.
  void BeforeSweep() override;

 private:
  inst_type m_type;
  CStimulus m_stimulus;
  std::vector<std::unique_ptr<CProcChain>> m_chains;
  // Per trace the index of its chain in m_chains.
  std::vector<size_t> m_chainOfTrace;
};

}  // namespace BrellInstr
