#pragma once
// The program's hardware controller factory: the boards' own controllers
// (AnaHw::CBoardControllerFactory) and the measurement controller CMeasCtrl.
// The registry installs it only when a board server answers; under the
// simulation switch the controllers' set keeps the dummies.
//
// Thread: the UI thread (the registry's construction and initialisation).
#include <memory>

#include "hw/analog/HwGetters.h"
#include "hw/analog/BoardControllerFactory.h"

namespace AnaHw {

class CMeasBoardFactory final : public CBoardControllerFactory {
 public:
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override;
};

}  // namespace AnaHw
