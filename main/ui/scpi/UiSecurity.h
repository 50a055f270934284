#pragma once
// The display security mask that SYSTem:SECurity:LEVel sets: bit value 1
// blanks frequency read-outs (values in "Hz" or "Hz/V"), bit value 2 every
// other numeric read-out. NONE is 0, LOW 1, HIGH 3. Displays test a value's
// own mask against it (IsMasked).
//
// Thread: set on the UI thread; read on any.
#include <string_view>

namespace UiUtil {

void SetSecurityLevel(int mask);
int GetSecurityLevel();
// True when a read-out with this mask is blanked now.
bool IsMasked(int itemMask);
// The mask of a read-out by its unit: 1 for "Hz" and "Hz/V", else 2.
int SecurityMaskOfUnit(std::string_view unit);

}  // namespace UiUtil
