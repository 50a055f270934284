#pragma once
// The A4 handler of one channel over the simulated board: the board stack
// of BoardSim in virtual time, a fresh A4 model in the channel's slot
// (channel 0 in slot 2, channel 1 in slot 3) and the channel's handler
// initialised on it, with the access log cleared.
//
// Thread: the test's.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "anapci/sim/a4_model.h"
#include "board_sim.h"
#include "hw/analog/a21dsp/a4/CA4DspCtrl.h"

namespace torva::test {

class A4Board {
 public:
  explicit A4Board(int channel = 0)
      : slot_(channel == 0 ? 2 : 3),
        model_(Init(sim_)),
        handler_(sim_.Parts().A4(channel)) {
    EXPECT_EQ(handler_.Initialize(slot_), S_OK);
    sim_.Board().ClearAccessLog();
  }

  BoardSim& Sim() { return sim_; }
  AnapciSim::SimBoard& Board() { return sim_.Board(); }
  AnapciSim::A4Model& Model() { return model_; }
  CA4DspCtrl& Handler() { return handler_; }
  int Slot() const { return slot_; }
  uint16_t Reg(int reg) { return sim_.Board().Register(slot_, reg); }
  std::vector<uint16_t> Writes(int reg) { return sim_.Board().WritesTo(slot_, reg); }
  // The writes of the slot in order as (register, value).
  std::vector<std::pair<int, uint16_t>> WriteLog() {
    std::vector<std::pair<int, uint16_t>> out;
    for (const AnapciSim::Access& a : sim_.Board().AccessLog())
      if (a.write && a.slot == slot_) out.emplace_back(a.reg, a.value);
    return out;
  }

 private:
  AnapciSim::A4Model& Init(BoardSim& sim) {
    sim.Board().SetVirtualTime(true);
    return sim.Board().InstallModel<AnapciSim::A4Model>(slot_);
  }

  BoardSim sim_;
  int slot_;
  AnapciSim::A4Model& model_;
  CA4DspCtrl& handler_;
};

}  // namespace torva::test
