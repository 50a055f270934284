/*
 * Converts between UTF-8, code points and UTF-16 units, and maps case by fixed code ranges. UTF-8
 * input is decoded one character at a time by DecodeUtf8, which moves the position on itself, and
 * results are written back with AppendUtf8. The case maps work on single code points, so one
 * letter never becomes two; UpperText, LowerText and CompareFolded are loops over them.
 */
#include "vba/library/text.h"

#include <cstring>

#include "com/oleauto.h"
#include "vba/values/value.h"

namespace compat_vba {
namespace {

// Letters of Latin Extended-A come in pairs, capital first from 0x100 and
// 0x14A, small first from 0x139 and 0x179.
bool CapitalFirst(char32_t c) { return (c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177); }
bool SmallFirst(char32_t c) { return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E); }

}  // namespace

char32_t UpperOf(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  // 0xF7 is the division sign, which sits among the letters but has no case; LowerOf leaves out
  // the multiplication sign 0xD7 likewise.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (CapitalFirst(c)) return c & ~char32_t{1};
  // In these ranges the odd code is the capital: 0x13A gives 0x139, and 0x139 stays.
  if (SmallFirst(c)) return (c & 1) ? c : c - 1;
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  // Two small sigmas share this capital, so LowerOf turns 0x3A3 into 0x3C3 and not back into
  // 0x3C2.
  if (c == 0x3C2) return 0x3A3;
  if (c == 0x3AC) return 0x386;
  // Accented Greek letters lie at other distances than the plain ones: 0x3AD gives 0x388.
  if (c >= 0x3AD && c <= 0x3AF) return c - 37;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 63;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// FoldCase is this map, so a change here also changes what CompareFolded and a folding Searcher
// take as equal.
char32_t LowerOf(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  if (CapitalFirst(c)) return c | 1;
  if (SmallFirst(c)) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// A block at a time without a test per byte, so that the compiler reads
// many bytes per step: the Mid statement asks this of the text before
// what it replaces, each time.
bool IsAscii(std::string_view text) {
  constexpr size_t kBlock = 64;
  size_t k = 0;
  for (; k + kBlock <= text.size(); k += kBlock) {
    // The bytes are joined with OR, so the top bit ends up set when at least one byte of the block
    // has it.
    unsigned char any = 0;
    for (size_t j = 0; j < kBlock; ++j) any |= static_cast<unsigned char>(text[k + j]);
    if (any >= 0x80) return false;
  }
  for (; k < text.size(); ++k)
    if (static_cast<unsigned char>(text[k]) >= 0x80) return false;
  return true;
}

VU32 CodePoints(std::string_view text, WorkMeter* work) {
  MeterOr meter(work);
  VU32 out;
  // No character takes less than one byte, so the byte count is room enough.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); meter->Add(1)) out += compat_com::DecodeUtf8(text, at);
  return out;
}

VU16 Units(std::string_view text, WorkMeter* work) {
  MeterOr meter(work);
  VU16 out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); meter->Add(1)) {
    char32_t cp = compat_com::DecodeUtf8(text, at);
    // A character beyond 0xFFFF becomes a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
    // gives 0xD83D and then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      cp = 0xDC00 + (cp & 0x3FF);
    }
    out += static_cast<char16_t>(cp);
  }
  return out;
}

size_t UnitCount(std::string_view text) {
  size_t units = 0;
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      ++units;
      continue;
    }
    units += compat_com::DecodeUtf8(text, at) >= 0x10000 ? 2 : 1;
  }
  return units;
}

VString TextOfUnits(std::u16string_view units, WorkMeter* work) {
  MeterOr meter(work);
  // Runs twice over the units, first to measure and then to write, so both passes must see the
  // same characters; the meter counts both.
  const auto scan = [&](auto&& take) {
    for (size_t i = 0; i < units.size(); ++i, meter->Add(1)) {
      char32_t cp = units[i];
      // The low half is consumed here by ++i, so a pair is taken as one character.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
      else if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD;
      take(cp);
    }
  };
  size_t bytes = 0;
  scan([&](char32_t cp) { bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; });
  VString out;
  out.reserve(bytes);
  scan([&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

namespace {

template <char32_t (*Map)(char32_t)>
VString Mapped(std::string_view text, WorkMeter* work) {
  MeterOr meter(work);
  VString out;
  // Mapped letters keep their UTF-8 length, but a malformed byte grows into the three bytes of
  // U+FFFD, so out can still outgrow this.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); meter->Add(1)) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      out += static_cast<char>(Map(c));
      ++at;
      continue;
    }
    AppendUtf8(out, Map(compat_com::DecodeUtf8(text, at)));
  }
  return out;
}

}  // namespace

VString UpperText(std::string_view text, WorkMeter* work) { return Mapped<&UpperOf>(text, work); }
VString LowerText(std::string_view text, WorkMeter* work) { return Mapped<&LowerOf>(text, work); }

// The first differing character decides, by its folded code point. When one text runs out first it
// is the lesser: "ab" against "ABC" gives -1.
int CompareFolded(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = FoldCase(compat_com::DecodeUtf8(a, i));
    const char32_t y = FoldCase(compat_com::DecodeUtf8(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace compat_vba
