// The text functions. Positions and lengths count UTF-16 units, as the
// language does; a function that places characters works on the text's
// units, charged to the value budget while it works. Len, Left, Right and
// Mid read the text in place, so that a function of a long text does not
// copy it. Searches read each unit once (search.h) and every long loop
// counts its steps on the run's meter, so that a stop reaches it.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "stx/cp1253.h"
#include "vba/front/lexer.h"
#include "vba/host/work.h"
#include "vba/library/builtins.h"
#include "vba/library/files.h"
#include "vba/library/format.h"
#include "vba/library/search.h"
#include "vba/library/text.h"
#include "vba/values/value_memory.h"

namespace compat_vba {
namespace {

size_t UnitsOf(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

size_t Utf8Bytes(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The end of the run of ASCII bytes (one unit each) from at, at most
// `most` long; eight bytes at a time where it can.
size_t AsciiRunEnd(std::string_view text, size_t at, size_t most) {
  const size_t last = at + std::min(most, text.size() - at);
  size_t end = at;
  for (uint64_t word = 0; end + 8 <= last; end += 8) {
    std::memcpy(&word, text.data() + end, 8);
    if (word & 0x8080808080808080u) break;
  }
  while (end < last && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end;
}

// Walks the text's first `to` units: runs of ASCII bytes whole (run(unit,
// bytes)), other characters one by one (point(unit, cp)), unit being
// where each starts.
template <class Run, class Point>
void WalkUnits(std::string_view text, size_t to, Run run, Point point) {
  size_t unit = 0;
  for (size_t at = 0; at < text.size() && unit < to;) {
    if (const size_t end = AsciiRunEnd(text, at, to - unit); end > at) {
      run(unit, text.substr(at, end - at));
      unit += end - at;
      at = end;
      continue;
    }
    const char32_t cp = compat_com::DecodeUtf8(text, at);
    point(unit, cp);
    unit += UnitsOf(cp);
  }
  // A step a byte read, on the running macro's meter: Len of a long text in
  // a loop is work that a stop must reach.
  if (WorkMeter* meter = ThreadValueMemory().Meter()) meter->Add(std::min(text.size(), to));
}

// The units [from, from + length) of the text (length past the end: to
// the end); half of a pair at either end becomes U+FFFD. Only the text up
// to the part's end is read, twice: for the part's length, then into one
// block.
VString PartOf(std::string_view text, size_t from, size_t length) {
  const size_t to =
      length > std::numeric_limits<size_t>::max() - from ? std::numeric_limits<size_t>::max() : from + length;
  const auto walk = [&](auto&& append, auto&& put) {
    WalkUnits(
        text, to,
        [&](size_t unit, std::string_view run) {
          if (unit + run.size() > from) append(run.substr(from > unit ? from - unit : 0, to - std::max(unit, from)));
        },
        [&](size_t unit, char32_t cp) {
          if (unit + UnitsOf(cp) > from) put(unit >= from && unit + UnitsOf(cp) <= to ? cp : U'\uFFFD');
        });
  };
  size_t bytes = 0;
  walk([&](std::string_view part) { bytes += part.size(); }, [&](char32_t cp) { bytes += Utf8Bytes(cp); });
  VString out;
  out.reserve(bytes);
  walk([&](std::string_view part) { out.append(part); }, [&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

// A count argument: Invalid procedure call when negative.
size_t CountArg(const Args& a, size_t k) {
  const int32_t n = ToLong(a[k]);
  if (n < 0) Raise(VbaError::kInvalidCall);
  return static_cast<size_t>(n);
}

// A start position (from 1): Invalid procedure call below 1.
size_t StartArg(const Args& a, size_t k) {
  const int32_t n = ToLong(a[k]);
  if (n < 1) Raise(VbaError::kInvalidCall);
  return static_cast<size_t>(n);
}

// The units with letters folded when the comparison ignores case (a
// sought text; the searched one is folded as it is read).
VU16 UnitsFor(std::string_view text, bool fold, WorkMeter& work) {
  VU16 units = Units(text, &work);
  if (fold)
    for (char16_t& u : units) u = static_cast<char16_t>(FoldCase(u));
  return units;
}

constexpr size_t kNone = Searcher<char16_t>::npos;

// A character code in the program's code page (1253): its character.
char32_t CharOfCode(int32_t code) {
  return code < 0x80 ? static_cast<char32_t>(code) : stx::Cp1253ToUnicode(static_cast<unsigned char>(code));
}

Value TextArray(VVector<VString>&& parts) {
  Value out;
  out.type = VType::Array;
  out.arr = MakeArray(DeclType::String, nullptr, {{0, static_cast<int32_t>(parts.size())}});
  for (size_t k = 0; k < parts.size(); ++k) out.arr->items[k] = Value::Str(std::move(parts[k]));
  return out;
}

// A one-dimensional array of values that may have a text (records have
// none).
const ArrayData& OneDimension(const Value& v) {
  if (v.type != VType::Array || !v.arr || HoldsRecords(*v.arr)) Raise(VbaError::kTypeMismatch);
  if (v.arr->bounds.size() != 1) Raise(VbaError::kInvalidCall);
  return *v.arr;
}

Value Trimmed(const Args& a, bool left, bool right) {
  VString scratch;
  std::string_view text = TextOf(a[0], scratch);
  if (left) text.remove_prefix(std::min(text.size(), text.find_first_not_of(' ')));
  if (right) text.remove_suffix(text.size() - (text.find_last_not_of(' ') + 1));
  return Value::Str(text);
}

// Hex and Oct: a whole number of at most 16 bits (Byte, Integer, Boolean,
// Empty) as its 16 bits, anything else rounded to a Long's 32.
Value InRadix(const Args& a, int radix) {
  const Value& v = a[0];
  const bool shortKind =
      v.type == VType::Byte || v.type == VType::Integer || v.type == VType::Boolean || v.type == VType::Empty;
  const int32_t n = ToLong(v);
  const uint32_t bits = shortKind ? static_cast<uint16_t>(n) : static_cast<uint32_t>(n);
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, radix == 16 ? "%X" : "%o", bits);
  return Value::Str(buffer);
}

// The first character of the value's text (Invalid procedure call: an
// empty text).
char32_t FirstChar(const Value& v) {
  VString scratch;
  const std::string_view text = TextOf(v, scratch);
  if (text.empty()) Raise(VbaError::kInvalidCall);
  size_t at = 0;
  return compat_com::DecodeUtf8(text, at);
}

}  // namespace

Value Asc(Interp&, Args& a) {
  const char32_t cp = FirstChar(a[0]);
  if (cp < 0x80) return Value::Int(static_cast<int32_t>(cp));
  const int code = stx::UnicodeToCp1253(cp);
  return Value::Int(code < 0 ? '?' : code);
}

// AscW(text): the first UTF-16 unit (of a pair, the first half).
Value AscW(Interp&, Args& a) {
  const char32_t cp = FirstChar(a[0]);
  const char32_t unit = cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp;
  return Value::Int(static_cast<int16_t>(unit));
}

Value Chr(Interp&, Args& a) {
  const int32_t code = ToLong(a[0]);
  if (code < 0 || code > 255) Raise(VbaError::kInvalidCall);
  VString out;
  AppendUtf8(out, CharOfCode(code));
  return Value::Str(std::move(out));
}

Value ChrW(Interp&, Args& a) {
  const int32_t code = ToLong(a[0]);
  if (code < -32768 || code > 65535) Raise(VbaError::kInvalidCall);
  const char32_t unit = static_cast<char16_t>(code);
  VString out;
  AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? U'\uFFFD' : unit);
  return Value::Str(std::move(out));
}

// InStr([start,] text, sought[, compare]): where sought first begins at
// or after start (from 1), 0 when it does not.
Value InStr(Interp& in, Args& a) {
  const bool hasStart = a.size() >= 3;
  const size_t start = hasStart ? StartArg(a, 0) : 1;
  const size_t at = hasStart ? 1 : 0;
  const bool fold = hasStart ? a.TextCompareAt(3) : a.TextCompare();
  VString s1, s2;
  const VU16 text = Units(TextOf(a[at], s1), &in.work);
  const VU16 sought = UnitsFor(TextOf(a[at + 1], s2), fold, in.work);
  if (text.empty() || start > text.size()) return Value::Long(0);
  if (sought.empty()) return Value::Long(static_cast<int64_t>(start));
  if (sought.size() > text.size() - (start - 1)) return Value::Long(0);
  const size_t found = Searcher<char16_t>(sought, fold).Find(text, start - 1, in.work);
  return Value::Long(found == kNone ? 0 : static_cast<int64_t>(found + 1));
}

// InStrRev(text, sought[, start[, compare]]): where the last sought that
// ends at or before start begins; start -1 is the text's end.
Value InStrRev(Interp& in, Args& a) {
  const int32_t given = a.Has(2) ? ToLong(a[2]) : -1;
  if (given == 0 || given < -1) Raise(VbaError::kInvalidCall);
  const bool fold = a.TextCompareAt(3);
  VString s1, s2;
  const VU16 text = Units(TextOf(a[0], s1), &in.work);
  const VU16 sought = UnitsFor(TextOf(a[1], s2), fold, in.work);
  if (text.empty()) return Value::Long(0);
  const size_t start = given == -1 ? text.size() : static_cast<size_t>(given);
  if (start > text.size()) return Value::Long(0);
  if (sought.empty()) return Value::Long(static_cast<int64_t>(start));
  if (sought.size() > start) return Value::Long(0);
  const size_t found = Searcher<char16_t>(sought, fold, true).FindLast(text, start, in.work);
  return Value::Long(found == kNone ? 0 : static_cast<int64_t>(found + 1));
}

Value LCase(Interp& in, Args& a) {
  VString scratch;
  return Value::Str(LowerText(TextOf(a[0], scratch), &in.work));
}

Value UCase(Interp& in, Args& a) {
  VString scratch;
  return Value::Str(UpperText(TextOf(a[0], scratch), &in.work));
}

Value Left(Interp&, Args& a) {
  const size_t count = CountArg(a, 1);
  VString scratch;
  return Value::Str(PartOf(TextOf(a[0], scratch), 0, count));
}

Value Right(Interp&, Args& a) {
  const size_t count = CountArg(a, 1);
  VString scratch;
  const std::string_view text = TextOf(a[0], scratch);
  const size_t total = UnitCount(text);
  return Value::Str(PartOf(text, count >= total ? 0 : total - count, count));
}

// Mid(text, start[, length]): start counts from 1.
Value Mid(Interp&, Args& a) {
  VString scratch;
  const std::string_view text = TextOf(a[0], scratch);
  const size_t from = StartArg(a, 1) - 1;
  const size_t length = a.Has(2) ? CountArg(a, 2) : std::numeric_limits<size_t>::max();
  return Value::Str(PartOf(text, from, length));
}

Value Len(Interp&, Args& a) {
  if (a[0].type == VType::Record) return Value::Long(static_cast<int64_t>(RecordLength(a[0])));
  VString scratch;
  int64_t units = 0;
  WalkUnits(
      TextOf(a[0], scratch), std::numeric_limits<size_t>::max(),
      [&](size_t, std::string_view run) { units += static_cast<int64_t>(run.size()); },
      [&](size_t, char32_t cp) { units += static_cast<int64_t>(UnitsOf(cp)); });
  return Value::Long(units);
}

// The bytes a text takes in the language's memory, two a character (a
// record: the bytes of its records, as Len gives them).
Value LenB(Interp& in, Args& a) {
  const Value chars = Len(in, a);
  return a[0].type == VType::Record || chars.type != VType::Long ? chars : Value::Long(int64_t{2} * chars.i);
}

Value LTrim(Interp&, Args& a) { return Trimmed(a, true, false); }
Value RTrim(Interp&, Args& a) { return Trimmed(a, false, true); }
Value Trim(Interp&, Args& a) { return Trimmed(a, true, true); }

Value Space(Interp&, Args& a) {
  const size_t count = CountArg(a, 0);
  return Value::Str(VString(count, ' '));
}

// String(count, character): the character a text's first, or a code in
// the program's code page (above 255 taken modulo 256).
Value StringOf(Interp& in, Args& a) {
  const size_t count = CountArg(a, 0);
  char32_t cp = 0;
  if (a[1].type == VType::String) {
    if (a[1].Text().empty()) Raise(VbaError::kInvalidCall);
    size_t at = 0;
    cp = compat_com::DecodeUtf8(a[1].Text(), at);
  } else {
    const int32_t code = ToLong(a[1]);
    if (code < 0) Raise(VbaError::kInvalidCall);
    cp = CharOfCode(code % 256);
  }
  VString one;
  AppendUtf8(one, cp);
  if (one.size() == 1) return Value::Str(VString(count, one[0]));
  VString out;
  out.reserve(count * one.size());
  for (size_t k = 0; k < count; ++k, in.work.Add(1)) out += one;
  return Value::Str(std::move(out));
}

// Replace(text, sought, by[, start[, count[, compare]]]): the text from
// start on, with up to count (-1: every) sought replaced, left to right.
Value Replace(Interp& in, Args& a) {
  const size_t start = a.Has(3) ? StartArg(a, 3) : 1;
  const int32_t count = a.Has(4) ? ToLong(a[4]) : -1;
  if (count < -1) Raise(VbaError::kInvalidCall);
  const bool fold = a.TextCompareAt(5);
  VString s0, s1, s2;
  const VU16 text = Units(TextOf(a[0], s0), &in.work);
  if (start > text.size()) return Value::Str("");
  const VU16 sought = UnitsFor(TextOf(a[1], s1), fold, in.work);
  const VU16 by = Units(TextOf(a[2], s2), &in.work);
  const std::u16string_view rest = std::u16string_view(text).substr(start - 1);
  if (sought.empty() || count == 0) return Value::Str(TextOfUnits(rest, &in.work));
  const Searcher<char16_t> searcher(sought, fold);
  VU16 out;
  size_t from = 0;
  for (int32_t done = 0; count == -1 || done < count; ++done) {
    const size_t found = searcher.Find(rest, from, in.work);
    if (found == kNone) break;
    out.append(rest.substr(from, found - from));
    out.append(by);
    in.work.Add(by.size());
    from = found + sought.size();
  }
  out.append(rest.substr(from));
  return Value::Str(TextOfUnits(out, &in.work));
}

// Split(text[, delimiter[, limit[, compare]]]): a String array from 0;
// an empty text gives no elements, an empty delimiter the whole text.
Value Split(Interp& in, Args& a) {
  const int32_t limit = a.Has(2) ? ToLong(a[2]) : -1;
  if (limit < -1) Raise(VbaError::kInvalidCall);
  const bool fold = a.TextCompareAt(3);
  VString s0, s1;
  const std::string_view original = TextOf(a[0], s0);
  const std::string_view delimiter = a.Has(1) ? TextOf(a[1], s1) : " ";
  VVector<VString> parts;
  if (original.empty() || limit == 0) return TextArray(std::move(parts));
  if (delimiter.empty() || limit == 1) {
    parts.push_back(VString(original));
    return TextArray(std::move(parts));
  }
  const VU16 text = Units(original, &in.work);
  const VU16 sought = UnitsFor(delimiter, fold, in.work);
  const Searcher<char16_t> searcher(sought, fold);
  size_t from = 0;
  for (;;) {
    if (limit != -1 && static_cast<int32_t>(parts.size()) == limit - 1) break;
    const size_t found = searcher.Find(text, from, in.work);
    if (found == kNone) break;
    parts.push_back(TextOfUnits(std::u16string_view(text).substr(from, found - from), &in.work));
    from = found + sought.size();
  }
  parts.push_back(TextOfUnits(std::u16string_view(text).substr(from), &in.work));
  return TextArray(std::move(parts));
}

// Join(array[, delimiter]): the elements' texts of a one-dimensional
// array, the delimiter (default a blank) between them.
Value Join(Interp& in, Args& a) {
  const ArrayData& array = OneDimension(a[0]);
  VString s1;
  const std::string_view delimiter = a.Has(1) ? TextOf(a[1], s1) : " ";
  size_t bytes = 0;
  for (const Value& item : array.items) {
    VString scratch;
    bytes += TextOf(item, scratch).size() + delimiter.size();
    in.work.Add(1);
  }
  VString out;
  out.reserve(bytes);
  for (size_t k = 0; k < array.items.size(); ++k) {
    if (k > 0) out.append(delimiter);
    VString scratch;
    const std::string_view item = TextOf(array.items[k], scratch);
    out.append(item);
    in.work.Add(1 + (item.size() + delimiter.size()) / 16);
  }
  return Value::Str(std::move(out));
}

Value StrComp(Interp&, Args& a) {
  const bool fold = a.TextCompareAt(2);
  VString s0, s1;
  const std::string_view x = TextOf(a[0], s0), y = TextOf(a[1], s1);
  const int c = fold ? CompareFolded(x, y) : x.compare(y);
  return Value::Int(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// The characters in reverse order (a pair beyond the Basic Multilingual
// Plane stays one character).
Value StrReverse(Interp& in, Args& a) {
  VString scratch;
  const std::string_view text = TextOf(a[0], scratch);
  const VU32 points = CodePoints(text, &in.work);
  VString out;
  out.reserve(text.size());
  for (auto it = points.rbegin(); it != points.rend(); ++it, in.work.Add(1)) AppendUtf8(out, *it);
  return Value::Str(std::move(out));
}

// Format(value[, format[, firstdayofweek[, firstweekofyear]]]).
Value Format(Interp& in, Args& a) {
  VString scratch;
  const std::string_view format = a.Has(1) ? TextOf(a[1], scratch) : "";
  FormatOptions options;
  options.firstDay = FirstDayArg(a, 2);
  options.firstWeek = FirstWeekArg(a, 3);
  options.work = &in.work;
  return Value::Str(FormatValue(a[0], format, options));
}

// Str(number): its text with a blank before it unless it is negative.
Value Str(Interp&, Args& a) {
  const Value& v = a[0];
  if (v.type == VType::String) return Value::Str(PrintText(Value::Dbl(ToDouble(v))));
  return Value::Str(PrintText(v));
}

// Val(text): the number the text begins with, blanks, tabs and line feeds
// anywhere ignored; 0 when it begins with none.
Value Val(Interp&, Args& a) {
  VString scratch;
  const std::string_view raw = TextOf(a[0], scratch);
  VString text;
  for (const char c : raw)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') text += c;
  if (text.size() > 2 && text[0] == '&' && ((text[1] | 0x20) == 'h' || (text[1] | 0x20) == 'o')) {
    const int radix = (text[1] | 0x20) == 'h' ? 16 : 8;
    size_t end = 2;
    while (end < text.size() && (radix == 16 ? std::isxdigit(static_cast<unsigned char>(text[end])) != 0
                                             : text[end] >= '0' && text[end] <= '7'))
      ++end;
    double v = 0;
    if (end > 2 && ParseNumber(std::string_view(text).substr(0, end), v)) return Value::Dbl(v);
    return Value::Dbl(0);
  }
  size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
  const size_t digitsFrom = k;
  while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
  if (k < text.size() && text[k] == '.') {
    ++k;
    while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
  }
  const bool anyDigit = std::any_of(text.begin() + static_cast<std::ptrdiff_t>(digitsFrom),
                                    text.begin() + static_cast<std::ptrdiff_t>(k),
                                    [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
  if (!anyDigit) return Value::Dbl(0);
  if (k < text.size() && std::string_view("eEdD").find(text[k]) != std::string_view::npos) {
    size_t e = k + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    if (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) {
      while (e < text.size() && std::isdigit(static_cast<unsigned char>(text[e]))) ++e;
      k = e;
    }
  }
  double v = 0;
  if (!ParseNumber(std::string_view(text).substr(0, k), v)) return Value::Dbl(0);
  return Value::Dbl(v);
}

Value Hex(Interp&, Args& a) { return InRadix(a, 16); }
Value Oct(Interp&, Args& a) { return InRadix(a, 8); }

// Filter(array, match[, include[, compare]]): the elements that hold match
// (or, include False, that do not), as a String array from 0.
Value Filter(Interp& in, Args& a) {
  const ArrayData& array = OneDimension(a[0]);
  const bool include = a.Has(2) ? ToBool(a[2]) : true;
  const bool fold = a.TextCompareAt(3);
  VString s1;
  const VU16 sought = UnitsFor(TextOf(a[1], s1), fold, in.work);
  const Searcher<char16_t> searcher(sought, fold);
  VVector<VString> kept;
  for (const Value& item : array.items) {
    VString scratch;
    const std::string_view text = TextOf(item, scratch);
    const bool holds = searcher.Find(Units(text, &in.work), 0, in.work) != kNone;
    if (holds == include) kept.push_back(VString(text));
    in.work.Add(1);
  }
  return TextArray(std::move(kept));
}

}  // namespace compat_vba
