// Parameter converters: numbers with units, multipliers and special names,
// booleans, character data, strings and blocks.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "kpx/convert.h"
#include "kpx/driver.h"
#include "kpx/math64.h"
#include "kpx/parser.h"
#include "kpx/portdriver.h"
#include "kpx/scratch.h"
#include "kpx/scum.h"

namespace {

// ---- Numbers ------------------------------------------------------------------

// The value of a numeric token in the parameter's base unit: exact digits
// times ten to (their exponent + extra), or a double after a conversion
// through the unit manager.
struct Number {
  Kpx_Decimal digits{};
  int extraExponent = 0;
  bool isDouble = false;
  double value = 0;
  int16_t unitIndex = -1;
};

struct Multiplier {
  std::string_view prefix;
  int exponent;
};
constexpr std::array<Multiplier, 12> kMultipliers = {{{"EX", 18},
                                                      {"PE", 15},
                                                      {"T", 12},
                                                      {"G", 9},
                                                      {"MA", 6},
                                                      {"K", 3},
                                                      {"M", -3},
                                                      {"U", -6},
                                                      {"N", -9},
                                                      {"P", -12},
                                                      {"F", -15},
                                                      {"A", -18}}};

bool IsHeader(const Scpi_UnitEntry& e) {
  return e.exponent == scpi_unitDefaultText || e.exponent == scpi_unitDefaultFirst;
}

// A unit matched in a unit list, with the exponent it adds.
struct UnitMatch {
  const Scpi_UnitEntry* entry = nullptr;
  int exponent = 0;
  int16_t index = -1;
};

UnitMatch MatchUnit(const Scpi_UnitEntry* entries, std::string_view suffix) {
  for (int16_t i = 0; entries[i].text; ++i)
    if (suffix == entries[i].text)
      return {&entries[i], entries[i].exponent == scpi_unitAnyMultiplier ? 0 : entries[i].exponent, i};
  for (int16_t i = 0; entries[i].text; ++i) {
    const std::string_view unit = entries[i].text;
    if (entries[i].exponent != scpi_unitAnyMultiplier || suffix.size() <= unit.size() ||
        suffix.size() > unit.size() + 2 || !suffix.ends_with(unit))
      continue;
    const std::string_view prefix = suffix.substr(0, suffix.size() - unit.size());
    for (const Multiplier& m : kMultipliers)
      if (prefix == m.prefix) return {&entries[i], m.exponent, i};
  }
  return {};
}

UnitMatch DefaultUnit(const Scpi_UnitEntry* header, const Scpi_UnitEntry* entries) {
  if (!header || !entries[0].text) return {};
  if (header->exponent == scpi_unitDefaultFirst) return {&entries[0], 0, 0};
  if (!header->text) return {};
  for (int16_t i = 0; entries[i].text; ++i)
    if (std::string_view(entries[i].text) == header->text) return {&entries[i], 0, i};
  return {};
}

// Applies the parameter's unit list to the number: the unit written (or the
// default unit) and its multiplier.
Kpx_Happening ApplyUnit(Scpi_ConvertContext& ctx, std::string_view suffix, Number& n) {
  const Scpi_UnitEntry* list = ctx.param.units;
  if (!list) return suffix.empty() ? 0 : hap_suffixNotAllowed;
  const Scpi_UnitEntry* header = IsHeader(list[0]) ? &list[0] : nullptr;
  const Scpi_UnitEntry* entries = header ? list + 1 : list;
  const UnitMatch match = suffix.empty() ? DefaultUnit(header, entries) : MatchUnit(entries, suffix);
  if (!match.entry) return suffix.empty() ? 0 : hap_invalidSuffix;
  n.unitIndex = match.index;
  n.extraExponent += match.exponent;
  if (!match.entry->unit) return 0;  // the base unit
  Scum_UnitManager* scum = ctx.parser.UnitManager();
  if (!scum || !header || !header->unit) return hap_noConversion;
  Kpx_Decimal scaled = n.digits;
  const int exponent = scaled.exponent + n.extraExponent;
  if (!Kpx_DecimalIsZero(scaled) && (exponent < -32768 || exponent > 32767)) return hap_dataOutOfRange;
  scaled.exponent = static_cast<int16_t>(Kpx_DecimalIsZero(scaled) ? 0 : exponent);
  n.extraExponent = 0;
  n.isDouble = true;
  return scum->Convert(&n.value, &scaled, kpx_float64, header->unit, kpx_decimal, match.entry->unit);
}

// Non-decimal digits as a number: exact when they fit 64 bits.
Number NondecimalNumber(const Scpi_Token& t) {
  uint64_t exact = 0;
  double approx = 0;
  bool fits = true;
  for (uint32_t i = 0; i < t.length; ++i) {
    const char c = t.text[i];
    const unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10);
    if (exact > (std::numeric_limits<uint64_t>::max() - d) / t.radix) fits = false;
    exact = exact * t.radix + d;
    approx = approx * t.radix + d;
  }
  Number n;
  if (fits) {
    n.digits = Kpx_UInt64ToDecimal(exact, false);
  } else if (std::isfinite(approx)) {
    n.digits = Kpx_Float64ToDecimal(approx);
  } else {
    n.digits.digits[0] = 1;  // beyond every type: 10^32767
    n.digits.exponent = 32767;
  }
  return n;
}

