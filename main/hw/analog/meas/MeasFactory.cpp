/*
 * Creates the measurement controller and passes its ownership to the caller.
 */
#include "hw/analog/meas/MeasFactory.h"

#include "hw/analog/meas/CMeasCtrl.h"

namespace AnaHw {

std::unique_ptr<IMeasCtrl> CMeasBoardFactory::CreateMeasCtrl() { return std::make_unique<CMeasCtrl>(); }

}  // namespace AnaHw
