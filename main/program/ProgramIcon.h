#pragma once
// The program's icon: 16 × 16 pixels on the mask colour, the picture the
// macro runtime shows for the host.
//
// Thread: any.
#include "gdi/gdi.h"

namespace BrellProgram {

// What stands for the icon's transparent pixels.
constexpr COLORREF kIconMaskColour = RGB(0, 128, 128);

// A new bitmap of the icon; the caller owns it.
HBITMAP CreateProgramIconBitmap();

}  // namespace BrellProgram
