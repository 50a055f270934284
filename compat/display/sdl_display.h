#pragma once
// The SDL2 window of the display (display.h). Private to the library.
#include <memory>
#include <string>

#include "display/display.h"

namespace torva_display {

// Null with the reason when SDL's video cannot start.
std::unique_ptr<IDisplay> OpenSdlDisplay(const DisplayOptions& options, std::string& error);

}  // namespace torva_display
