#include "hw/analog/common/BoardParts.h"

#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"

namespace AnaHw {

bool CBoardAccessPart::Open(IAnapciIF* analogInterface, IAnapciDsp* dsp) {
  opened_ = access_.Open(analogInterface, dsp);
  return opened_;
}

void CBoardAccessPart::Close() {
  access_.Close();
  opened_ = false;
}

std::unique_ptr<IMeasCtrl> CBoardControllerFactory::CreateMeasCtrl() { return nullptr; }
std::unique_ptr<IA1Ctrl> CBoardControllerFactory::CreateA1Ctrl() { return nullptr; }
std::unique_ptr<IA2Ctrl> CBoardControllerFactory::CreateA2Ctrl() { return nullptr; }
std::unique_ptr<IA3CtrlEx> CBoardControllerFactory::CreateA3Ctrl() { return nullptr; }
std::unique_ptr<IA4Ctrl> CBoardControllerFactory::CreateA4Ctrl(int) { return nullptr; }
std::unique_ptr<IA6CtrlEx> CBoardControllerFactory::CreateA6Ctrl() { return nullptr; }

}  // namespace AnaHw
