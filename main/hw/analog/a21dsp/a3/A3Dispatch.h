#pragma once
// The dispatcher of the A3 command group (0x1140000 .. 0x1140031): reads a
// command's parameter words from the emulation buffer, runs the host
// execution's A3 handler (IA3DspCtrl) and writes the result words back. Ids
// 0x1140003 (re-initialisation) and 0x114000e and every id outside the
// group's range answer E_FAIL.
//
// Thread: the thread that runs the command, under the transport's command
// mutex and the analog lock.
#include <cstdint>

class CDspParamBuf;

namespace AnaHw {
class DspHostParts;
}

int32_t ExecA3DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
