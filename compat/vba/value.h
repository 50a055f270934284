#pragma once
// The interpreter's values: the kinds a macro variable holds (Empty,
// Boolean, Integer, Long, Double, String, Object, arrays of any of them),
// the declared types that coerce what is stored, the language's arithmetic
// and comparisons, and the passage to and from automation VARIANTs.
// Conversions that do not fit raise Overflow, impossible ones Type
// mismatch (errors.h).
//
// Thread: the UI thread that runs the macro; values are not shared.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/oleauto.h"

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

 private:
  IDispatch* p_ = nullptr;
};

struct ArrayData;

struct Value {
  VType type = VType::Empty;
  bool b = false;
  int32_t i = 0;  // Integer and Long
  double d = 0;
  std::string s;
  ObjRef obj;
  std::shared_ptr<ArrayData> arr;

  static Value Bool(bool v);
  static Value Int(int32_t v);  // Integer (16 bits); Overflow beyond
  static Value Long(int64_t v);  // Overflow beyond 32 bits
  static Value Dbl(double v);
  static Value Str(std::string v);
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
  std::vector<Value> items;
};

// More elements than this are Out of memory.
inline constexpr int64_t kMaxArrayElements = int64_t{16} << 20;

std::shared_ptr<ArrayData> MakeArray(DeclType element, std::vector<ArrayBound> bounds);
// The element at indices (one per dimension); Subscript out of range.
Value& ArrayItem(ArrayData& array, const std::vector<int32_t>& indices);

// The value as a declared type holds it (arrays are copied: assignment
// gives the target its own elements).
Value Coerce(const Value& v, DeclType type);
Value DefaultOf(DeclType type);
double ToDouble(const Value& v);
int32_t ToLong(const Value& v);  // rounds half to even
bool ToBool(const Value& v);
std::string ToStr(const Value& v);
bool IsNumeric(const Value& v);
// A copy whose array, if any, is its own.
Value CopyValue(const Value& v);

enum class BinOp : uint8_t { Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Xor };
Value Binary(BinOp op, const Value& a, const Value& b);
Value Negate(const Value& v);
Value Not(const Value& v);

// To an argument or a put's value (arrays as VT_ARRAY of R8, I4, I2 or
// BOOL); the caller clears it.
void ToVariant(const Value& v, VARIANT* out);
// From a result or an out-argument (read through VT_BYREF).
Value FromVariant(const VARIANT& v);

}  // namespace compat_vba
