// Conversions, math, random numbers and the clock.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vba/front/lexer.h"
#include "vba/library/builtins.h"
#include "vba/library/dates.h"
#include "vba/values/variant_kinds.h"

namespace compat_vba {
namespace {

// A whole-number kind keeps its value; Boolean and Empty are Integers.
bool KeepsWhole(const Value& v, Value& out) {
  switch (v.type) {
    case VType::Byte:
    case VType::Integer:
    case VType::Long: out = v; return true;
    case VType::Boolean: out = Value::Int(v.b ? -1 : 0); return true;
    case VType::Empty: out = Value::Int(0); return true;
    default: return false;
  }
}

// A real number's kind after a function that keeps it: Single, Date,
// Currency, Decimal, else Double.
Value SameReal(const Value& like, double v) {
  if (like.type == VType::Single) return Value::Sng(v);
  if (like.type == VType::Date) return Value::Date(v);
  if (like.type == VType::Currency) return ToCurrency(Value::Dbl(v));
  if (like.type == VType::Decimal) return ToDecimal(Value::Dbl(v));
  return Value::Dbl(v);
}

template <double (*Op)(double)>
Value Whole(const Value& v) {
  Value out;
  if (KeepsWhole(v, out)) return out;
  return SameReal(v, Op(ToDouble(v)));
}

double Floor(double v) { return std::floor(v); }
double Trunc(double v) { return std::trunc(v); }

// The random numbers of the language: a 24-bit generator whose state each
// Rnd steps and a negative argument or Randomize sets; its start is the
// language's, so that a run without Randomize repeats its numbers.
// Thread: the calling thread's own (the thread that runs macros).
struct RandomState {
  uint32_t seed = 0x50000;
};

RandomState& ThreadRandom() {
  static thread_local RandomState state;
  return state;
}

uint32_t NextSeed(uint32_t seed) { return (seed * 1140671485u + 12820163u) & 0xFFFFFFu; }

Value Real(double v) { return Value::Dbl(v); }

}  // namespace

Value CBool(Interp&, Args& a) { return Value::Bool(ToBool(a[0])); }
Value CByte(Interp&, Args& a) { return Value::Byte(ToLong(a[0])); }
Value CInt(Interp&, Args& a) { return Value::Int(ToLong(a[0])); }
Value CLng(Interp&, Args& a) { return Value::Long(ToLong(a[0])); }
Value CSng(Interp&, Args& a) { return Value::Sng(ToDouble(a[0])); }
Value CDbl(Interp&, Args& a) { return Value::Dbl(ToDouble(a[0])); }
Value CStr(Interp&, Args& a) { return Value::Str(ToStr(a[0])); }
Value CVar(Interp&, Args& a) { return CopyValue(a[0]); }

Value CDate(Interp&, Args& a) { return Value::Date(ToDate(a[0])); }

Value Int(Interp&, Args& a) { return Whole<&Floor>(a[0]); }
Value Fix(Interp&, Args& a) { return Whole<&Trunc>(a[0]); }

// Round(number[, places]): half to even at the places after the point.
Value Round(Interp&, Args& a) {
  const int32_t places = a.Has(1) ? ToLong(a[1]) : 0;
  if (places < 0 || places > 22) Raise(VbaError::kInvalidCall);
  Value out;
  if (KeepsWhole(a[0], out)) return out;
  if (IsExactKind(a[0].type)) return ExactRound(a[0], places);
  const double v = ToDouble(a[0]);
  const double scale = std::pow(10.0, places);
  const double scaled = v * scale;
  if (!std::isfinite(scaled)) return SameReal(a[0], v);
  return SameReal(a[0], std::nearbyint(scaled) / scale);
}

Value Abs(Interp&, Args& a) {
  const Value& v = a[0];
  switch (v.type) {
    case VType::Byte: return v;
    case VType::Integer: return Value::Int(std::abs(v.i));
    case VType::Long: return Value::Long(std::abs(int64_t{v.i}));
    case VType::Boolean: return Value::Int(v.b ? 1 : 0);
    case VType::Empty: return Value::Int(0);
    default: return SameReal(v, std::fabs(ToDouble(v)));
  }
}

Value Sgn(Interp&, Args& a) {
  const double v = ToDouble(a[0]);
  return Value::Int(v > 0 ? 1 : v < 0 ? -1 : 0);
}

Value Sqr(Interp&, Args& a) {
  const double v = ToDouble(a[0]);
  if (v < 0) Raise(VbaError::kInvalidCall);
  return Real(std::sqrt(v));
}

Value Exp(Interp&, Args& a) { return Real(std::exp(ToDouble(a[0]))); }

Value Log(Interp&, Args& a) {
  const double v = ToDouble(a[0]);
  if (v <= 0) Raise(VbaError::kInvalidCall);
  return Real(std::log(v));
}

Value Sin(Interp&, Args& a) { return Real(std::sin(ToDouble(a[0]))); }
Value Cos(Interp&, Args& a) { return Real(std::cos(ToDouble(a[0]))); }
Value Tan(Interp&, Args& a) { return Real(std::tan(ToDouble(a[0]))); }
Value Atn(Interp&, Args& a) { return Real(std::atan(ToDouble(a[0]))); }

// Rnd([n]): the next number (n above 0 or left out), the last again (0),
// or the first of the sequence that n starts (below 0).
Value Rnd(Interp&, Args& a) {
  RandomState& state = ThreadRandom();
  const double n = a.Has(0) ? ToDouble(a[0]) : 1;
  if (n < 0) {
    const float single = static_cast<float>(n);
    uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    state.seed = (bits + (bits >> 24)) & 0xFFFFFFu;
  }
  if (n != 0) state.seed = NextSeed(state.seed);
  return Value::Sng(state.seed / 16777216.0);
}

// Randomize [n]: a new start for Rnd from n (the timer when left out).
Value Randomize(Interp&, Args& a) {
  const double n = a.Has(0) ? ToDouble(a[0]) : SecondsSinceMidnight();
  uint64_t bits = 0;
  std::memcpy(&bits, &n, sizeof bits);
  const uint32_t high = static_cast<uint32_t>(bits >> 32);
  const uint32_t mixed = ((high >> 16) ^ high) & 0xFFFFu;
  RandomState& state = ThreadRandom();
  state.seed = (state.seed & 0xFF0000FFu) | (mixed << 8);
  return Value();
}

Value Timer(Interp&, Args&) { return Value::Sng(SecondsSinceMidnight()); }
Value Now(Interp&, Args&) { return Value::Date(NowDate()); }
Value DateNow(Interp&, Args&) { return Value::Date(std::trunc(NowDate())); }

Value TimeNow(Interp&, Args&) {
  const double now = NowDate();
  return Value::Date(now - std::trunc(now));
}

}  // namespace compat_vba
