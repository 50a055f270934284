#include "hw/analog/meas/CMeasDspCmd.h"

#include "hw/analog/common/DspCmdIf.h"

// The transport of the configured mode, fetched again by every InitDsp.
void CMeasDspCmd::ObtainTransport() {
  IDspCmdIf* cmd = fixed_;
  if (!cmd) CreateDspCmdIf(&cmd);
  cmd_ = cmd;
}

void CMeasFPDspCmd::ObtainTransport() {
  IDspCmdIf* cmd = fixed_;
  if (!cmd) CreateDspCmdIf(&cmd);
  cmd_ = cmd;
}
