/*
 * Joins the transport's calls to the parts this object owns. WriteParams fills the emulation
 * buffer, Run sends the command through the group rows, and ReadWords takes the results from the
 * same buffer, so they must be read before the next command's words are written.
 */
#include "hw/analog/a21dsp/DspHostExecution.h"

#include "hw/analog/a21dsp/AnlgEventQueue.h"
#include "hw/analog/a21dsp/CDspParamBuf.h"
#include "hw/analog/common/ana_status.h"

namespace AnaHw {

bool CDspHostExecution::WriteParams(uint32_t count, const int32_t* src) {
  return parts_.Buffer().CopyIn(count, src);
}

bool CDspHostExecution::ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) {
  return parts_.Buffer().CopyOut(firstWord, count, dst);
}

AnaHw::Status CDspHostExecution::Run(uint32_t id, uint32_t paramCount) {
  return DispatchDspCommandIn(groups_, parts_, id, paramCount);
}

AnaHw::Status CDspHostExecution::RunEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                                 int32_t* results) {
  // The seam carries no sixth argument, so the dispatcher gets 0.
  return DispatchDspCommandExIn(groups_, parts_, id, paramCount, params, resultCount, results, 0);
}

bool CDspHostExecution::PopEvent(uint32_t& word) { return parts_.EventQueue().Pop(word); }

}  // namespace AnaHw
