#pragma once
// The interpreter's values: the kinds a macro variable holds (Empty,
// Boolean, Integer, Long, Double, String, Object, arrays of any of them),
// the declared types that coerce what is stored, the language's arithmetic
// and comparisons, and the passage to and from automation VARIANTs.
// Conversions that do not fit raise Overflow, impossible ones Type
// mismatch (errors.h). Texts and array elements are charged to the
// thread's value budget (value_memory.h); the operations read their
// operands in place and make each result once, so that a statement on a
// text near the budget costs one copy of it.
//
// Thread: the UI thread that runs the macro; values are not shared.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/oleauto.h"
#include "value_memory.h"

namespace compat_vba {

enum class VType : uint8_t { Empty, Boolean, Integer, Long, Double, String, Object, Array };
// What a declaration says a variable holds; Variant takes any value.
enum class DeclType : uint8_t { Variant, Boolean, Integer, Long, Double, String, Object };

// One reference to an automation object (null is Nothing).
class ObjRef {
 public:
  ObjRef() = default;
  explicit ObjRef(IDispatch* p, bool addRef = true) : p_(p) {
    if (p_ && addRef) p_->AddRef();
  }
  ObjRef(const ObjRef& o) : ObjRef(o.p_) {}
  ObjRef(ObjRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ObjRef& operator=(ObjRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ObjRef() {
    if (p_) p_->Release();
  }
  IDispatch* Get() const { return p_; }
  void Swap(ObjRef& o) noexcept { std::swap(p_, o.p_); }

 private:
  IDispatch* p_ = nullptr;
};

struct ArrayData;

struct Value {
  Value() = default;
  Value(const Value&) = default;
  Value(Value&&) noexcept = default;
  // Assignment hands the old value's blocks to the value it came from (a
  // temporary, soon gone) or frees them at once: a string's own assignment
  // would keep its block when the new text is shorter.
  Value& operator=(Value&& other) noexcept {
    Swap(other);
    return *this;
  }
  Value& operator=(const Value& other) {
    Value copy(other);
    Swap(copy);
    return *this;
  }
  ~Value() = default;
  void Swap(Value& other) noexcept;

  VType type = VType::Empty;
  bool b = false;
  int32_t i = 0;  // Integer and Long
  double d = 0;
  VString s;
  ObjRef obj;
  std::shared_ptr<ArrayData> arr;

  static Value Bool(bool v);
  static Value Int(int32_t v);  // Integer (16 bits); Overflow beyond
  static Value Long(int64_t v);  // Overflow beyond 32 bits
  static Value Dbl(double v);
  static Value Str(VString&& v);
  static Value Str(std::string_view v);
  static Value Str(const char* v) { return Str(std::string_view(v)); }
  static Value Object(ObjRef v);
};

struct ArrayBound {
  int32_t lower;
  int32_t count;
};

// An array's elements with the last index varying slowest, as the
// language keeps them (the first index varies fastest).
struct ArrayData {
  DeclType element = DeclType::Variant;
  std::vector<ArrayBound> bounds;
  VVector<Value> items;
};

// More elements than this are Out of memory.
inline constexpr int64_t kMaxArrayElements = int64_t{16} << 20;

std::shared_ptr<ArrayData> MakeArray(DeclType element, std::vector<ArrayBound> bounds);
// A copy of the array, charged like the original.
std::shared_ptr<ArrayData> CopyArray(const ArrayData& array);
// The element at indices (one per dimension); Subscript out of range.
Value& ArrayItem(ArrayData& array, const std::vector<int32_t>& indices);

// The value as a declared type holds it (arrays are copied: assignment
// gives the target its own elements). From a value that goes anyway, a
// text or an array that no other value holds is moved, not copied.
Value Coerce(const Value& v, DeclType type);
Value Coerce(Value&& v, DeclType type);
Value DefaultOf(DeclType type);
double ToDouble(const Value& v);
int32_t ToLong(const Value& v);  // rounds half to even
bool ToBool(const Value& v);
VString ToStr(const Value& v);
// The value's text: a String's own, without a copy, else its conversion
// kept in scratch. Valid while the value and scratch are.
std::string_view TextOf(const Value& v, VString& scratch);
// The text for the host (a message box, an error's description).
std::string ToHostText(const Value& v);
// The code point in UTF-8 at the end of out.
void AppendUtf8(VString& out, char32_t cp);
bool IsNumeric(const Value& v);
// A copy whose array, if any, is its own.
Value CopyValue(const Value& v);
Value CopyValue(Value&& v);

enum class BinOp : uint8_t { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Xor };
Value Binary(BinOp op, const Value& a, const Value& b);
Value Negate(const Value& v);
Value Not(const Value& v);

// To an argument or a put's value (arrays as VT_ARRAY of R8, I4, I2 or
// BOOL); the caller clears it.
void ToVariant(const Value& v, VARIANT* out);
// The most that ToVariant takes from the heap for the value (a text's
// BSTR, an array's elements).
size_t VariantBytes(const Value& v);
// From a result or an out-argument (read through VT_BYREF).
Value FromVariant(const VARIANT& v);

}  // namespace compat_vba
