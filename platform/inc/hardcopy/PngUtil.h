#pragma once
// PNG files of the hard copy's bitmaps, written top row first with no chunk
// beyond IHDR, PLTE (8-bit bitmaps: always 256 entries, those past the
// colour table black), IDAT and IEND.
//
// Thread: any.
#include <filesystem>
#include <string>

namespace BrellHcopy {
struct Dib;
}

// Writes the bitmap to a temporary file beside path and renames it into
// place, so a failure keeps the old file and leaves no partial one. False
// for a width or height of 0, a compressed bitmap, bits per pixel other
// than 8 and 24, or a failed write.
bool WritePngFile(const BrellHcopy::Dib& dib, const std::filesystem::path& path);

namespace BrellHcopy {
// The bytes WritePngFile writes; false where it refuses.
bool EncodeDibPng(const Dib& dib, std::string& png);
}  // namespace BrellHcopy
