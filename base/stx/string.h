#pragma once
// Small text helpers on std::string shared by the SCPI core, the generators
// and the file code. None keeps state; all are safe on any thread.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace stx {

// printf-style formatting into a new string of whatever length it needs.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* fmt, va_list args);

// Copy of text with fn applied to every character (toupper, tolower, ...).
std::string transform_string(const std::string& text, int (*fn)(int));

// Replaces every occurrence of pattern (not empty) left to right; the search
// resumes after each inserted replacement, so it is never replaced again.
std::string& ReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement);
std::string& EraseAll(std::string& text, const std::string& pattern);

// Appends the maximal runs of characters not in separators; returns how many.
// Leading, trailing and doubled separators give no empty token.
size_t SplitText(std::vector<std::string>& out, const std::string& text, const std::string& separators);

// first = the first n characters of pair, rest = the others.
void SplitBracketPair(const std::string& pair, size_t n, std::string& first, std::string& rest);
// pair split in the middle (half its length, rounded down) around text: "[]" -> "[x]".
std::string EncloseText(const std::string& text, const std::string& pair);
// Single or double quotes around text; inner quotes are not escaped.
std::string QuoteText(const std::string& text, bool single);

std::string IntToText(long value);

// Whether a and b are the same text but for the case of ASCII letters.
// Folded inline: name tables compare thousands of names at start-up.
bool EqualsNoCase(std::string_view a, std::string_view b);

// c with an ASCII lower-case letter made upper-case; any other byte as it is
// (a code-page letter is no ASCII one).
constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Cuts text after its last character not in set (to empty when all are).
std::string& TrimRight(std::string& text, const std::string& set);

// Reflected CRC-32 (polynomial 0xEDB88320) over count bytes taken every
// stride bytes, without pre- or post-inversion: callers start from 0.
uint32_t Crc32Update(const void* data, size_t count, size_t stride, uint32_t crc);

// Joins: first element, then separator + element for the rest; empty range
// gives empty text. The transformed forms pass each element through fn.
template <class It, class Fn>
std::string JoinTransformed(It first, It last, const std::string& separator, Fn fn) {
  std::string out;
  for (It it = first; it != last; ++it) {
    if (it != first) out += separator;
    out += fn(*it);
  }
  return out;
}

template <class It>
std::string JoinText(It first, It last, const std::string& separator) {
  return JoinTransformed(first, last, separator, [](const std::string& s) -> const std::string& { return s; });
}

// fmt turns one double into text (a number formatter bound to its options).
template <class It, class Fn>
std::string JoinValues(It first, It last, const std::string& separator, Fn fmt) {
  return JoinTransformed(first, last, separator, fmt);
}

template <class It>
std::string JoinChars(It first, It last, const std::string& separator) {
  return JoinTransformed(first, last, separator, [](auto c) { return std::string(1, static_cast<char>(c)); });
}

// Joins count strings of items from start (clipped to the deque's end).
std::string JoinDequeRange(const std::deque<std::string>& items, size_t start, size_t count,
                           const std::string& separator);

// Appends the UTF-8 bytes of one code point; a surrogate or a value beyond
// U+10FFFF is written as U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);
// UTF-8 text of a wide string (each wchar_t one code point).
std::string WideToUtf8(std::wstring_view text);
// Wide text of UTF-8 bytes; a byte that starts no valid sequence becomes
// U+FFFD.
std::wstring Utf8ToWide(std::string_view text);

}  // namespace stx