Kpx_Happening ReadNumber(Scpi_ConvertContext& ctx, const Scpi_Token& t, Number& n) {
  if (t.type == Scpi_TokenType::nondecimal) {
    n = NondecimalNumber(t);
    return ApplyUnit(ctx, {}, n);
  }
  if (t.type != Scpi_TokenType::decimal) return hap_badArgument;
  n.digits = t.numeric.number;
  return ApplyUnit(ctx, {t.numeric.suffix, t.numeric.suffixLength}, n);
}

// A real: the SCPI infinities and not-a-number are written as 9.9E37,
// -9.9E37 and 9.91E37; anything else of that size is out of range.
Kpx_Happening RealOf(const Number& n, double* out) {
  double v = n.value;
  if (!n.isDouble)
    if (Kpx_Happening h = Kpx_DecimalToFloat64(n.digits, n.extraExponent, &v)) return h;
  const double magnitude = std::fabs(v);
  if (magnitude >= 9.9e37) {
    if (magnitude <= 9.9001e37)
      v = std::copysign(HUGE_VAL, v);
    else if (magnitude >= 9.9099e37 && magnitude <= 9.9101e37)
      v = std::numeric_limits<double>::quiet_NaN();
    else
      return hap_dataOutOfRange;
  } else if (std::isnan(v)) {
    return hap_dataOutOfRange;
  }
  *out = v;
  return 0;
}

// An integer rounded half away from zero on its first dropped digit.
Kpx_Happening IntegerOf(const Number& n, int64_t* out) {
  if (n.isDouble) {
    const double r = std::round(n.value);
    if (!(std::fabs(r) < 9.2e18)) return hap_dataOutOfRange;
    *out = static_cast<int64_t>(r);
    return 0;
  }
  Kpx_Decimal d = n.digits;
  const int exponent = d.exponent + n.extraExponent;
  if (!Kpx_DecimalIsZero(d)) {
    if (exponent > 32767) return hap_dataOutOfRange;
    d.exponent = static_cast<int16_t>(std::max(exponent, -32768));
  }
  return Kpx_DecimalToInt64(d, out) ? 0 : hap_dataOutOfRange;
}

// The special names of a numeric parameter (character data).
Kpx_Happening SpecialName(Scpi_ConvertContext& ctx, const Scpi_Token& t, bool real, Kpx_Value& value,
                          double* special) {
  const Scpi_MnemonicList* names = ctx.param.mnemonics;
  const std::string_view word(t.text, t.length);
  int16_t code = 0;
  for (size_t i = 0; names && names->texts && names->texts[i]; ++i)
    if (Scpi_MatchKeyword(word, names->texts[i])) {
      code = names->codes[i];
      break;
    }
  switch (code) {
    case scpi_specialMin: value.kind = kpx_kindMin; return 0;
    case scpi_specialMax: value.kind = kpx_kindMax; return 0;
    case scpi_specialUp: value.kind = kpx_kindStep; value.step = 1; return 0;
    case scpi_specialDown: value.kind = kpx_kindStep; value.step = -1; return 0;
    case scpi_specialDefault: value.kind = kpx_kindDefault; return 0;
    default: break;
  }
  if (!real || code < scpi_specialNaN || code > scpi_specialMinusInfinity) return hap_illegalParameterValue;
  value.kind = kpx_kindNumber;
  *special = code == scpi_specialNaN          ? std::numeric_limits<double>::quiet_NaN()
             : code == scpi_specialPlusInfinity ? HUGE_VAL
                                                : -HUGE_VAL;
  return 1;  // a real value was chosen by name
}

Kpx_Happening ConvertReal(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value, bool single) {
  double v = 0;
  if (t.type == Scpi_TokenType::mnemonic) {
    const Kpx_Happening h = SpecialName(ctx, t, true, value, &v);
    if (h != 1) return h;
  } else {
    Number n;
    if (Kpx_Happening h = ReadNumber(ctx, t, n)) return h;
    if (Kpx_Happening h = RealOf(n, &v)) return h;
    value.unitIndex = n.unitIndex;
  }
  value.kind = kpx_kindNumber;
  if (single) {
    value.numType = kpx_float32;
    value.float32 = std::fabs(v) < 1.17549435e-38 ? 0.0f : static_cast<float>(v);
  } else {
    value.numType = kpx_float64;
    value.float64 = v;
  }
  return 0;
}

