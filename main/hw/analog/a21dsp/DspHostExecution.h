#pragma once
// The host execution of the DSP commands behind the host transport's seam
// (AnaHw::IDspHost): it owns the host execution's parts (DspHostParts.h:
// the emulation buffer, the software analog-event queue and the handlers)
// and runs each command through the command groups. The registry makes
// the program's and publishes it for its life; a test publishes its own,
// or gives one over its own group rows to a host transport.
//
// Thread: as IDspHost: the thread that runs the command, under the
// transport's command mutex and the analog lock.
#include <span>

#include "hw/analog/a21dsp/DspDispatch.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/common/IDspHost.h"
#include "hw/analog/common/ana_status.h"

namespace AnaHw {

class CDspHostExecution final : public IDspHost {
 public:
  // The program's groups (kDspGroups).
  CDspHostExecution() = default;
  // groups: rows of the caller's, outliving the object.
  explicit CDspHostExecution(std::span<const DspGroup> groups) : groups_(groups) {}
  CDspHostExecution(const CDspHostExecution&) = delete;
  CDspHostExecution& operator=(const CDspHostExecution&) = delete;

  bool WriteParams(uint32_t count, const int32_t* src) override;
  bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  AnaHw::Status Run(uint32_t id, uint32_t paramCount) override;
  AnaHw::Status RunEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                int32_t* results) override;
  bool PopEvent(uint32_t& word) override;

  DspHostParts& Parts() { return parts_; }

 private:
  std::span<const DspGroup> groups_ = kDspGroups;
  DspHostParts parts_;
};

}  // namespace AnaHw
