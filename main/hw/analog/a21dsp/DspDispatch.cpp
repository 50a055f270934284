/*
 * Picks the row that serves a command by the group bits of its id and hands control to that row's
 * dispatcher. The plain form rewinds the parts' shared emulation buffer first and looks for an
 * overrun afterwards; the extended form leaves that buffer alone and passes the caller's pointers
 * through.
 */
#include "hw/analog/a21dsp/DspDispatch.h"

#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/common/ana_status.h"
#include "stx/assert.h"

namespace {

// The mask drops the command number: 0x1140003 gives 0x1140000, the A3 row. The first matching row
// wins.
const DspGroup* FindGroup(std::span<const DspGroup> groups, uint32_t id) {
  for (const DspGroup& group : groups)
    if (group.base == (id & kDspGroupMask)) return &group;
  return nullptr;
}

// The measurement group's extended commands only.
constexpr uint32_t kExtendedGroup = 0x1400000;

}  // namespace

AnaHw::Status DispatchDspCommand(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount) {
  return DispatchDspCommandIn(kDspGroups, parts, id, paramCount);
}

// paramCount is not needed: the id fixes the parameter list.
AnaHw::Status DispatchDspCommandIn(std::span<const DspGroup> groups, AnaHw::DspHostParts& parts, uint32_t id,
                             uint32_t /*paramCount*/) {
  CDspParamBuf& buffer = parts.Buffer();
  buffer.Rewind();
  const DspGroup* group = FindGroup(groups, id);
  if (!STX_VERIFY_MSG(group && group->dispatch, "no dispatcher serves the DSP command's group")) return ANA_E_FAIL;
  const AnaHw::Status result = group->dispatch(parts, id, buffer);
  // The overrun can only be known once the dispatcher has returned, and it outranks a handler's
  // success.
  return buffer.Overrun() ? ANA_E_FAIL : result;
}

AnaHw::Status DispatchDspCommandEx(AnaHw::DspHostParts& parts, uint32_t id, uint32_t paramCount, const int32_t* params,
                             uint32_t resultCount, int32_t* results, uint32_t sixth) {
  return DispatchDspCommandExIn(kDspGroups, parts, id, paramCount, params, resultCount, results, sixth);
}

AnaHw::Status DispatchDspCommandExIn(std::span<const DspGroup> groups, AnaHw::DspHostParts& parts, uint32_t id,
                               uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                               uint32_t sixth) {
  // The group is tested before the lookup, so a dispatchEx in another group's row is not reached.
  const DspGroup* group = (id & kDspGroupMask) == kExtendedGroup ? FindGroup(groups, id) : nullptr;
  if (!STX_VERIFY_MSG(group && group->dispatchEx, "no dispatcher serves the extended DSP command")) return ANA_E_FAIL;
  return group->dispatchEx(parts, id, paramCount, params, resultCount, results, sixth);
}
