#pragma once
// What the registry takes from the analog board stack: its board access
// (CanaAccess behind the registry's IBoardAccess seam). The factory of the
// boards' controllers is the controllers' set's business
// (hw/analog/BoardControllerFactory.h).
//
// Thread: the UI thread (the registry's construction, initialisation and
// shutdown).
#include "base/RegistryParts.h"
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

}  // namespace AnaHw
