#pragma once
// Code page 1253 (Greek), the program's narrow text: its bytes as Unicode
// and back (0xC4 is capital Delta, 0xEC the micro sign).
//
// Thread: any (no state).
#include <string>
#include <string_view>

namespace stx {

// The code point of a byte; 0 for the bytes the code page leaves unassigned.
char32_t Cp1253ToUnicode(unsigned char byte);
// The byte of a code point; -1 when the code page has none.
int UnicodeToCp1253(char32_t code);
// Text up to its first NUL; characters the code page lacks become '?', its
// default character.
std::string Cp1253FromUtf16(std::u16string_view text);
// Unassigned bytes become '?'.
std::u16string Utf16FromCp1253(std::string_view text);

}  // namespace stx
