#include "ui/scpi/ResetGuard.h"

#include "base/CommonHost.h"
#include "base/MeasFace.h"

namespace BrellScpiHost {

CResetGuard::CResetGuard() : meas_(CommonHost().GetMeas()) {
  if (meas_) meas_->SuspendTriggers(true);
  CommonHost().BeginSourceUpdate();
}

CResetGuard::~CResetGuard() {
  CommonHost().EndSourceUpdate();
  if (meas_) meas_->ResumeTriggers();
}

}  // namespace BrellScpiHost
