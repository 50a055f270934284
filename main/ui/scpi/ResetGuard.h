#pragma once
// The scope *RST, SYSTem:PRESet and a state recall run in: triggers of the
// measurement object suspended (with a reset) and a DC-source bulk update
// open; at its end, also when an exception unwinds it, the update closes
// and the triggers resume.
//
// Thread: UI thread only.
namespace BrellInstr {
class IMeasurement;
}

namespace BrellScpiHost {

class CResetGuard {
 public:
  CResetGuard();
  ~CResetGuard();
  CResetGuard(const CResetGuard&) = delete;
  CResetGuard& operator=(const CResetGuard&) = delete;

 private:
  BrellInstr::IMeasurement* meas_;
};

}  // namespace BrellScpiHost
