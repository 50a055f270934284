#pragma once
// The host execution of the DSP commands: the group of a command id (bits
// 16-27) chooses the dispatcher that reads the parameters from the
// emulation buffer, runs the group's handler (one of the host execution's
// parts, DspHostParts.h) and writes the results back.
// The groups are rows of data; a command of a group no row serves (or a row
// whose dispatcher is not built) is a broken invariant, reported, and fails
// as an unknown command does (E_FAIL). A command that reads or writes past
// the emulation buffer fails (E_FAIL).
//
// Thread: the thread that runs the command, under the transport's command
// mutex and the analog lock.
#include <cstdint>
#include <span>

#include "hw/analog/common/ana_status.h"

class CDspParamBuf;

namespace AnaHw {
class DspHostParts;
}

// A group dispatcher: the host execution's parts, the command's id and the
// rewound emulation buffer holding its parameters; returns the handler's
// return word.
using DspGroupDispatcher = AnaHw::Status (*)(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
// The extended form: parameters and results by pointer.
using DspGroupDispatcherEx = AnaHw::Status (*)(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount,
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
AnaHw::Status ExecA1DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
AnaHw::Status ExecA2DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
AnaHw::Status ExecA3DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
AnaHw::Status ExecA4DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
AnaHw::Status ExecA6DspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);
AnaHw::Status ExecMeasDspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);  // a21dsp/meas
AnaHw::Status ExecMeasDspCommandEx(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount, const int32_t* params,
                             uint32_t resultCount, int32_t* results, uint32_t sixth);
AnaHw::Status ExecFpDspCommand(AnaHw::DspHostParts& parts, uint32_t id, CDspParamBuf& buffer);

// The program's seven groups; a row without a dispatcher fails like an
// unknown group.
inline constexpr DspGroup kDspGroups[] = {
    {0x1100000, "A1", &ExecA1DspCommand, nullptr}, {0x1120000, "A2", &ExecA2DspCommand, nullptr},
    {0x1140000, "A3", &ExecA3DspCommand, nullptr}, {0x1160000, "A4", &ExecA4DspCommand, nullptr},
    {0x11a0000, "A6", &ExecA6DspCommand, nullptr}, {0x1400000, "measurement", &ExecMeasDspCommand, &ExecMeasDspCommandEx},
    {0x1420000, "frequency and power", &ExecFpDspCommand, nullptr},
};

// Runs the command whose parameters are in the parts' emulation buffer
// through the program's groups / through the given rows.
AnaHw::Status DispatchDspCommand(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount);
AnaHw::Status DispatchDspCommandIn(std::span<const DspGroup> groups, AnaHw::DspHostParts& parts, uint32_t id,
                             uint32_t paramCount);
// The extended commands; only the measurement group has them.
AnaHw::Status DispatchDspCommandEx(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount, const int32_t* params,
                             uint32_t resultCount, int32_t* results, uint32_t sixth);
AnaHw::Status DispatchDspCommandExIn(std::span<const DspGroup> groups, AnaHw::DspHostParts& parts, uint32_t id,
                               uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                               uint32_t sixth);
