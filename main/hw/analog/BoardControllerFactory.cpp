/*
 * Makes the controllers of the analog boards, each call giving a new object that the caller owns.
 */
#include "hw/analog/BoardControllerFactory.h"

#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a1/CA1Ctrl.h"
#include "hw/analog/a2/CA2Ctrl.h"
#include "hw/analog/a3/CA3Ctrl.h"
#include "hw/analog/a4/CA4Ctrl.h"
#include "hw/analog/a6/CA6Ctrl.h"

namespace AnaHw {

// There is no controller to make here, so callers get null and must check before use.
std::unique_ptr<IMeasCtrl> CBoardControllerFactory::CreateMeasCtrl() { return nullptr; }
std::unique_ptr<IA1Ctrl> CBoardControllerFactory::CreateA1Ctrl() { return std::make_unique<CA1Ctrl>(); }
std::unique_ptr<IA2Ctrl> CBoardControllerFactory::CreateA2Ctrl() { return std::make_unique<CA2Ctrl>(); }
std::unique_ptr<IA3CtrlEx> CBoardControllerFactory::CreateA3Ctrl() { return std::make_unique<CA3Ctrl>(); }
// The only controller made for a given channel; the number is passed on unchecked, so each call
// serves one channel.
std::unique_ptr<IA4Ctrl> CBoardControllerFactory::CreateA4Ctrl(int channel) { return std::make_unique<CA4Ctrl>(channel); }
std::unique_ptr<IA6CtrlEx> CBoardControllerFactory::CreateA6Ctrl() { return std::make_unique<CA6Ctrl>(); }

}  // namespace AnaHw
