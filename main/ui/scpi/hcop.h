#pragma once
// The HCOPy root (print the screen, abort printing, invert prints, the
// screen image as a block) and the screen-image bodies that the MMEMory
// tree's image leaves call.
//
// Thread: UI thread only, like the tree.
#include <memory>
#include <string_view>

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_HCOPy();

namespace BrellHcop {

// Which capture an image file shows: the screen as it is now (the held
// capture is dropped first), or the held capture (the screen repainted and
// captured now when none is held).
enum class ImageSource { Now, Held };

// The body of MMEMory's image leaves, whose file-name base shows the wait
// cursor. Writes the screen image to the instrument file `name`: extension BMP or
// PNG (any case), written through a temporary file renamed into place, so a
// failure keeps an old file and leaves no partial one. Raises -257 for a
// name outside the home or another extension, 71 when writing fails; the
// calling leaf declares both.
void StoreScreenImage(ScpiItem& leaf, std::string_view name, ImageSource source);

}  // namespace BrellHcop
