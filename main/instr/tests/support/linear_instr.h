#pragma once
// An instrument of one linear trace on the spectrum chain, for tests of
// what the instrument base does whatever the mode: it carries a mode
// instrument's name (so the tree's settings of that name apply) and an
// axis from 0 to top, and sets nothing up before a sweep.
//
// Thread: the UI thread.
#include "instr/InstrBase.h"
#include "instr/Stimulus.h"
#include "instr/chain/ProcChain.h"

namespace instrtest {

class LinearInstr : public CInstrBase {
 public:
  // points of at most maxPoints over 0 .. top.
  LinearInstr(Ibrell_instances& registry, const char* name, double top, int points, int maxPoints)
      : CInstrBase(registry, name, 1, 2), chain_(maxPoints, 1, *this) {
    stimulus_.Init(maxPoints, 0, top, 0.001, false);
    stimulus_.SetPoints(points);
    chain_.SetPoints(points);
    ApplyTraceXAxis(0);
  }
  IDataProcChain* GetDataChain(int) const override { return const_cast<CProcChainSP*>(&chain_); }
  IDataProcChain* GetChain(int) override { return &chain_; }
  int GetChainCount() override { return 1; }
  void SetTraceFail(int, int) override {}
  const IStimulus* GetStimulus(int) const override { return &stimulus_; }
  IStimulus* GetStimulus(int) override { return &stimulus_; }

 private:
  CStimulus stimulus_;
  CProcChainSP chain_;
};

}  // namespace instrtest
