// Response formatters.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kpx/convert.h"
#include "kpx/driver.h"
#include "kpx/math64.h"
#include "kpx/parser.h"
#include "kpx/scum.h"

namespace {

// The real response form: 12 significant digits, three exponent digits.
constexpr int kRealDigits = 12;
constexpr int kExponentDigits = 3;
constexpr int kSmallestExponent = -308;
// scpi_writeReal chooses between these two by its float32Precision flag, because a float widened
// to double has no more meaningful decimal digits than it had before.
constexpr int kFloat64Precision = 15;
constexpr int kFloat32Precision = 7;

Kpx_Happening WriteText(Kpx_Driver& out, std::string_view text) {
  return out.WriteBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The + flag forces a sign on every value, so 5 is written as "+5", 0 as "+0" and -5 as "-5".
Kpx_Happening WriteInteger(Kpx_Driver& out, long long value) {
  // The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator, so
  // snprintf cannot truncate and n is the true length.
  char text[24];
  const int n = std::snprintf(text, sizeof text, "%+lld", value);
  return WriteText(out, {text, static_cast<size_t>(n)});
}

// The plus sign is literal text here because printf's + flag applies to signed conversions only;
// 255 becomes "+255".
Kpx_Happening WriteUnsigned(Kpx_Driver& out, unsigned long long value) {
  char text[24];
  const int n = std::snprintf(text, sizeof text, "+%llu", value);
  return WriteText(out, {text, static_cast<size_t>(n)});
}

// Converts a value of `type` held in the base unit to the response unit
// named by the unit list `units` and writes it as a real.
Kpx_Happening WriteInUnit(Scpi_FormatContext& ctx, const void* value, unsigned type, const void* units) {
  // Entry 0 is a header, not a candidate: its exponent tells how the response unit is chosen, its
  // text may name that unit, and its unit is the one the value is held in. Candidates start at
  // entry 1 and end at an entry with null text.
  const auto* list = static_cast<const Scpi_UnitEntry*>(units);
  const Scum_UnitManager* scum = ctx.parser.UnitManager();
  if (!list || !scum || (list[0].exponent != scpi_unitDefaultText && list[0].exponent != scpi_unitDefaultFirst))
    return hap_noConversion;
  const Scpi_UnitEntry* unit = nullptr;
  // scpi_unitDefaultFirst takes the first candidate; scpi_unitDefaultText takes the first whose
  // text equals the header's text exactly. A null header text matches nothing.
  for (const Scpi_UnitEntry* e = list + 1; e->text && !unit; ++e)
    if (list[0].exponent == scpi_unitDefaultFirst || (list[0].text && std::string_view(e->text) == list[0].text))
      unit = e;
  double converted = 0;
  // Starts as a failure, so a list in which no candidate matched is reported as hap_noConversion.
  Kpx_Happening h = hap_noConversion;
  if (unit && unit->unit) {
    h = scum->Convert(&converted, value, kpx_float64, unit->unit, type, list[0].unit);
  } else if (unit) {  // the base unit itself
    h = Scum_ToFloat64(value, type, 0, &converted);
  }
  if (h) return h;
  return scpi_writeReal(ctx.out, converted, false);
}

}  // namespace

Kpx_Happening scpi_writeReal(Kpx_Driver& out, double value, bool float32Precision) {
  // Infinities and NaN have no decimal digits to format, so the numbers SCPI reserves for them are
  // written as fixed text and Kpx_FormatReal sees finite values only.
  switch (Kpx_Classify(value)) {
    case kpx_realPlusInfinity:
      return WriteText(out, "9.9E37");
    case kpx_realMinusInfinity:
      return WriteText(out, "-9.9E37");
    case kpx_realNaN:
    case kpx_realQuietNaN:
      return WriteText(out, "9.91E37");
    default:
      break;
  }
  char text[48];
  const size_t n = Kpx_FormatReal(value, text, kRealDigits, kExponentDigits, kSmallestExponent,
                                  float32Precision ? kFloat32Precision : kFloat64Precision);
  return WriteText(out, {text, n});
}

Kpx_Happening scpi_fmtFloat64(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return scpi_writeReal(ctx.out, v.float64, false);
}

Kpx_Happening scpi_fmtFloat32(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  // Widening to double is exact but exposes digits the float never held: 0.1f becomes about
  // 0.10000000149. The true flag therefore selects the 7-digit precision.
  return scpi_writeReal(ctx.out, v.float32, true);
}

Kpx_Happening scpi_fmtInt8(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return WriteInteger(ctx.out, v.int8);
}

Kpx_Happening scpi_fmtInt16(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return WriteInteger(ctx.out, v.int16);
}

Kpx_Happening scpi_fmtInt32(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return WriteInteger(ctx.out, v.int32);
}

Kpx_Happening scpi_fmtUInt8(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return WriteUnsigned(ctx.out, v.uint8);
}

Kpx_Happening scpi_fmtUInt16(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return WriteUnsigned(ctx.out, v.uint16);
}

Kpx_Happening scpi_fmtUInt32(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return WriteUnsigned(ctx.out, v.uint32);
}

// Any nonzero value counts as true, so 2 is written as 1; scpi_fmtBooleanStrict refuses it
// instead.
Kpx_Happening scpi_fmtBoolean(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return ctx.out.WriteCode(v.boolean ? '1' : '0');
}

Kpx_Happening scpi_fmtBooleanStrict(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  if (v.boolean > 1) return hap_badResponseValue;
  return ctx.out.WriteCode(v.boolean ? '1' : '0');
}

// Codes and texts are parallel arrays, and the null pointer that ends texts bounds both. The first
// matching code wins if one is listed twice, and a code without a match is an error, not an empty
// response.
Kpx_Happening scpi_fmtCharData(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* table, const void*) {
  const auto* list = static_cast<const Scpi_MnemonicList*>(table);
  if (!list) return hap_noMnemonicTable;
  for (size_t i = 0; list->texts && list->texts[i]; ++i)
    if (list->codes[i] == v.genericEnum) return WriteText(ctx.out, Scpi_ShortForm(list->texts[i]));
  return hap_badResponseValue;
}

Kpx_Happening scpi_fmtString(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  ctx.out.WriteCode('"');
  // Each pass writes up to and including the next inner quote, then one more quote: a"b goes out
  // as a", then ", then b, giving "a""b" with the enclosing quotes. A null string gives just the
  // two enclosing quotes.
  for (const char* p = v.string; p && *p;) {
    const char* quote = std::strchr(p, '"');
    const size_t n = quote ? static_cast<size_t>(quote - p + 1) : std::strlen(p);
    WriteText(ctx.out, {p, n});
    if (!quote) break;
    ctx.out.WriteCode('"');  // an inner quote is doubled
    p = quote + 1;
  }
  return ctx.out.WriteCode('"');
}

// The bytes go out as they are, without quotes or a length prefix. A null pointer or a count of
// zero or less writes nothing and still succeeds.
Kpx_Happening scpi_fmtText(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  if (!v.block.blockPtr || v.block.count <= 0) return 0;
  return ctx.out.WriteBlock(v.block.blockPtr, static_cast<size_t>(v.block.count));
}

// Completion is reported as hap_indefiniteResponse, not 0, even for an empty block; a failed write
// returns its own code instead.
Kpx_Happening scpi_fmtBlock(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  if (v.block.blockPtr && v.block.count > 0)
    if (Kpx_Happening h = ctx.out.WriteBlock(v.block.blockPtr, static_cast<size_t>(v.block.count))) return h;
  return hap_indefiniteResponse;
}

Kpx_Happening scpi_fmtFloat64Unit(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* units, const void*) {
  return WriteInUnit(ctx, &v.float64, kpx_float64, units);
}

Kpx_Happening scpi_fmtInt32Unit(Scpi_FormatContext& ctx, const Kpx_Value& v, const void* units, const void*) {
  return WriteInUnit(ctx, &v.int32, kpx_int32, units);
}

// Values outside the range are pulled to the nearer bound without an error, so 70000 is written as
// "+65536".
Kpx_Happening scpi_fmtInt32Limited(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  return WriteInteger(ctx.out, std::clamp<Kpx_Int32>(v.int32, -65536, 65536));
}

Kpx_Happening scpi_fmtFloat64Limited(Scpi_FormatContext& ctx, const Kpx_Value& v, const void*, const void*) {
  double x = v.float64;
  // NaN bypasses the clamp so that scpi_writeReal can still give it its own text. An infinity does
  // not: it becomes 9.9e37 with its sign and is then formatted as an ordinary finite number.
  if (!std::isnan(x)) x = std::clamp(x, -9.9e37, 9.9e37);
  return scpi_writeReal(ctx.out, x, false);
}
