#pragma once
// IMeasCtrl: the one interface through which the instruments, the SCPI
// leaves, the menus, the self tests and start-up drive the analog
// measurement. The program's controller comes from GetMeasCtrl
// (hw/analog/HwGetters.h): the hardware controller, or CDummyMeasCtrl when
// the instrument runs on its simulation. Every caller works with either.
//
// The 302 operations and their slot order come from meas_ctrl_ops.tsv.
// Conventions shared by all of them:
//  - the result is a status: ANA_S_OK (0) on success; ANA_E_FAIL and
//    ANA_E_NOTIMPL only where an operation says so;
//  - results are written through out-pointers in the order listed; nothing
//    is allocated for the caller except into a std::vector it owns;
//  - a channel argument of 1 selects the second channel, any other value
//    the first;
//  - frequencies in Hz, levels in dB or dBm, delays in s, DC levels in V;
//  - the trace reads write no value that is not finite (9.9e37 stands in
//    for one): the DSP objects take a NaN left in their buffer as a value
//    the read did not deliver.
//
// Threads: the UI thread for everything; the sweep monitor threads also call
// the progress and data-state operations (IsMeasBusy, IsMeasBusyEx,
// GetSpPointsDone, GetDspEventFlags, GetDspStatus, GetFpDone and the point
// counts). The interface holds no lock.
#include <string>
#include <vector>

#include "hw/analog/MeasCtrlTypes.h"
#include "hw/analog/common/ana_status.h"

class IanaAccess;
class IInstrEvent;

class IMeasCtrl {
 public:
  virtual ~IMeasCtrl() = default;  // slot 0

#include "hw/analog/IMeasCtrl_ops.inc"
};

namespace AnaHw {
// Operation names in slot order (slot 1 first), for diagnostics and tests.
inline constexpr const char* kMeasCtrlOperationNames[] = {
#include "hw/analog/IMeasCtrl_names.inc"
};
}  // namespace AnaHw
