#pragma once
// The host execution of the DSP commands behind the host transport's seam
// (AnaHw::IDspHost): the emulation buffer, the command groups and the
// software analog-event queue of the published program context. It holds
// no state of its own (that is the context's, DspGetters.h), so one object
// serves any context it is published in. The registry makes the program's
// and publishes it for its life; a test publishes its own, or gives one
// over its own group rows to a host transport.
//
// Thread: as IDspHost: the thread that runs the command, under the
// transport's command mutex and the analog lock.
#include <span>

#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/common/IDspHost.h"

namespace AnaHw {

class CDspHostExecution final : public IDspHost {
 public:
  // The program's groups (kDspGroups).
  CDspHostExecution() = default;
  // groups: rows of the caller's, outliving the object.
  explicit CDspHostExecution(std::span<const DspGroup> groups) : groups_(groups) {}

  bool WriteParams(uint32_t count, const int32_t* src) override;
  bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  int32_t Run(uint32_t id, uint32_t paramCount) override;
  int32_t RunEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                int32_t* results) override;
  bool PopEvent(uint32_t& word) override;

 private:
  std::span<const DspGroup> groups_ = kDspGroups;
};

}  // namespace AnaHw
