/*
 * Opens and closes the board access, keeping the result of Open for Access to check.
 */
#include "hw/analog/common/BoardParts.h"

namespace AnaHw {

bool CBoardAccessPart::Open(IAnapciIF* analogInterface, IAnapciDsp* dsp) {
  opened_ = access_.Open(analogInterface, dsp);
  return opened_;
}

void CBoardAccessPart::Close() {
  access_.Close();
  opened_ = false;
}

}  // namespace AnaHw
