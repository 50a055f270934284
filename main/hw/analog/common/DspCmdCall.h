#pragma once
// One DSP command as the board controllers' builders send it: the
// transport's command lock for the whole command, the parameters pushed,
// Execute(id, wait, no result words announced), the results popped, the
// lock released (also when a push or pop throws). A builder without a
// transport (not opened yet) sends nothing and answers E_FAIL. A failed
// push sends nothing either: a command with a cut parameter list would be
// read wrongly on the other side, so it answers E_FAIL.
//
// Thread: any thread that runs DSP commands (the transport serialises).
#include <cstdint>

#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/ana_status.h"

namespace AnaHw {

// push(IDspCmdIf&) -> bool; pop(IDspCmdIf&) -> void (its values are kept
// whatever the command answered).
template <class Push, class Pop>
int32_t RunDspCommand(IDspCmdIf* cmd, uint32_t id, Push&& push, Pop&& pop) {
  if (!cmd) return ANA_E_FAIL;
  struct Locked {
    explicit Locked(IDspCmdIf& c) : cmd(c) { cmd.Lock(); }
    ~Locked() { cmd.Unlock(); }
    IDspCmdIf& cmd;
  } locked(*cmd);
  if (!push(*cmd)) return ANA_E_FAIL;
  const int32_t result = cmd->Execute(id, true, 0, 0);
  pop(*cmd);
  return result;
}

// A command without results.
template <class Push>
int32_t RunDspCommand(IDspCmdIf* cmd, uint32_t id, Push&& push) {
  return RunDspCommand(cmd, id, static_cast<Push&&>(push), [](IDspCmdIf&) {});
}

// A command without parameters or results.
inline int32_t RunDspCommand(IDspCmdIf* cmd, uint32_t id) {
  return RunDspCommand(cmd, id, [](IDspCmdIf&) { return true; }, [](IDspCmdIf&) {});
}

// Floats travel as their bit pattern in one word.
inline bool PushFloat(IDspCmdIf& cmd, float value) { return cmd.Push(4, &value); }
inline bool PopFloat(IDspCmdIf& cmd, float& value) { return cmd.Pop(4, &value); }

}  // namespace AnaHw
