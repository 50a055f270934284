#pragma once
// Device-independent bitmaps as the hard copy keeps them: a 40-byte
// BITMAPINFOHEADER (positive height: rows bottom-up), the colour table
// (blue, green, red, 0 per entry), the pixel rows each padded to a multiple
// of 4 bytes. Together they are a BMP file after its 14-byte file header.
//
// Thread: any; a Dib belongs to whoever holds it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gdi/gdi.h"

namespace torva_gdi {
struct Image;
}

// Colour-table entries: a 40-byte header's colours-used count when it is
// not 0, else 2, 16 or 256 for 1, 4 or 8 bits per pixel and none for more;
// a header of another size is read as the 12-byte core header and counted
// by its bits per pixel alone.
int DibColorCount(const BITMAPINFOHEADER& header);
// Bytes of the colour table: 4 per entry after a 40-byte header, 3 after a
// core header.
int DibColorTableSize(const BITMAPINFOHEADER& header);

namespace BrellHcopy {

struct Dib {
  BITMAPINFOHEADER header{};
  std::vector<RGBQUAD> colors;
  std::vector<uint8_t> pixels;  // header.biSizeImage bytes
};

// Bytes of one stored row: bits per pixel times width, padded to 4 bytes.
size_t DibStride(const BITMAPINFOHEADER& header);

// A 24-bit bitmap of the image (0x00RRGGBB pixels, top row first); an empty
// image gives an empty bitmap (width 0).
Dib DibFromImage(const torva_gdi::Image& image);
// The image a 24-bit or 8-bit bitmap shows; false for any other kind.
bool ImageFromDib(const Dib& dib, torva_gdi::Image& image);

// The complement: every colour-table entry's red, green and blue of a
// bitmap with a colour table, else every pixel byte (padding included).
void InvertDib(Dib& dib);

// The BMP file: file header ("BM", file size, offset of the rows), the
// 40-byte header, the colour table, the rows; all little-endian.
std::string BmpFileOf(const Dib& dib);

// The bitmap of a BMP file's bytes with a 40-byte header and no
// compression; false for anything else or a file too short for its rows.
bool DibFromBmpFile(std::string_view bmp, Dib& dib);

// A GIF file of the bitmap's image: the exact colours when it has at most
// 256, else giflib's quantiser down to 256. False with the reason in error.
bool EncodeGif(const Dib& dib, std::string& gif, std::string& error);

}  // namespace BrellHcopy
