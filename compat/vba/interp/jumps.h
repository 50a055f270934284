#pragma once
// Jumps and handlers (jumps.cpp): what ran around the error a handler
// took, and where a pending jump does not go on in a block.
//
// Thread: the UI thread.
#include <cstddef>

namespace compat_vba {

struct RunningLoop;

// What ran around the error a handler took, for as long as the handler's
// code runs (Interp::RunHandler): the loops and With blocks then running
// and the GoSub routines and handlers nested in the call.
struct HandlerRun {
  const RunningLoop* loops = nullptr;
  size_t withs = 0;
  int nested = 0;
};

// Where a jump does not go on in a block (Interp::JumpHere).
inline constexpr size_t kNowhere = static_cast<size_t>(-1);

}  // namespace compat_vba
