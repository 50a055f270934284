#pragma once
// What the registry takes from the analog board stack: its board access
// (CanaAccess behind the registry's IBoardAccess seam) and the factory of
// the hardware controllers, which the registry installs only when a board
// server answers with the board object. The factory makes the controllers whose boards are built
// and answers null for the others, whose dummies then stand in (and the
// controllers' set says so once).
//
// Thread: the UI thread (the registry's construction, initialisation and
// shutdown).
#include <memory>

#include "base/RegistryParts.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/common/CanaAccess.h"

namespace AnaHw {

class CBoardAccessPart final : public BrellParts::IBoardAccess {
 public:
  bool Open(IAnapciIF* analogInterface, IAnapciDsp* dsp) override;
  void Initialize() override { access_.Initialize(); }
  void Close() override;
  // The access once opened; null before and after.
  IanaAccess* Access() override { return opened_ ? &access_ : nullptr; }

 private:
  CanaAccess access_;
  bool opened_ = false;
};

// The boards' own controllers; its measurement controller is none (the
// dummy stands in). A factory that adds one derives from it and overrides
// CreateMeasCtrl.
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
