#include "vba/values/variant_kinds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "vba/front/lexer.h"
#include "vba/host/errors.h"

namespace compat_vba {

namespace {

// A whole number of up to 224 bits in 32-bit limbs, lowest first: room for
// the product of two Decimals' 96-bit numbers, or one of them times 10^28.
struct Wide {
  static constexpr size_t kLimbs = 7;
  std::array<uint32_t, kLimbs> limb{};

  static Wide Of(uint64_t v) {
    Wide w;
    w.limb[0] = static_cast<uint32_t>(v);
    w.limb[1] = static_cast<uint32_t>(v >> 32);
    return w;
  }
  bool IsZero() const {
    for (uint32_t l : limb)
      if (l != 0) return false;
    return true;
  }
  // Whether the number fits in 96 bits (a Decimal's).
  bool Fits96() const {
    for (size_t k = 3; k < kLimbs; ++k)
      if (limb[k] != 0) return false;
    return true;
  }
  bool Odd() const { return (limb[0] & 1) != 0; }
  // Times m plus add; false when the result needs more than 224 bits.
  bool MulAdd(uint32_t m, uint32_t add = 0) {
    uint64_t carry = add;
    for (uint32_t& l : limb) {
      const uint64_t x = uint64_t{l} * m + carry;
      l = static_cast<uint32_t>(x);
      carry = x >> 32;
    }
    return carry == 0;
  }
  // Divided by d (not 0); the remainder.
  uint32_t DivSmall(uint32_t d) {
    uint64_t rest = 0;
    for (size_t k = kLimbs; k-- > 0;) {
      const uint64_t x = (rest << 32) | limb[k];
      limb[k] = static_cast<uint32_t>(x / d);
      rest = x % d;
    }
    return static_cast<uint32_t>(rest);
  }
  int Compare(const Wide& o) const {
    for (size_t k = kLimbs; k-- > 0;)
      if (limb[k] != o.limb[k]) return limb[k] < o.limb[k] ? -1 : 1;
    return 0;
  }
  void Add(const Wide& o) {
    uint64_t carry = 0;
    for (size_t k = 0; k < kLimbs; ++k) {
      const uint64_t x = uint64_t{limb[k]} + o.limb[k] + carry;
      limb[k] = static_cast<uint32_t>(x);
      carry = x >> 32;
    }
  }
  // Minus o, which is not larger.
  void Sub(const Wide& o) {
    int64_t borrow = 0;
    for (size_t k = 0; k < kLimbs; ++k) {
      int64_t x = int64_t{limb[k]} - o.limb[k] - borrow;
      borrow = x < 0 ? 1 : 0;
      if (x < 0) x += int64_t{1} << 32;
      limb[k] = static_cast<uint32_t>(x);
    }
  }
  bool Bit(size_t n) const { return (limb[n / 32] >> (n % 32)) & 1; }
  void SetBit(size_t n) { limb[n / 32] |= uint32_t{1} << (n % 32); }
  void ShiftLeft1() {
    for (size_t k = kLimbs; k-- > 0;) limb[k] = (limb[k] << 1) | (k > 0 ? limb[k - 1] >> 31 : 0);
  }
};

// The product, when it fits in 224 bits (two 96-bit numbers always do).
Wide Multiply(const Wide& a, const Wide& b) {
  Wide out;
  for (size_t i = 0; i < Wide::kLimbs; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; i + j < Wide::kLimbs; ++j) {
      const uint64_t x = uint64_t{a.limb[i]} * b.limb[j] + out.limb[i + j] + carry;
      out.limb[i + j] = static_cast<uint32_t>(x);
      carry = x >> 32;
    }
  }
  return out;
}

// Quotient and remainder of a by d (not 0), bit by bit.
Wide DivMod(const Wide& a, const Wide& d, Wide& rest) {
  Wide q;
  rest = Wide();
  for (size_t n = Wide::kLimbs * 32; n-- > 0;) {
    rest.ShiftLeft1();
    if (a.Bit(n)) rest.limb[0] |= 1;
    if (rest.Compare(d) >= 0) {
      rest.Sub(d);
      q.SetBit(n);
    }
  }
  return q;
}

constexpr int kMaxScale = 28;

// A Decimal while it is worked on: the number may be wider than 96 bits
// and its scale beyond 28 until Normal makes it a value again.
struct Exact {
  Wide number;
  int scale = 0;
  bool negative = false;
};

Exact ExactOfValue(const Value& v);

Value DecimalValue(const Wide& number, int scale, bool negative) {
  Value x;
  x.type = VType::Decimal;
  x.lo = uint64_t{number.limb[0]} | (uint64_t{number.limb[1]} << 32);
  x.i = static_cast<int32_t>(number.limb[2]);
  x.scale = static_cast<uint8_t>(scale);
  x.b = negative && !number.IsZero();
  return x;
}

// The number brought within 96 bits and 28 decimals, the digits let go
// of rounded half to even (sticky: digits already dropped were not all
// 0); Overflow when the whole part alone is too wide.
Exact Normal(Exact e, bool sticky = false) {
  while (e.scale < 0) {
    if (!e.number.MulAdd(10)) Raise(VbaError::kOverflow);
    ++e.scale;
  }
  uint32_t dropped = 0;
  bool any = false;
  while ((!e.number.Fits96() || e.scale > kMaxScale) && e.scale > 0) {
    any = any || dropped != 0;
    dropped = e.number.DivSmall(10);
    --e.scale;
  }
  const bool below = sticky || any;
  if (dropped > 5 || (dropped == 5 && (below || e.number.Odd()))) {
    e.number.MulAdd(1, 1);
    if (!e.number.Fits96() && e.scale > 0) {
      e.number.DivSmall(10);
      --e.scale;
    }
  }
  if (!e.number.Fits96()) Raise(VbaError::kOverflow);
  return e;
}

Value ValueOf(const Exact& e) {
  const Exact n = Normal(e);
  return DecimalValue(n.number, n.scale, n.negative);
}

// The digits of a number with an optional sign, thousands separators and
// a fraction, read exactly; false for any other form.
bool ParseExact(std::string_view text, Exact& out) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  Exact e;
  size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) e.negative = text[k++] == '-';
  bool digits = false, point = false;
  bool sticky = false;
  for (; k < text.size(); ++k) {
    const char c = text[k];
    if (c >= '0' && c <= '9') {
      digits = true;
      // Digits past what a Decimal can hold only round the last one kept.
      if (point && e.scale >= kMaxScale + 1) {
        sticky = sticky || c != '0';
        continue;
      }
      if (!e.number.MulAdd(10, static_cast<uint32_t>(c - '0')) || e.number.limb[5] != 0) Raise(VbaError::kOverflow);
      if (point) ++e.scale;
    } else if (c == ',' && digits && !point) {
      continue;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  out = Normal(e, sticky);
  return true;
}

// A real's value as its 15 significant digits read exactly, the digits
// the language shows of it.
Exact ExactOfReal(double d) {
  if (!std::isfinite(d)) Raise(VbaError::kOverflow);
  char text[64];
  std::snprintf(text, sizeof text, "%.15G", d);
  std::string_view t(text);
  int exponent = 0;
  if (const size_t e = t.find('E'); e != std::string_view::npos) {
    exponent = std::atoi(text + e + 1);
    t = t.substr(0, e);
  }
  Exact out;
  if (!ParseExact(t, out)) Raise(VbaError::kOverflow);
  out.scale -= exponent;
  if (out.scale > kMaxScale + 30) return Exact();  // too small: 0
  // A scale past 28 rounds away the digits a Decimal cannot keep.
  while (out.scale > kMaxScale) {
    const uint32_t dropped = out.number.DivSmall(10);
    --out.scale;
    if (out.scale == kMaxScale && dropped >= 5) out.number.MulAdd(1, 1);
  }
  return Normal(out);
}

Exact ExactOfValue(const Value& v) {
  Exact e;
  switch (v.type) {
    case VType::Decimal:
      e.number.limb[0] = static_cast<uint32_t>(v.lo);
      e.number.limb[1] = static_cast<uint32_t>(v.lo >> 32);
      e.number.limb[2] = static_cast<uint32_t>(v.i);
      e.scale = v.scale;
      e.negative = v.b;
      return e;
    case VType::Currency: {
      const uint64_t units = v.cy < 0 ? 0 - static_cast<uint64_t>(v.cy) : static_cast<uint64_t>(v.cy);
      e.number = Wide::Of(units);
      e.scale = 4;
      e.negative = v.cy < 0;
      return e;
    }
    case VType::Empty: return e;
    case VType::Boolean: return ExactOfValue(Value::Int(v.b ? -1 : 0));
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
      e.number = Wide::Of(static_cast<uint64_t>(std::llabs(int64_t{v.i})));
      e.negative = v.i < 0;
      return e;
    case VType::Single:
    case VType::Double:
    case VType::Date: return ExactOfReal(v.d);
    case VType::String:
      if (ParseExact(v.Text(), e)) return e;
      return ExactOfReal(ToDouble(v));
    case VType::Null: Raise(VbaError::kInvalidUseOfNull);
    default: Raise(VbaError::kTypeMismatch);
  }
}

// The exact number with its scale brought to scale (not less than its
// own): more digits of 0.
Wide Scaled(const Exact& e, int scale) {
  Wide w = e.number;
  for (int k = e.scale; k < scale; ++k)
    if (!w.MulAdd(10)) Raise(VbaError::kOverflow);
  return w;
}

Exact Sum(Exact a, Exact b, bool subtract) {
  if (subtract) b.negative = !b.negative;
  const int scale = std::max(a.scale, b.scale);
  Wide x = Scaled(a, scale), y = Scaled(b, scale);
  Exact out;
  out.scale = scale;
  if (a.negative == b.negative) {
    x.Add(y);
    out.number = x;
    out.negative = a.negative;
  } else if (x.Compare(y) >= 0) {
    x.Sub(y);
    out.number = x;
    out.negative = a.negative;
  } else {
    y.Sub(x);
    out.number = y;
    out.negative = b.negative;
  }
  return out;
}

Exact Product(const Exact& a, const Exact& b) {
  Exact out;
  out.number = Multiply(a.number, b.number);
  out.scale = a.scale + b.scale;
  out.negative = a.negative != b.negative;
  return out;
}

// a / b to as many digits as a Decimal keeps, the last rounded.
Exact Quotient(const Exact& a, const Exact& b) {
  if (b.number.IsZero()) Raise(a.number.IsZero() ? VbaError::kOverflow : VbaError::kDivisionByZero);
  Wide rest;
  Exact out;
  out.number = DivMod(a.number, b.number, rest);
  out.scale = a.scale - b.scale;
  out.negative = a.negative != b.negative;
  // One digit more than fits, so that Normal rounds the last one kept.
  while (!rest.IsZero() && out.number.limb[4] == 0 && out.scale <= kMaxScale) {
    rest.MulAdd(10);
    uint32_t digit = 0;
    while (rest.Compare(b.number) >= 0) {
      rest.Sub(b.number);
      ++digit;
    }
    out.number.MulAdd(10, digit);
    ++out.scale;
  }
  return Normal(out, !rest.IsZero());
}

// The exact number as Currency's ten-thousandths, rounded half to even.
int64_t UnitsOf(const Exact& e) {
  Exact x = e;
  bool sticky = false;
  uint32_t dropped = 0;
  while (x.scale > 4) {
    sticky = sticky || dropped != 0;
    dropped = x.number.DivSmall(10);
    --x.scale;
  }
  if (dropped > 5 || (dropped == 5 && (sticky || x.number.Odd()))) x.number.MulAdd(1, 1);
  for (; x.scale < 4; ++x.scale)
    if (!x.number.MulAdd(10)) Raise(VbaError::kOverflow);
  for (size_t k = 2; k < Wide::kLimbs; ++k)
    if (x.number.limb[k] != 0) Raise(VbaError::kOverflow);
  const uint64_t units = uint64_t{x.number.limb[0]} | (uint64_t{x.number.limb[1]} << 32);
  const uint64_t limit = uint64_t{1} << 63;
  if (units > limit || (units == limit && !x.negative)) Raise(VbaError::kOverflow);
  return x.negative ? static_cast<int64_t>(0 - units) : static_cast<int64_t>(units);
}

bool IsRealKind(VType t) { return t == VType::Single || t == VType::Double || t == VType::String; }

// A Currency from a real: its ten-thousandths rounded half to even.
Value CurrencyOfReal(double d) {
  const double units = d * kCurrencyUnits;
  if (!(units > -9.2233720368547758e18 && units < 9.2233720368547758e18)) Raise(VbaError::kOverflow);
  return Value::Cur(static_cast<int64_t>(std::nearbyint(units)));
}

std::string DigitsOf(Wide number) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + number.DivSmall(10)));
  } while (!number.IsZero());
  return digits;
}

}  // namespace

