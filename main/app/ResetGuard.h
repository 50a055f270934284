#pragma once
// The scope of an instrument reset: the trigger system of every instrument
// is held (and aborted) and the two DC source outputs take their new
// values as one bulk update. Leaving the scope, also by an exception,
// closes the update (which checks the outputs' limits once) and then
// releases the triggers.
//
// Thread: the UI thread.
namespace BrellParts {
class IMeasObject;
}

class CResetGuard {
 public:
  // meas null: nothing to hold.
  explicit CResetGuard(BrellParts::IMeasObject* meas);
  ~CResetGuard();
  CResetGuard(const CResetGuard&) = delete;
  CResetGuard& operator=(const CResetGuard&) = delete;

 private:
  BrellParts::IMeasObject* meas_;
};
