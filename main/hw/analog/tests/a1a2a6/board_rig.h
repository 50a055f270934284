#pragma once
// The rig of the A1, A2 and A6 tests: the simulated board stack (BoardSim)
// on virtual time, a sink that records what the analog event source
// delivers, and a set of hardware controllers made by the program's real
// factory, as the measurement controller finds them. Calibration and
// wait-time files are written into the rig's home with WriteKeys.
//
// Thread: the test's.
#include <map>
#include <string>
#include <vector>

#include "anapci/sim/a1a2a6_models.h"
#include "base/IInstrEvent.h"
#include "board_sim.h"
#include "hw/analog/BoardControllerFactory.h"
#include "hw/analog/HwGetters.h"

namespace torva::test {

struct RecordingSink final : IInstrEvent {
  void OnEvent(unsigned code) override { words.push_back(code); }
  void OnDcPowerOverload() override {}
  void OnDcControlOverload() override {}
  void OnInvalidSyscalData(const wchar_t*, const char* tag) override { tags.emplace_back(tag); }
  void OnInvalidPowerOnTestData(const char*) override {}
  void OnDownconverterStatus(int) override {}
  std::vector<unsigned> words;
  std::vector<std::string> tags;
};

// Keys and their values, written as an analog configuration file.
using Keys = std::map<std::string, std::vector<double>>;

// Board slots of the default layout.
inline constexpr int kA1Slot = 4;
inline constexpr int kA6Slot = 5;
inline constexpr int kA2Slot = 6;

class BoardRig {
 public:
  BoardRig();
  ~BoardRig();

  BoardSim& Sim() { return sim_; }
  AnapciSim::SimBoard& Board() { return sim_.Board(); }
  RecordingSink& Sink() { return sink_; }
  AnaHw::CHwControllers& Controllers() { return hw_.Controllers(); }
  // Writes the keys to the file at the home-relative path (folders made).
  void WriteKeys(const std::string& relative, const Keys& keys);
  // Register writes to one register of a slot since the log was cleared.
  std::vector<uint16_t> Writes(int slot, int reg) { return Board().WritesTo(slot, reg); }
  // Whether any register of the slot was written since the log was cleared.
  bool Touched(int slot);

 private:
  BoardSim sim_;
  RecordingSink sink_;
  AnaHw::CBoardControllerFactory factory_;
  AnaHw::HwControllersScope hw_;
};

}  // namespace torva::test
