#pragma once
// The wait cursor while a long command runs (a carrier search, a file
// written or read); the previous cursor comes back on every exit.
//
// Thread: UI thread.
#include "win/win.h"

namespace BrellScpiCommon {

class WaitCursor {
 public:
  WaitCursor() : previous_(SetCursor(LoadCursor(nullptr, IDC_WAIT))) {}
  ~WaitCursor() { SetCursor(previous_); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

 private:
  HCURSOR previous_;
};

}  // namespace BrellScpiCommon
