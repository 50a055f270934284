#pragma once
// The A3 tests' bench: the simulated board stack (BoardSim) with the A3
// board model in slot 1, virtual board time, a deadline clock that moves
// one millisecond per reading (so a wait that never ends runs out after
// 6000 polls instead of 6 s), the message boxes collected instead of shown,
// and the files of the A3 data folder ("\syscal\a3": ini file, small DSP
// code files, FPGA data and host FPGA bit files).
//
// Thread: made and ended on the test's thread.
#include <cstdint>
#include <string>
#include <vector>

#include "anapci/sim/a3_model.h"
#include "board_sim.h"
#include "hw/analog/common/ana_status.h"

class CA3Ctrl;
class CA3DspCtrl;

namespace torva::test {

class A3Bench {
 public:
  static constexpr int kSlot = 1;

  explicit A3Bench(uint16_t identity = AnapciSim::kIdA31, uint16_t revision = 0);
  ~A3Bench();
  A3Bench(const A3Bench&) = delete;
  A3Bench& operator=(const A3Bench&) = delete;

  BoardSim& Sim() { return sim_; }
  AnapciSim::A3Model& Model() { return *model_; }
  // "caption: text" of every message box since the bench was made.
  const std::vector<std::string>& Boxes() const { return boxes_; }
  bool SawBox(const std::string& part) const;

  // A file of the home (instrument path without the drive, "/" separated).
  void Write(const std::string& name, const std::string& text) const;
  // The ini file of the board's kind and the five programs and host file
  // it names; each program file has a "Date:" line with its date.
  void WriteA3Files(const std::string& date = AnapciSim::kSimFirmwareDate) const;
  std::string IniName() const;
  std::string ReadLog(const std::string& name) const;
  // The ops the DSP model saw with the code, oldest first.
  std::vector<AnapciSim::A3Op> OpsOf(uint32_t code) const;
  // Starts the controller as the measurement controller does: folders
  // "\syscal", "\limit" and the home, then Initialize on slot 1.
  HRESULT Start(CA3Ctrl& ctrl);
  // The A3 handler of the host execution.
  CA3DspCtrl& Handler();

 private:
  BoardSim sim_;
  AnapciSim::A3Model* model_;
  uint32_t clock_ = 0;
  std::vector<std::string> boxes_;
};

}  // namespace torva::test
