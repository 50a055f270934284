#pragma once
// The window layouts soft keys may show as pictures: each layout's image
// key ("D11_23\n", a label line in braces names it) and the resource id
// the soft-key window registers for it, and the window's bitmap loader.
//
// Thread: the UI thread (the loader runs when a key is drawn).
#include <span>

#include "gdi/gdi.h"

namespace SkeyMenu {

struct LayoutImage {
  const char* key;
  int bitmap;
};
// Every layout of the measurement windows, in registration order.
std::span<const LayoutImage> LayoutImages();

// The soft-key window's bitmap loader (SkeyWnd::BitmapLoader): a
// monochrome picture of the layout (the windows as framed cells, rows of
// the name split at '_', a repeated digit one wider window) for the two
// layouts the FP Allocate page offers, D11_23 and D12_34; null for any
// other id, whose key then shows its text.
HBITMAP LoadLayoutPicture(int resourceId, SIZE* size);

}  // namespace SkeyMenu
