/*
 * Settles a builder's transport: the one given at construction wins, else CreateDspCmdIf chooses
 * by mode.
 */
#include "hw/analog/common/DspCmdBuilder.h"

#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IgnoreResult.h"

namespace AnaHw {

void DspCmdBuilder::ObtainTransport() {
  IDspCmdIf* cmd = fixed_;
  if (!cmd) IgnoreResult(CreateDspCmdIf(&cmd), Unchecked::kReadBack);
  cmd_ = cmd;
}

}  // namespace AnaHw
