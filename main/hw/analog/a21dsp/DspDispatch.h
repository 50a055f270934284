#pragma once
// The host execution of the DSP commands: the group of a command id (bits
// 16-27) chooses the dispatcher that reads the parameters from the
// emulation buffer, runs the group's handler (one of the host execution's
// parts, DspHostParts.h) and writes the results back.
// The groups are rows of data; a row whose dispatcher is not built yet
// answers like an unknown group: a broken invariant and the result 0. A
// command that reads or writes past the emulation buffer fails (E_FAIL).
//
// Thread: the thread that runs the command, under the transport's command
// mutex and the analog lock.
#include <cstdint>
#include <span>

class CDspParamBuf;

namespace AnaHw {
class DspHostParts;
}

// A group dispatcher: the host execution's parts, the command's id and the
// rewound emulation buffer holding its parameters; returns the handler's
// return word.
using DspGroupDispatcher = int32_t (*)(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
// The extended form: parameters and results by pointer.
using DspGroupDispatcherEx = int32_t (*)(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount,
                                         const int32_t* params, uint32_t resultCount, int32_t* results,
                                         uint32_t sixth);

struct DspGroup {
  uint32_t base;  // id & 0x0fff0000
  const char* name;
  DspGroupDispatcher dispatch;  // null: not built yet
  DspGroupDispatcherEx dispatchEx;  // null: the group has no extended commands
};

inline constexpr uint32_t kDspGroupMask = 0x0fff0000;

// The boards' group dispatchers, generated from their wire tables
// (dspif/aN_dsp_commands.tsv): the parameter words read in the table's
// order, the handler's operation called, the result words written from
// word 0 on; an id of the group without an operation answers the table's
// refusal (E_FAIL; 0 for the A2 group). The A4 group's first word picks the
// channel's handler.
int32_t ExecA1DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
int32_t ExecA2DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
int32_t ExecA3DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
int32_t ExecA4DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
int32_t ExecA6DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
int32_t ExecMeasDspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);  // a21dsp/meas
int32_t ExecMeasDspCommandEx(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount, const int32_t* params,
                             uint32_t resultCount, int32_t* results, uint32_t sixth);
int32_t ExecFpDspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);

// The program's seven groups; a row without a dispatcher answers like an
// unknown group.
inline constexpr DspGroup kDspGroups[] = {
    {0x1100000, "A1", &ExecA1DspCommand, nullptr}, {0x1120000, "A2", &ExecA2DspCommand, nullptr},
    {0x1140000, "A3", &ExecA3DspCommand, nullptr}, {0x1160000, "A4", &ExecA4DspCommand, nullptr},
    {0x11a0000, "A6", &ExecA6DspCommand, nullptr}, {0x1400000, "measurement", &ExecMeasDspCommand, &ExecMeasDspCommandEx},
    {0x1420000, "frequency and power", &ExecFpDspCommand, nullptr},
};

// Runs the command whose parameters are in the parts' emulation buffer
// through the program's groups / through the given rows.
int32_t DispatchDspCommand(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount);
int32_t DispatchDspCommandIn(std::span<const DspGroup> groups, AnaHw::DspHostParts& parts, uint32_t id,
                             uint32_t paramCount);
// The extended commands; only the measurement group has them.
int32_t DispatchDspCommandEx(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount, const int32_t* params,
                             uint32_t resultCount, int32_t* results, uint32_t sixth);
int32_t DispatchDspCommandExIn(std::span<const DspGroup> groups, AnaHw::DspHostParts& parts, uint32_t id,
                               uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                               uint32_t sixth);