Value ToCurrency(const Value& v) {
  switch (v.type) {
    case VType::Currency: return v;
    case VType::Single:
    case VType::Double:
    case VType::Date: return CurrencyOfReal(v.d);
    case VType::String: {
      Value out;
      if (ParseCurrencyText(v.Text(), out)) return out;
      return CurrencyOfReal(ToDouble(v));
    }
    default: return Value::Cur(UnitsOf(ExactOfValue(v)));
  }
}

Value ToDecimal(const Value& v) { return ValueOf(ExactOfValue(v)); }

bool ParseCurrencyText(std::string_view text, Value& out) {
  Exact e;
  if (!ParseExact(text, e)) return false;
  out = Value::Cur(UnitsOf(e));
  return true;
}

Value ExactArithmetic(BinOp op, const Value& a, const Value& b) {
  const bool decimal = a.type == VType::Decimal || b.type == VType::Decimal;
  if (!decimal && op == BinOp::Div) {
    const double y = ToDouble(b);
    if (y == 0) Raise(ToDouble(a) == 0 ? VbaError::kOverflow : VbaError::kDivisionByZero);
    return Value::Dbl(ToDouble(a) / y);
  }
  // A Currency times a real keeps the real's digits until the product is
  // rounded to ten-thousandths.
  if (!decimal && op == BinOp::Mul && (IsRealKind(a.type) || IsRealKind(b.type)))
    return CurrencyOfReal(ToDouble(a) * ToDouble(b));
  const Exact x = ExactOfValue(decimal ? a : ToCurrency(a));
  const Exact y = ExactOfValue(decimal ? b : ToCurrency(b));
  Exact r;
  switch (op) {
    case BinOp::Add: r = Sum(x, y, false); break;
    case BinOp::Sub: r = Sum(x, y, true); break;
    case BinOp::Mul: r = Product(x, y); break;
    case BinOp::Div: r = Quotient(x, y); break;
    default: Raise(VbaError::kTypeMismatch);
  }
  return decimal ? ValueOf(r) : Value::Cur(UnitsOf(r));
}

