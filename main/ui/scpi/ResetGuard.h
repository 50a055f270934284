#pragma once
// The scope *RST, SYSTem:PRESet and a state recall run in: triggers of the
// measurement object suspended (with a reset) and a DC-source bulk update
// open; at its end, also when an exception unwinds it, the update closes
// and the triggers resume.
//
// While a guard is open a setting the hardware refuses does not end the
// pass: the leaf notes it (NoteRefusal) and the pass goes on with the next
// setting, so that a preset or recall is never left half done. The owner
// of the outermost guard reports the refusals once, at the end of its pass
// (RaiseRefusals); guards opened inside it leave that to it.
//
// Thread: UI thread only.
class ScpiItem;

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

  // The hardware refused a setting since this guard opened.
  bool Refused() const;
  // The System error on item (which declares it) when this is the
  // outermost guard and the hardware refused a setting; nothing else.
  void RaiseRefusals(const ScpiItem* item) const;

 private:
  BrellInstr::IMeasurement* meas_;
  bool outermost_;
};

// A setting the hardware refused: noted for the open guards (true), or
// false without one (the caller raises its error at once).
bool NoteRefusal();
// How many refusals the guards have noted in the program so far (a leaf
// compares two counts to learn that its own apply was refused).
int RefusalsNoted();

}  // namespace BrellScpiHost
