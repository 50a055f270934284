#pragma once
// Texts as the language sees them: a macro's strings are UTF-8 here, the
// language counts and places characters in UTF-16 units (one beyond the
// Basic Multilingual Plane counts two). The conversions to units and code
// points, the case of letters (Latin, Greek and Cyrillic; other characters
// have none) and comparison without regard to case. The working copies
// are charged to the value budget like the values themselves; a
// conversion counts its characters on the meter given (work.h).
//
// Thread: any.
#include <cstddef>
#include <string>
#include <string_view>

#include "vba/host/work.h"
#include "vba/values/value_memory.h"

namespace compat_vba {

using VU16 = std::basic_string<char16_t, std::char_traits<char16_t>, ValueAllocator<char16_t>>;
using VU32 = std::basic_string<char32_t, std::char_traits<char32_t>, ValueAllocator<char32_t>>;

// A malformed byte is one U+FFFD.
VU32 CodePoints(std::string_view text, WorkMeter* work = nullptr);
VU16 Units(std::string_view text, WorkMeter* work = nullptr);
// The units' text; half of a surrogate pair alone becomes U+FFFD.
VString TextOfUnits(std::u16string_view units, WorkMeter* work = nullptr);
size_t UnitCount(std::string_view text);

char32_t UpperOf(char32_t c);
char32_t LowerOf(char32_t c);
// The form two letters that differ only in case share.
inline char32_t FoldCase(char32_t c) { return LowerOf(c); }
VString UpperText(std::string_view text, WorkMeter* work = nullptr);
VString LowerText(std::string_view text, WorkMeter* work = nullptr);
// <0, 0 or >0 as a and b compare with case folded.
int CompareFolded(std::string_view a, std::string_view b);
// Whether text holds only ASCII.
bool IsAscii(std::string_view text);

}  // namespace compat_vba
