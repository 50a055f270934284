#include "board_sim.h"

#include <fstream>

#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/DspCmdIf.h"

namespace torva::test {
namespace {

bool WriteFiles(const TempHome& home, BoardSim::Commands commands) {
  const char* mode = commands == BoardSim::Commands::kOnHost ? "1" : "0";
  std::ofstream(home / "ana_cfg.xml") << "<xml_db><ANA_DSPCMD_TEST_MODE><d>" << mode
                                      << "</d></ANA_DSPCMD_TEST_MODE></xml_db>";
  std::ofstream(home / "waittime.xml") << "<xml_db></xml_db>";
  return true;
}

template <class T>
void Make(CAnapciPtr<T>& ptr) {
  T* object = nullptr;
  if (SUCCEEDED(AnapciCreateInstance(&object))) ptr.Attach(object);
}

}  // namespace

BoardSim::BoardSim(Commands commands)
    : filesWritten_(WriteFiles(home_, commands)), store_(std::make_unique<AnaConfig::CStore>(context_)) {
  SetAnapciServer(&server_);
  Make(board_);
  Make(anaIf_);
  Make(dsp_);
  board_->Open(0);
  access_.Open(anaIf_.Get(), dsp_.Get());
  access_.Initialize();
  PublishAnaAccess(&access_);
}

BoardSim::~BoardSim() {
  PublishAnaAccess(nullptr);
  access_.Close();
  SetAnapciServer(nullptr);
}

}  // namespace torva::test
