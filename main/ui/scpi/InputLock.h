#pragma once
// The input locks of SYSTem:KLOCk: while the keyboard lock is on, every
// keyboard message of the UI thread is discarded; while the mouse lock is
// on, every mouse (and touch-screen) message. Discards answers for a
// message as the keyboard and mouse hooks of the UI thread would; the
// display's input layer is to ask it before handing a message to a window
// (the headless display has no input yet, so nothing asks it today). The
// program context holds the locks (Of).
//
// Thread: the locks are set on the UI thread; Discards may be asked on any.
#include <atomic>

#include "win/win.h"

namespace BrellContext {
struct ProgramContext;
}

class InputLockHooks {
 public:
  // The context's locks, made on first use (both off).
  static InputLockHooks& Of(BrellContext::ProgramContext& context);

  void SetKeyboardLocked(bool locked) { keyboard_ = locked; }
  void SetMouseLocked(bool locked) { mouse_ = locked; }
  bool KeyboardLocked() const { return keyboard_; }
  bool MouseLocked() const { return mouse_; }

  // True for a keyboard message (0x100..0x109) while the keyboard is
  // locked and a mouse message (0x200..0x20E) while the mouse is locked.
  bool Discards(UINT message) const;

 private:
  std::atomic<bool> keyboard_{false};
  std::atomic<bool> mouse_{false};
};
