#include "value.h"

#include <cfenv>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <utility>

#include "errors.h"

namespace compat_vba {

// Both assignment operators in the header are built on this, so a field added to Value must be
// swapped here too or assignment would silently leave it behind.
void Value::Swap(Value& other) noexcept {
  std::swap(type, other.type);
  std::swap(b, other.b);
  std::swap(i, other.i);
  std::swap(d, other.d);
  s.swap(other.s);
  obj.Swap(other.obj);
  arr.swap(other.arr);
}

Value Value::Bool(bool v) {
  Value x;
  x.type = VType::Boolean;
  x.b = v;
  return x;
}

// Takes 32 bits so that a result too large for an Integer can arrive whole and be refused: 32767
// is kept, 32768 raises Overflow.
Value Value::Int(int32_t v) {
  if (v < -32768 || v > 32767) Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Integer;
  x.i = v;
  return x;
}

// The wide parameter lets callers compute in 64 bits and leave the range check to this one place;
// the cast below is exact once the check has passed.
Value Value::Long(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Long;
  x.i = static_cast<int32_t>(v);
  return x;
}

// Refuses infinities and NaN alike, so an overflowing product and a power with no real result,
// such as -8 to the power 0.5, both end as Overflow.
Value Value::Dbl(double v) {
  if (!std::isfinite(v)) Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Double;
  x.d = v;
  return x;
}

Value Value::Str(VString&& v) {
  Value x;
  x.type = VType::String;
  x.s = std::move(v);
  return x;
}

Value Value::Str(std::string_view v) { return Str(VString(v)); }

// A null reference is accepted and still gives type Object, which is how Nothing differs from
// Empty.
Value Value::Object(ObjRef v) {
  Value x;
  x.type = VType::Object;
  x.obj = std::move(v);
  return x;
}

std::shared_ptr<ArrayData> MakeArray(DeclType element, std::vector<ArrayBound> bounds) {
  int64_t total = 1;
  // The limit is tested after each factor, not at the end. The running total is at most 2^24
  // before a multiplication and a count is below 2^31, so the product cannot overflow 64 bits
  // however many dimensions follow.
  for (const ArrayBound& b : bounds) {
    if (b.count < 0) Raise(VbaError::kSubscript);
    total *= b.count;
    if (total > kMaxArrayElements) Raise(VbaError::kOutOfMemory);
  }
  // The object and its control block come from ValueAllocator in a single allocation.
  auto array = std::allocate_shared<ArrayData>(ValueAllocator<ArrayData>());
  array->element = element;
  array->bounds = std::move(bounds);
  // Every element starts as the default of the declared type, so an element never assigned reads
  // as 0, False, an empty text, Nothing or Empty.
  array->items.assign(static_cast<size_t>(total), DefaultOf(element));
  return array;
}

std::shared_ptr<ArrayData> CopyArray(const ArrayData& array) {
  return std::allocate_shared<ArrayData>(ValueAllocator<ArrayData>(), array);
}

Value& ArrayItem(ArrayData& array, const std::vector<int32_t>& indices) {
  // The number of indices must match the number of dimensions exactly; the loop below relies on it
  // when it reads bounds[k].
  if (indices.size() != array.bounds.size()) Raise(VbaError::kSubscript);
  size_t flat = 0;
  size_t stride = 1;
  // Turns the indices into one offset, the first index varying fastest. With two dimensions of
  // lower bound 1 and counts 3 and 4, indices (2, 3) become 1 and 2 from zero, the strides are 1
  // and 3, and the element is 1 + 2 * 3 = 7.
  for (size_t k = 0; k < indices.size(); ++k) {
    const ArrayBound& b = array.bounds[k];
    // Widened before the subtraction, as a large index less a negative lower bound may not fit 32
    // bits.
    const int64_t at = int64_t{indices[k]} - b.lower;
    if (at < 0 || at >= b.count) Raise(VbaError::kSubscript);
    flat += static_cast<size_t>(at) * stride;
    stride *= static_cast<size_t>(b.count);
  }
  return array.items[flat];
}

namespace {

// Accepts a text only when all of it, apart from spaces around it, is one number: " 12 " parses,
// "12abc" and a text of spaces do not. Reports failure by its result, so IsNumeric can ask without
// raising.
bool ParseNumber(std::string_view text, double& out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return false;
  // from_chars takes a leading minus but not a plus, so the plus is dropped first. It also ignores
  // the locale: the decimal separator is a point.
  if (text.front() == '+') text.remove_prefix(1);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Rounds half to even, as the language's conversions to whole numbers do.
int64_t RoundEven(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 9.3e18) Raise(VbaError::kOverflow);
  // nearbyint follows the current rounding mode, so halves go to even only while that is the
  // default one: 2.5 gives 2, 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(v));
}

// The kinds whose number needs no rounding. Empty belongs here because its i keeps the initial 0,
// which ToLong returns as it is.
bool IsWhole(VType t) { return t == VType::Empty || t == VType::Boolean || t == VType::Integer || t == VType::Long; }

std::string FormatDouble(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.15G", v);
  std::string s = buffer;
  // "1E+020" style exponents do not occur with %G; drop a leading zero of
  // a two-digit exponent ("1E+05" -> "1E+5") as the language writes it.
  const size_t e = s.find('E');
  if (e != std::string::npos && e + 2 < s.size() && s[e + 2] == '0') s.erase(e + 2, 1);
  return s;
}

}  // namespace

Value DefaultOf(DeclType type) {
  switch (type) {
    case DeclType::Boolean: return Value::Bool(false);
    case DeclType::Integer: return Value::Int(0);
    case DeclType::Long: return Value::Long(0);
    case DeclType::Double: return Value::Dbl(0);
    case DeclType::String: return Value::Str("");
    case DeclType::Object: return Value::Object(ObjRef());
    case DeclType::Variant: return Value();
  }
  return Value();
}

// True counts as -1, not 1, as in the language, so True + True is -2. A text must be wholly
// numeric, and objects and arrays raise Type mismatch.
double ToDouble(const Value& v) {
  switch (v.type) {
    case VType::Empty: return 0;
    case VType::Boolean: return v.b ? -1 : 0;
    case VType::Integer:
    case VType::Long: return v.i;
    case VType::Double: return v.d;
    case VType::String: {
      double d = 0;
      if (!ParseNumber(v.s, d)) Raise(VbaError::kTypeMismatch);
      return d;
    }
    default: Raise(VbaError::kTypeMismatch);
  }
}

int32_t ToLong(const Value& v) {
  if (IsWhole(v.type)) return v.type == VType::Boolean ? (v.b ? -1 : 0) : v.i;
  // Rounds first and checks the range afterwards: 2147483647.4 becomes 2147483647, while
  // 2147483647.5 rounds up to 2147483648 and raises Overflow.
  return Value::Long(RoundEven(ToDouble(v))).i;
}

bool ToBool(const Value& v) {
  if (v.type == VType::Boolean) return v.b;
  if (v.type == VType::String) {
    if (v.s.size() == 4 && (v.s[0] | 0x20) == 't' && (v.s[1] | 0x20) == 'r') return true;
    if (v.s.size() == 5 && (v.s[0] | 0x20) == 'f' && (v.s[1] | 0x20) == 'a') return false;
  }
  // No rounding takes place here, so 0.5 is True although ToLong would make it 0. Numeric texts
  // follow the same path: "0" is False.
  return ToDouble(v) != 0;
}

VString ToStr(const Value& v) {
  VString scratch;
  return VString(TextOf(v, scratch));
}

// Only numbers write to scratch; Empty and Boolean give views of literals, and a String gives a
// view of its own characters. The result must therefore not outlive v or a later change of
// scratch.
std::string_view TextOf(const Value& v, VString& scratch) {
  switch (v.type) {
    case VType::Empty: return "";
    case VType::Boolean: return v.b ? "True" : "False";
    case VType::Integer:
    case VType::Long: return scratch = std::to_string(v.i);
    case VType::Double: return scratch = FormatDouble(v.d);
    case VType::String: return v.s;
    default: Raise(VbaError::kTypeMismatch);
  }
}

std::string ToHostText(const Value& v) {
  VString scratch;
  return std::string(TextOf(v, scratch));
}

// Code points below 0x80 go out as one byte; longer ones are gathered in a buffer and appended
// together. U+20AC takes three bytes: E2 from its top four bits, then 82 and AC with six bits
// each.
void AppendUtf8(VString& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
    return;
  }
  char bytes[4];
  size_t n = 0;
  if (cp < 0x800) {
    bytes[n++] = static_cast<char>(0xC0 | (cp >> 6));
  } else {
    if (cp < 0x10000) {
      bytes[n++] = static_cast<char>(0xE0 | (cp >> 12));
    } else {
      bytes[n++] = static_cast<char>(0xF0 | (cp >> 18));
      bytes[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    }
    bytes[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  bytes[n++] = static_cast<char>(0x80 | (cp & 0x3F));
  out.append(bytes, n);
}

// Empty and Boolean count as numeric because arithmetic accepts them; objects and arrays give
// False and raise nothing.
bool IsNumeric(const Value& v) {
  if (v.type == VType::String) {
    double d = 0;
    return ParseNumber(v.s, d);
  }
  return IsWhole(v.type) || v.type == VType::Double;
}

Value CopyValue(const Value& v) {
  // Anything but an array is complete after a plain copy. An array's plain copy would share its
  // elements, so a write through one variable would show in the other.
  if (v.type != VType::Array || !v.arr) return v;
  Value copy = v;
  copy.arr = CopyArray(*v.arr);
  return copy;
}

Value CopyValue(Value&& v) {
  // A count above one means another value still holds these elements, and moving would leave both
  // sharing them. The count can be relied on because values stay on one thread.
  if (v.type == VType::Array && v.arr && v.arr.use_count() > 1) return CopyValue(std::as_const(v));
  return std::move(v);
}

Value Coerce(Value&& v, DeclType type) {
  if (type == DeclType::Variant) return CopyValue(std::move(v));
  // The one conversion where a text's block can be handed over as it is; every other pair of types
  // goes through the copying overload.
  if (type == DeclType::String && v.type == VType::String) return std::move(v);
  return Coerce(std::as_const(v), type);
}

Value Coerce(const Value& v, DeclType type) {
  switch (type) {
    case DeclType::Variant: return CopyValue(v);
    case DeclType::Boolean: return Value::Bool(ToBool(v));
    // Two checks apply in turn: ToLong rounds and tests for 32 bits, then Int tests for 16. A
    // Double of 40000 passes the first and raises Overflow in the second.
    case DeclType::Integer: return Value::Int(ToLong(v));
    case DeclType::Long: return Value::Long(ToLong(v));
    case DeclType::Double: return Value::Dbl(ToDouble(v));
    case DeclType::String: return Value::Str(ToStr(v));
    case DeclType::Object:
      // Nothing passes this test, since it has type Object with a null pointer; Empty does not.
      if (v.type != VType::Object) Raise(VbaError::kTypeMismatch);
      return v;
  }
  return v;
}

namespace {

// The kind arithmetic on a and b gives: Integer, Long or Double.
VType ArithmeticType(const Value& a, const Value& b) {
  // Ranks the operands so that the wider one decides: 0 for Integer, Boolean and Empty, 1 for
  // Long, 2 for Double and texts. An Integer with a Long gives Long, and "3" * 2 gives a Double.
  auto rank = [](const Value& v) {
    if (v.type == VType::Long) return 1;
    if (v.type == VType::Double || v.type == VType::String) return 2;
    if (IsWhole(v.type)) return 0;
    Raise(VbaError::kTypeMismatch);
  };
  const int r = std::max(rank(a), rank(b));
  return r == 0 ? VType::Integer : r == 1 ? VType::Long : VType::Double;
}

// The result keeps the operands' kind and is never widened to fit: 200 * 200 on two Integers
// raises Overflow, while with one Long operand it is 40000.
Value Whole(VType type, int64_t v) {
  if (type != VType::Integer) return Value::Long(v);
  if (v < -32768 || v > 32767) Raise(VbaError::kOverflow);
  return Value::Int(static_cast<int32_t>(v));
}

Value Arithmetic(BinOp op, const Value& a, const Value& b) {
  const VType type = ArithmeticType(a, b);
  // Division and powers always give a Double, even for whole operands: 4 / 2 is a Double 2. IntDiv
  // and Mod on Doubles enter here too, but leave the switch and go on below.
  if (op == BinOp::Div || op == BinOp::Pow || type == VType::Double) {
    const double x = ToDouble(a), y = ToDouble(b);
    switch (op) {
      case BinOp::Add: return Value::Dbl(x + y);
      case BinOp::Sub: return Value::Dbl(x - y);
      case BinOp::Mul: return Value::Dbl(x * y);
      case BinOp::Div:
        if (y == 0) Raise(VbaError::kDivisionByZero);
        return Value::Dbl(x / y);
      case BinOp::Pow: return Value::Dbl(std::pow(x, y));
      default: break;  // IntDiv and Mod work on whole numbers
    }
  }
  // For Double or text operands IntDiv and Mod round each one first and give a Long: 7.6 divided
  // by 2 becomes 8 by 2, which is 4.
  const VType whole = type == VType::Double ? VType::Long : type;
  // Held in 64 bits so that no operation below can overflow before Whole checks it. The largest
  // product is 2^62, and -2147483648 divided by -1 is a plain 2147483648 that is then refused.
  const int64_t x = ToLong(a), y = ToLong(b);
  switch (op) {
    case BinOp::Add: return Whole(whole, x + y);
    case BinOp::Sub: return Whole(whole, x - y);
    case BinOp::Mul: return Whole(whole, x * y);
    case BinOp::IntDiv:
      if (y == 0) Raise(VbaError::kDivisionByZero);
      // Division truncates toward zero and the remainder takes the sign of the left operand: -7 by
      // 2 gives -3 here and -1 from Mod.
      return Whole(whole, x / y);
    case BinOp::Mod:
      if (y == 0) Raise(VbaError::kDivisionByZero);
      return Whole(whole, x % y);
    default: Raise(VbaError::kTypeMismatch);
  }
}

// -1, 0 or 1: texts compare by their bytes when both are texts (or one is
// Empty), numbers by value.
int Compare(const Value& a, const Value& b) {
  const bool textA = a.type == VType::String, textB = b.type == VType::String;
  // A text against a number falls through to the comparison by value. "10" is less than "9" as
  // texts, but "10" is greater than the number 9. A text that is no number then raises Type
  // mismatch.
  if ((textA && (textB || b.type == VType::Empty)) || (textB && a.type == VType::Empty)) {
    VString scratchA, scratchB;
    const int c = TextOf(a, scratchA).compare(TextOf(b, scratchB));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  const double x = ToDouble(a), y = ToDouble(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

Value Logical(BinOp op, const Value& a, const Value& b) {
  if (a.type == VType::Boolean && b.type == VType::Boolean) {
    switch (op) {
      case BinOp::And: return Value::Bool(a.b && b.b);
      case BinOp::Or: return Value::Bool(a.b || b.b);
      // Stands for Xor, the only other operator Binary sends here.
      default: return Value::Bool(a.b != b.b);
    }
  }
  // Any other mix works on bits. True is -1, all bits set, so True And 6 is 6, an Integer. Two
  // operands within 16 bits give a result within 16 bits, so Int does not refuse it.
  const int32_t x = ToLong(a), y = ToLong(b);
  const int32_t r = op == BinOp::And ? (x & y) : op == BinOp::Or ? (x | y) : (x ^ y);
  return ArithmeticType(a, b) == VType::Integer ? Value::Int(r) : Value::Long(r);
}

// The two texts joined, in one block of their length.
Value Joined(const Value& a, const Value& b) {
  // Each operand needs its own scratch: with a shared one, joining two numbers would overwrite the
  // first text while x still points to it.
  VString scratchA, scratchB;
  const std::string_view x = TextOf(a, scratchA), y = TextOf(b, scratchB);
  VString out;
  out.reserve(x.size() + y.size());
  out.append(x).append(y);
  return Value::Str(std::move(out));
}

}  // namespace

Value Binary(BinOp op, const Value& a, const Value& b) {
  switch (op) {
    case BinOp::Concat: return Joined(a, b);
    case BinOp::Add:
      // Plus joins only when both sides are texts: "1" + "2" is "12", but "1" + 2 is the Double 3.
      // Concat joins whatever TextOf can render.
      if (a.type == VType::String && b.type == VType::String) return Joined(a, b);
      return Arithmetic(op, a, b);
    case BinOp::Eq: return Value::Bool(Compare(a, b) == 0);
    case BinOp::Ne: return Value::Bool(Compare(a, b) != 0);
    case BinOp::Lt: return Value::Bool(Compare(a, b) < 0);
    case BinOp::Le: return Value::Bool(Compare(a, b) <= 0);
    case BinOp::Gt: return Value::Bool(Compare(a, b) > 0);
    case BinOp::Ge: return Value::Bool(Compare(a, b) >= 0);
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor: return Logical(op, a, b);
    default: return Arithmetic(op, a, b);
  }
}

Value Negate(const Value& v) {
  if (v.type == VType::Double || v.type == VType::String) return Value::Dbl(-ToDouble(v));
  // Widened before the sign changes, so that -2147483648 raises Overflow in Long instead of
  // overflowing in the negation.
  if (v.type == VType::Long) return Value::Long(-int64_t{v.i});
  // Integer, Boolean and Empty end as Integer: the negation of True is 1, and that of -32768
  // raises Overflow.
  return Value::Int(-ToLong(v));
}

Value Not(const Value& v) {
  if (v.type == VType::Boolean) return Value::Bool(!v.b);
  // Flips all 32 bits, so Not 5 is -6. A Double is rounded by ToLong first and the result is a
  // Long.
  const int32_t r = ~ToLong(v);
  return v.type == VType::Long || v.type == VType::Double ? Value::Long(r) : Value::Int(r);
}

namespace {

VARTYPE ElementVariantType(DeclType element) {
  switch (element) {
    case DeclType::Integer: return VT_I2;
    case DeclType::Long: return VT_I4;
    case DeclType::Boolean: return VT_BOOL;
    default: return VT_R8;
  }
}

SAFEARRAY* ToSafeArray(const ArrayData& array) {
  if (array.bounds.empty() || array.bounds.size() > kMaxSafeArrayDims) Raise(VbaError::kTypeMismatch);
  const VARTYPE vt = ElementVariantType(array.element);
  // SAFEARRAY bounds are listed with the slowest index first.
  SAFEARRAYBOUND bounds[kMaxSafeArrayDims] = {};
  const size_t dims = array.bounds.size();
  for (size_t k = 0; k < dims; ++k)
    bounds[k] = {static_cast<ULONG>(array.bounds[dims - 1 - k].count), array.bounds[dims - 1 - k].lower};
  SAFEARRAY* out = SafeArrayCreate(vt, static_cast<UINT>(dims), bounds);
  if (!out) Raise(VbaError::kOutOfMemory);
  void* data = nullptr;
  SafeArrayAccessData(out, &data);
  if (const size_t bytes = array.items.size() * out->cbElements; bytes >= kPreparedBlockBytes)
    PrepareBlock(data, bytes);
  for (size_t n = 0; n < array.items.size(); ++n) {
    const Value& item = array.items[n];
    switch (vt) {
      // Goes through Int for its range check, so the cast to 16 bits cannot cut a value short.
      case VT_I2: static_cast<int16_t*>(data)[n] = static_cast<int16_t>(Value::Int(ToLong(item)).i); break;
      case VT_I4: static_cast<LONG*>(data)[n] = ToLong(item); break;
      case VT_BOOL: static_cast<VARIANT_BOOL*>(data)[n] = ToBool(item) ? VARIANT_TRUE : VARIANT_FALSE; break;
      default: static_cast<double*>(data)[n] = ToDouble(item); break;
    }
  }
  SafeArrayUnaccessData(out);
  return out;
}

Value FromSafeArray(SAFEARRAY* array) {
  // A null array is read as Empty, not as an array without elements.
  if (!array) return Value();
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  const UINT dims = SafeArrayGetDim(array);
  std::vector<ArrayBound> bounds(dims);
  for (UINT k = 0; k < dims; ++k)
    bounds[k] = {array->rgsabound[dims - 1 - k].lLbound, static_cast<int32_t>(array->rgsabound[dims - 1 - k].cElements)};
  // The language's types here have no byte, so VT_UI1 elements widen to Integer, which holds 0 to
  // 255 without loss.
  const DeclType element = vt == VT_I4 ? DeclType::Long : vt == VT_I2 || vt == VT_UI1 ? DeclType::Integer
                           : vt == VT_BOOL                  ? DeclType::Boolean
                                                            : DeclType::Double;
  Value out;
  out.type = VType::Array;
  // MakeArray applies the element limit and sizes the items, so the loop below only overwrites
  // defaults and its bound matches the dimensions read above.
  out.arr = MakeArray(element, std::move(bounds));
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) Raise(VbaError::kTypeMismatch);
  for (size_t n = 0; n < out.arr->items.size(); ++n) {
    switch (vt) {
      case VT_I2: out.arr->items[n] = Value::Int(static_cast<int16_t*>(data)[n]); break;
      case VT_UI1: out.arr->items[n] = Value::Int(static_cast<BYTE*>(data)[n]); break;
      case VT_I4: out.arr->items[n] = Value::Long(static_cast<LONG*>(data)[n]); break;
      case VT_BOOL: out.arr->items[n] = Value::Bool(static_cast<VARIANT_BOOL*>(data)[n] != 0); break;
      default: out.arr->items[n] = Value::Dbl(static_cast<double*>(data)[n]); break;
    }
  }
  SafeArrayUnaccessData(array);
  return out;
}

// The text as a BSTR, made in one block (resident before it is filled,
// when it is large).
BSTR BstrOf(std::string_view text) {
  // The first pass only counts UTF-16 units, so that the BSTR can be allocated once at its exact
  // length. Both passes decode in the same way and must stay in step, or the second would write
  // past the block or leave part of it unset.
  size_t units = 0;
  for (size_t at = 0; at < text.size();) units += compat_com::DecodeUtf8(text, at) >= 0x10000 ? 2 : 1;
  // Keeps the size in bytes, with the terminator, within a UINT; the cast in the allocation would
  // otherwise shorten the length.
  if (units > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 1) Raise(VbaError::kOutOfMemory);
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!out) Raise(VbaError::kOutOfMemory);
  if (units * sizeof(OLECHAR) >= kPreparedBlockBytes) PrepareBlock(out, units * sizeof(OLECHAR));
  OLECHAR* next = out;
  for (size_t at = 0; at < text.size();) {
    char32_t cp = compat_com::DecodeUtf8(text, at);
    if (cp >= 0x10000) {
      // Code points beyond 16 bits split into two surrogates of ten bits each: U+1F600 less
      // 0x10000 is 0xF600, which gives D83D and then DE00.
      cp -= 0x10000;
      *next++ = static_cast<OLECHAR>(0xD800 + (cp >> 10));
      cp = 0xDC00 + (cp & 0x3FF);
    }
    *next++ = static_cast<OLECHAR>(cp);
  }
  return out;
}

// The BSTR's text, a lone surrogate as U+FFFD, made in one block.
VString TextOfBstr(BSTR text) {
  // The length comes from the BSTR itself, so embedded null characters are kept. A null BSTR has
  // length 0 and reads as an empty text.
  const std::u16string_view units(text ? text : u"", SysStringLen(text));
  // One decoder serves both the measuring and the writing pass, so the two cannot disagree on
  // pairs or replacements.
  const auto scan = [&](auto&& take) {
    for (size_t i = 0; i < units.size(); ++i) {
      char32_t cp = units[i];
      // A high surrogate counts as half of a pair only if a low one follows within the text; the
      // branch then steps over that second unit.
      if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
      else if (cp >= 0xD800 && cp <= 0xDFFF)
        cp = 0xFFFD;
      take(cp);
    }
  };
  size_t bytes = 0;
  // These limits mirror those in AppendUtf8. If they drifted apart, the reserved block would be
  // too small and grow, or too large.
  scan([&](char32_t cp) { bytes += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; });
  VString out;
  out.reserve(bytes);
  scan([&](char32_t cp) { AppendUtf8(out, cp); });
  return out;
}

}  // namespace

void ToVariant(const Value& v, VARIANT* out) {
  // Sets the type to VT_EMPTY first, which is all that an Empty value needs.
  VariantInit(out);
  switch (v.type) {
    case VType::Empty: break;
    case VType::Boolean: out->vt = VT_BOOL, out->boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VType::Integer: out->vt = VT_I2, out->iVal = static_cast<int16_t>(v.i); break;
    case VType::Long: out->vt = VT_I4, out->lVal = v.i; break;
    case VType::Double: out->vt = VT_R8, out->dblVal = v.d; break;
    case VType::String: out->vt = VT_BSTR, out->bstrVal = BstrOf(v.s); break;
    case VType::Object:
      out->vt = VT_DISPATCH;
      out->pdispVal = v.obj.Get();
      // The VARIANT owns a reference of its own, which the caller's clearing releases, so v keeps
      // the one it had. Nothing travels as VT_DISPATCH with a null pointer.
      if (out->pdispVal) out->pdispVal->AddRef();
      break;
    case VType::Array:
      out->parray = ToSafeArray(*v.arr);
      // The type is read from the array just made, because ToSafeArray may have chosen doubles for
      // the declared element type.
      out->vt = static_cast<VARTYPE>(VT_ARRAY | out->parray->vt);
      break;
  }
}

size_t VariantBytes(const Value& v) {
  // An upper bound found without decoding: in UTF-8 one to three bytes make one unit and four
  // bytes make two, so units never outnumber bytes. One two-byte letter is counted as 2 * 3 + 4 =
  // 10 bytes where 8 are needed. The additions are for the terminator and the length prefix.
  if (v.type == VType::String) return sizeof(OLECHAR) * (v.s.size() + 1) + sizeof(uint32_t);
  // Counts each element as a double, the widest kind ToSafeArray writes.
  if (v.type == VType::Array && v.arr) return sizeof(double) * v.arr->items.size() + sizeof(SAFEARRAY);
  return 0;
}

Value FromVariant(const VARIANT& in) {
  const VARIANT* v = &in;
  // Follows a reference to another VARIANT for one level; the inner one may itself hold a
  // reference to a plain value, which the byRef tests below read.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  const bool byRef = (v->vt & VT_BYREF) != 0;
  const VARTYPE vt = static_cast<VARTYPE>(v->vt & ~VT_BYREF);
  // Tested before the switch because the array flag is combined with the element type, so no case
  // below would match it.
  if (vt & VT_ARRAY) return FromSafeArray(byRef ? *v->pparray : v->parray);
  switch (vt) {
    case VT_BOOL: return Value::Bool((byRef ? *v->pboolVal : v->boolVal) != 0);
    case VT_I2: return Value::Int(byRef ? *v->piVal : v->iVal);
    case VT_UI1: return Value::Int(byRef ? *v->pbVal : v->bVal);
    case VT_I4: return Value::Long(byRef ? *v->plVal : v->lVal);
    case VT_R8: return Value::Dbl(byRef ? *v->pdblVal : v->dblVal);
    case VT_BSTR: return Value::Str(TextOfBstr(byRef ? *v->pbstrVal : v->bstrVal));
    // ObjRef adds its own reference here, so the VARIANT still owns its one and must be cleared by
    // whoever holds it.
    case VT_DISPATCH: return Value::Object(ObjRef(byRef ? *v->ppdispVal : v->pdispVal));
    // Types without a counterpart become Empty instead of raising an error, as does VT_EMPTY
    // itself.
    default: return Value();
  }
}

}  // namespace compat_vba