int ExactCompare(const Value& a, const Value& b) {
  const Exact d = Sum(ExactOfValue(a), ExactOfValue(b), true);
  if (d.number.IsZero()) return 0;
  return d.negative ? -1 : 1;
}

Value ExactNegate(const Value& v) {
  if (v.type == VType::Currency) {
    if (v.cy == std::numeric_limits<int64_t>::min()) Raise(VbaError::kOverflow);
    return Value::Cur(-v.cy);
  }
  Value out = v;
  out.b = !v.b && (v.lo != 0 || v.i != 0);
  return out;
}

std::string ExactText(const Value& v) {
  const Exact e = ExactOfValue(v);
  std::string digits = DigitsOf(e.number);
  if (digits.size() <= static_cast<size_t>(e.scale)) digits.insert(0, static_cast<size_t>(e.scale) + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - static_cast<size_t>(e.scale));
  std::string fraction = digits.substr(whole.size());
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string out = e.negative && !e.number.IsZero() ? "-" : "";
  out += whole;
  if (!fraction.empty()) out += "." + fraction;
  return out;
}

Value ExactRound(const Value& v, int places) {
  Exact e = ExactOfValue(v);
  uint32_t dropped = 0;
  bool sticky = false;
  while (e.scale > places) {
    sticky = sticky || dropped != 0;
    dropped = e.number.DivSmall(10);
    --e.scale;
  }
  if (dropped > 5 || (dropped == 5 && (sticky || e.number.Odd()))) e.number.MulAdd(1, 1);
  return v.type == VType::Currency ? Value::Cur(UnitsOf(e)) : ValueOf(e);
}

