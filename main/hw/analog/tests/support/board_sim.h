#pragma once
// A test's analog board stack over the simulated board server: a fresh
// instrument home with "ana_cfg.xml" (ANA_DSPCMD_TEST_MODE 1: the DSP
// commands run on the host, unless the test asks for the board transport)
// and "waittime.xml", a program context with its configuration store and
// the host execution of the DSP commands published, the simulated server
// installed, the board access opened with its analog interface and DSP
// objects, initialised and published. Board issues add their files and
// models through Home() and Board().
//
// Thread: made and ended on the test's thread.
#include <memory>

#include "anapci/anapci.h"
#include "anapci/sim/anapci_sim.h"
#include "base/ProgramContext.h"
#include "hw/analog/a21dsp/DspHostExecution.h"
#include "hw/analog/common/CanaAccess.h"
#include "hw/analog/common/IDspHost.h"
#include "testing/temp_home.h"

namespace AnaConfig {
class CStore;
}

namespace torva::test {

class BoardSim {
 public:
  enum class Commands { kOnHost, kOnBoard };
  explicit BoardSim(Commands commands = Commands::kOnHost);
  ~BoardSim();
  BoardSim(const BoardSim&) = delete;
  BoardSim& operator=(const BoardSim&) = delete;

  const TempHome& Home() const { return home_; }
  AnapciSim::SimBoard& Board() { return server_.Board(); }
  CanaAccess& Access() { return access_; }
  BrellContext::ProgramContext& Context() { return context_; }
  // The parts (buffer, event queue, handlers) of the host execution it
  // publishes.
  AnaHw::DspHostParts& Parts() { return host_.Parts(); }

 private:
  TempHome home_;
  bool filesWritten_;
  BrellContext::ProgramContext context_;
  BrellContext::ContextScope scope_{context_};
  AnaHw::CDspHostExecution host_;
  AnaHw::DspHostScope hostScope_{context_, host_};
  std::unique_ptr<AnaConfig::CStore> store_;
  AnapciSim::SimServer server_;
  CAnapciPtr<IAnapciBoard> board_;
  CAnapciPtr<IAnapciIF> anaIf_;
  CAnapciPtr<IAnapciDsp> dsp_;
  CanaAccess access_;
};

}  // namespace torva::test
