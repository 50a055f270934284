#include "hw/analog/common/DspCmdBuilder.h"

#include "hw/analog/common/DspCmdIf.h"

namespace AnaHw {

void DspCmdBuilder::ObtainTransport() {
  IDspCmdIf* cmd = fixed_;
  if (!cmd) CreateDspCmdIf(&cmd);
  cmd_ = cmd;
}

}  // namespace AnaHw
