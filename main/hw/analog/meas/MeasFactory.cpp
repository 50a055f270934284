#include "hw/analog/meas/MeasFactory.h"

#include "hw/analog/a1/CA1Ctrl.h"
#include "hw/analog/a2/CA2Ctrl.h"
#include "hw/analog/a3/CA3Ctrl.h"
#include "hw/analog/a4/CA4Ctrl.h"
#include "hw/analog/a6/CA6Ctrl.h"
#include "hw/analog/meas/CMeasCtrl.h"

namespace AnaHw {

std::unique_ptr<IMeasCtrl> CMeasBoardFactory::CreateMeasCtrl() { return std::make_unique<CMeasCtrl>(); }
std::unique_ptr<IA1Ctrl> CMeasBoardFactory::CreateA1Ctrl() { return boards_.CreateA1Ctrl(); }
std::unique_ptr<IA2Ctrl> CMeasBoardFactory::CreateA2Ctrl() { return boards_.CreateA2Ctrl(); }
std::unique_ptr<IA3CtrlEx> CMeasBoardFactory::CreateA3Ctrl() { return boards_.CreateA3Ctrl(); }
std::unique_ptr<IA4Ctrl> CMeasBoardFactory::CreateA4Ctrl(int channel) { return boards_.CreateA4Ctrl(channel); }
std::unique_ptr<IA6CtrlEx> CMeasBoardFactory::CreateA6Ctrl() { return boards_.CreateA6Ctrl(); }

}  // namespace AnaHw