template <class T>
Kpx_Happening ConvertInteger(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value, Kpx_NumType type) {
  if (t.type == Scpi_TokenType::mnemonic) {
    double unused = 0;
    return SpecialName(ctx, t, false, value, &unused);
  }
  Number n;
  if (Kpx_Happening h = ReadNumber(ctx, t, n)) return h;
  int64_t v = 0;
  if (Kpx_Happening h = IntegerOf(n, &v)) return h;
  if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) || v > static_cast<int64_t>(std::numeric_limits<T>::max()))
    return hap_dataOutOfRange;
  const T typed = static_cast<T>(v);
  value.kind = kpx_kindNumber;
  value.numType = type;
  value.unitIndex = n.unitIndex;
  std::memcpy(&value.int8, &typed, sizeof typed);
  return 0;
}

// Copies text into scratch memory, NUL-terminated.
char* CopyText(Scpi_ConvertContext& ctx, const char* text, uint32_t length) {
  auto* copy = static_cast<char*>(ctx.parser.Scratch().Allocate(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Drops `n` bytes of input (a block that does not fit).
void DropBytes(Kpx_Driver& in, size_t n) {
  uint8_t sink[256];
  while (n > 0) {
    const size_t got = in.ReadBlock(sink, std::min(n, sizeof sink));
    if (got == 0) break;
    n -= got;
  }
}

// The code after block data: a stream event is its happening, anything else
// stays in the input.
Kpx_Happening StreamEvent(Kpx_Code c) {
  switch (c) {
    case kpx_codeDeviceClear: return hap_deviceClear;
    case kpx_codeEndOfFile: return hap_endOfFile;
    case kpx_codeUnterminated: return hap_queryUnterminated;
    case kpx_codeInterrupted: return hap_queryInterrupted;
    default: return 0;
  }
}

Kpx_Happening AfterBlock(Kpx_Driver& in, Kpx_Code* next) {
  const Kpx_Code c = in.ReadCode();
  *next = c;
  if (Kpx_Happening h = StreamEvent(c)) return h;
  in.PushBackCode();
  return 0;
}

// An indefinite block on a port where the line feed is END: the data run to
// the first line feed (with END or without) or END, which stays in the input
// as the message's terminator. More than `capacity` bytes are dropped up to
// it (-52); another event ends the block short (-18, or the event's
// happening).
Kpx_Happening ReadToNewline(Kpx_Driver& in, uint8_t* buffer, size_t capacity, size_t* count) {
  size_t got = 0;
  bool over = false;
  for (;;) {
    const Kpx_Code c = in.ReadCode();
    if (c == kpx_codeNewline || c == kpx_codeNewlineEnd || c == kpx_codeEnd) {
      in.PushBackCode();
      if (over) return hap_tooMuchData;
      *count = got;
      return 0;
    }
    if (c > 0xFF) {
      if (Kpx_Happening h = StreamEvent(c)) return h;
      in.PushBackCode();
      return hap_invalidBlockData;
    }
    if (got < capacity)
      buffer[got++] = static_cast<uint8_t>(c);
    else
      over = true;
  }
}

}  // namespace

// ---- Converters -------------------------------------------------------------------

Kpx_Happening scpi_convFloat64(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertReal(ctx, t, value, false);
}

Kpx_Happening scpi_convFloat32(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertReal(ctx, t, value, true);
}

Kpx_Happening scpi_convInt8(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertInteger<int8_t>(ctx, t, value, kpx_int8);
}

Kpx_Happening scpi_convInt16(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertInteger<int16_t>(ctx, t, value, kpx_int16);
}

Kpx_Happening scpi_convInt32(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertInteger<int32_t>(ctx, t, value, kpx_int32);
}

Kpx_Happening scpi_convUInt8(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertInteger<uint8_t>(ctx, t, value, kpx_uint8);
}

Kpx_Happening scpi_convUInt16(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertInteger<uint16_t>(ctx, t, value, kpx_uint16);
}

Kpx_Happening scpi_convUInt32(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  return ConvertInteger<uint32_t>(ctx, t, value, kpx_uint32);
}

Kpx_Happening scpi_convInt32Limited(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  if (Kpx_Happening h = scpi_convInt32(ctx, t, value)) return h;
  if (value.kind == kpx_kindNumber && (value.int32 < -65536 || value.int32 > 65536)) return hap_dataOutOfRange;
  return 0;
}

Kpx_Happening scpi_convBoolean(Scpi_ConvertContext& /*ctx*/, const Scpi_Token& t, Kpx_Value& value) {
  if (t.type == Scpi_TokenType::mnemonic) {
    const std::string_view word(t.text, t.length);
    if (word != "ON" && word != "OFF") return hap_illegalParameterValue;
    value.kind = kpx_kindBoolean;
    value.boolean = word == "ON";
    return 0;
  }
  if (t.type == Scpi_TokenType::decimal && t.numeric.suffixLength > 0) return hap_suffixNotAllowed;
  Number n = t.type == Scpi_TokenType::nondecimal ? NondecimalNumber(t) : Number{t.numeric.number};
  int64_t v = 0;
  if (!Kpx_DecimalToInt64(n.digits, &v)) v = 1;  // too large to round: not zero either
  value.kind = kpx_kindBoolean;
  value.boolean = v != 0;
  return 0;
}

Kpx_Happening scpi_convCharData(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  const Scpi_MnemonicList* list = ctx.param.mnemonics;
  if (!list || !list->texts) return hap_noMnemonicTable;
  const std::string_view word(t.text, t.length);
  for (size_t i = 0; list->texts[i]; ++i)
    if (Scpi_MatchKeyword(word, list->texts[i])) {
      value.kind = kpx_kindCharData;
      value.genericEnum = list->codes[i];
      return 0;
    }
  return hap_illegalParameterValue;
}

Kpx_Happening scpi_convCharText(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  char* copy = CopyText(ctx, t.text, t.length);
  if (!copy) return hap_tooMuchData;
  value.kind = kpx_kindCharText;
  value.text = Kpx_Text{copy, static_cast<Kpx_Int32>(t.length)};
  return 0;
}

Kpx_Happening scpi_convString(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  if (std::memchr(t.text, '\0', t.length)) return hap_invalidStringData;
  char* copy = CopyText(ctx, t.text, t.length);
  if (!copy) return hap_tooMuchData;
  value.kind = kpx_kindString;
  value.text = Kpx_Text{copy, static_cast<Kpx_Int32>(t.length)};
  return 0;
}

Kpx_Happening scpi_readBlock(Scpi_ConvertContext& ctx, const Scpi_Token& t, uint8_t* buffer, size_t capacity,
                             size_t* count) {
  Kpx_Driver* in = ctx.parser.InStream();
  if (!in || !count) return hap_badArgument;
  *count = 0;
  Kpx_Code next = 0;
  if (t.indefinite && in->Status(kpx_statusNewlineIsEnd) == 1) return ReadToNewline(*in, buffer, capacity, count);
  if (t.indefinite) {
    const size_t got = in->ReadBlock(buffer, capacity);
    if (Kpx_Happening h = AfterBlock(*in, &next)) return h;
    // Newline with END closes the block and stays as the message terminator.
    if (next != kpx_codeNewlineEnd) return got == capacity ? hap_tooMuchData : hap_invalidBlockData;
    *count = got;
    return 0;
  }
  const size_t length = t.blockLength;
  if (length > capacity) {
    DropBytes(*in, length);
    if (Kpx_Happening h = AfterBlock(*in, &next)) return h;
    return hap_tooMuchData;
  }
  // A stream driver hands out what has arrived so far (a network
  // connection delivers the block in pieces): read until the length is
  // reached or the driver has nothing more before a stream event.
  size_t got = 0;
  while (got < length) {
    const size_t more = in->ReadBlock(buffer + got, length - got);
    if (more == 0) break;
    got += more;
  }
  if (Kpx_Happening h = AfterBlock(*in, &next)) return h;
  if (got < length) {
    // A last data byte that is a newline can arrive as newline-with-END; it
    // then also ends the message.
    if (got + 1 != length || next != kpx_codeNewlineEnd) return hap_invalidBlockData;
    buffer[got] = '\n';
  }
  *count = length;
  return 0;
}

Kpx_Happening scpi_convBlock(Scpi_ConvertContext& ctx, const Scpi_Token& t, Kpx_Value& value) {
  constexpr size_t kIndefiniteCapacity = 511;
  Kpx_Scratch& scratch = ctx.parser.Scratch();
  const size_t capacity = t.indefinite ? kIndefiniteCapacity : t.blockLength;
  auto* buffer = static_cast<uint8_t*>(scratch.Allocate(capacity));
  size_t count = 0;
  const Kpx_Happening h = scpi_readBlock(ctx, t, buffer, buffer ? capacity : 0, &count);
  if (h) return h;
  if (t.indefinite && buffer) scratch.Extend(buffer, count);  // give back what the data did not need
  value.kind = kpx_kindBlock;
  value.block = Kpx_Block{static_cast<Kpx_Int32>(count), buffer};
  return 0;
}
