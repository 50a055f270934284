/*
 * Brackets a reset or recall and collects hardware refusals. All guards share one RefusalState
 * held by the current program context, so a leaf can note a refusal without knowing the guard.
 */
#include "ui/scpi/ResetGuard.h"

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "base/CommonHost.h"
#include "base/MeasFace.h"
#include "base/ProgramContext.h"

namespace BrellScpiHost {
namespace {

// The guards open in the program, and whether the hardware refused a
// setting since the outermost one opened.
struct RefusalState {
  int open = 0;
  bool refused = false;
  int noted = 0;
};

RefusalState& Refusals() { return BrellContext::Current().Part<RefusalState>(); }

}  // namespace

// outermost_ is fixed before the count is raised; afterwards open would never be 0 here.
CResetGuard::CResetGuard() : meas_(CommonHost().GetMeas()), outermost_(Refusals().open == 0) {
  RefusalState& state = Refusals();
  // An inner guard must not clear the flag, or refusals noted earlier in the outer pass would go
  // unreported.
  if (outermost_) state.refused = false;
  ++state.open;
  if (meas_) meas_->SuspendTriggers(true);
  CommonHost().BeginSourceUpdate();
}

CResetGuard::~CResetGuard() {
  CommonHost().EndSourceUpdate();
  if (meas_) meas_->ResumeTriggers();
  --Refusals().open;
}

bool CResetGuard::Refused() const { return Refusals().refused; }

void CResetGuard::RaiseRefusals(const ScpiItem* item) const {
  if (outermost_ && Refused()) ThrowScpiError(scpi_errors::kSystemError, item);
}

bool NoteRefusal() {
  RefusalState& state = Refusals();
  if (state.open == 0) return false;
  state.refused = true;
  // Never reset, unlike refused, so differences between two readings stay meaningful across
  // guards.
  ++state.noted;
  return true;
}

int RefusalsNoted() { return Refusals().noted; }

}  // namespace BrellScpiHost
