#pragma once
// The asynchronous key state behind GetAsyncKeyState: each synthesised
// press is remembered until GetAsyncKeyState reads it, whichever thread
// pressed the key and whichever reads it.
//
// Thread: any thread (atomics, no lock).
#include "win/win.h"

namespace compat_win {

// A synthesised key went down (up: false) or up; a press is kept for the
// next GetAsyncKeyState of that key.
void NoteAsyncKey(BYTE vk, bool up);

}  // namespace compat_win