double ExactToDouble(const Value& v) {
  const std::string text = ExactText(v);
  return std::strtod(text.c_str(), nullptr);
}

Value NullBinary(BinOp op, const Value& a, const Value& b, bool) {
  const bool nullA = a.type == VType::Null, nullB = b.type == VType::Null;
  const Value& other = nullA ? b : a;
  switch (op) {
    case BinOp::Concat: {
      // Null joins as an empty text; two Nulls make Null.
      if (nullA && nullB) return Value::Null();
      VString scratch;
      return Value::Str(VString(TextOf(other, scratch)));
    }
    case BinOp::And:
      // False (0) And Null is False (0): the other operand decides.
      if (!nullA || !nullB)
        if (ToLong(other) == 0) return Binary(BinOp::And, other, other);
      return Value::Null();
    case BinOp::Or:
      if (!nullA || !nullB)
        if (ToLong(other) == -1) return Binary(BinOp::Or, other, other);
      return Value::Null();
    case BinOp::Imp:
      // False Imp anything, and anything Imp True, are True.
      if (nullA && !nullB && ToLong(b) == -1) return Value::Bool(true);
      if (nullB && !nullA && ToLong(a) == 0) return Value::Bool(true);
      return Value::Null();
    case BinOp::Is: Raise(VbaError::kObjectRequired);
    default: return Value::Null();
  }
}

bool Truth(const Value& v) { return v.type != VType::Null && ToBool(v); }

bool GivesNullForNull(std::string_view builtin) {
  static constexpr std::string_view kNames[] = {
      "Len",  "Left",  "Right", "Mid", "LCase",  "UCase",  "Trim",   "LTrim", "RTrim",   "Hex",     "Oct",
      "Str",  "Int",   "Fix",   "Abs", "Year",   "Month",  "Day",    "Hour",  "Minute",  "Second",  "Weekday",
      "CVar", "StrReverse"};
  for (std::string_view name : kNames)
    if (SameName(name, builtin)) return true;
  return false;
}

}  // namespace compat_vba
