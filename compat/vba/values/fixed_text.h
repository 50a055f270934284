#pragma once
// Fixed-length texts ("Dim s As String * 8", a record's "name As String *
// 16", "Dim a(3) As String * 4"): a place that always holds a text of n
// UTF-16 units. What is stored there is padded with blanks or cut at n;
// a new one holds n characters of code 0, as the language fills a
// declared fixed-length text before anything is stored in it.
//
// Thread: the UI thread that runs the macro.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vba/values/value.h"

namespace compat_vba {

// The longest fixed-length text a declaration may give (1 to this).
inline constexpr int32_t kMaxFixedTextLength = 65526;

// A new fixed-length text: n characters of code 0.
Value FixedTextDefault(uint16_t n);
// text padded with blanks or cut to n units (a pair cut in its middle
// leaves U+FFFD, as any lone half does).
Value FixedText(std::string_view text, uint16_t n);
// The least a new fixed-length text of n takes from the budget.
size_t FixedTextBytes(uint16_t n);
// Makes the array's elements fixed-length texts of n, each at its
// default (n 0: the array is left as it is).
void MakeFixedTexts(ArrayData& array, uint16_t n);

}  // namespace compat_vba
