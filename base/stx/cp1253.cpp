// Code page 1253 (Greek): the program's narrow text bytes.
#include "stx/cp1253.h"

#include <array>

namespace stx {
namespace {

// Bytes 0x80 .. 0xBF; 0 marks a byte the code page leaves unassigned.
constexpr std::array<char16_t, 64> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0,      0x2030, 0,      0x2039, 0,      0,      0,      0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0,      0x203A, 0,      0,      0,      0,       // 98
    0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0,      0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,  // A8
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F,  // B8
};

}  // namespace

char32_t Cp1253ToUnicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte < 0xC0) return kHigh[byte - 0x80];
  // 0xC0 .. 0xFE follow the Greek block from U+0390, with 0xD2 and 0xFF unassigned.
  if (byte == 0xD2 || byte == 0xFF) return 0;
  return U'\u0390' + (byte - 0xC0);
}

int UnicodeToCp1253(char32_t code) {
  if (code < 0x80) return static_cast<int>(code);
  for (int byte = 0x80; byte <= 0xFF; ++byte)
    if (Cp1253ToUnicode(static_cast<unsigned char>(byte)) == code) return byte;
  return -1;
}

std::string Cp1253FromUtf16(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c == 0) break;
    const int byte = UnicodeToCp1253(c);
    out += static_cast<char>(byte < 0 ? '?' : byte);
  }
  return out;
}

std::u16string Utf16FromCp1253(std::string_view text) {
  std::u16string out;
  for (char c : text) {
    const char32_t code = Cp1253ToUnicode(static_cast<unsigned char>(c));
    out += code ? static_cast<char16_t>(code) : u'?';
  }
  return out;
}

}  // namespace stx
