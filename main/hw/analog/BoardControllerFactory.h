#pragma once
// The factory of the boards' own controllers (CA1Ctrl, CA2Ctrl, CA3Ctrl,
// CA4Ctrl, CA6Ctrl); its measurement controller is none (the dummy stands
// in). The registry installs a factory in its controllers' set only when
// a board server answers with the board object. A factory makes the
// controllers whose boards are built and answers null for the others,
// whose dummies then stand in (and the controllers' set says so once). A
// factory that adds the measurement controller derives from it and
// overrides CreateMeasCtrl (the program's: CMeasBoardFactory,
// hw/analog/meas/MeasFactory.h).
//
// Thread: the UI thread (the registry's construction and initialisation).
#include <memory>

#include "hw/analog/HwGetters.h"

namespace AnaHw {

class CBoardControllerFactory : public IHwControllerFactory {
 public:
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override;
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override;
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override;
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override;
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override;
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override;
};

}  // namespace AnaHw
