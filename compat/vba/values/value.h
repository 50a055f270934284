#pragma once
// The interpreter's values: the kinds a macro variable holds (Empty,
// Boolean, Byte, Integer, Long, Single, Double, Date, String, Object, the
// Error value of a missing optional argument, records of user types, arrays
// of any of them, Null, Currency and Decimal: variant_kinds.h), the
// declared types that coerce what is stored, the
// language's arithmetic and comparisons, and the passage to and from
// automation VARIANTs. Conversions that do not fit raise Overflow,
// impossible ones Type mismatch (errors.h). Texts, array elements and
// bounds and record fields are charged to the thread's value budget
// (value_memory.h); the operations read their operands in place and make
// each result once, so that a statement on a text near the budget costs
// one copy of it.
//
// Thread: the UI thread that runs the macro; values are not shared.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/oleauto.h"
#include "vba/interp/paths.h"
#include "vba/values/value_memory.h"

namespace compat_vba {

enum class VType : uint8_t {
  Empty,
  Boolean,
  Byte,
  Integer,
  Long,
  Single,
  Double,
  Date,
  String,
  Object,
  Error,   // a missing optional argument (IsMissing)
  Record,  // a value of a user type
  Array,
  Null,      // no valid data: propagates through operators (variant_kinds.h)
  Currency,  // a whole number of ten-thousandths (cy)
  Decimal,   // a 96-bit whole number (i high, lo low) over 10^scale, b the sign
};
// What a declaration says a variable holds; Variant takes any value.
enum class DeclType : uint8_t {
  Variant, Boolean, Byte, Integer, Long, Single, Double, Date, String, Object, Record, Currency
};

// The most dimensions an array may have; more is refused where they are
// written ("Too many dimensions").
inline constexpr size_t kMaxDimensions = 60;

// Arrays and records held in one another deeper than this are Out of
// stack space when they are copied: a copy goes down one level at a time,
// and nothing makes a value deeper than a few links beyond what it copied.
// The deepest record a module may declare (user types 64 deep, each an
// array of the next) stays well within it.
inline constexpr int kMaxValueNesting = 256;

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
  // The reference, handed to the caller (who releases it).
  IDispatch* Detach() noexcept { return std::exchange(p_, nullptr); }

 private:
  IDispatch* p_ = nullptr;
};

struct ArrayData;
struct UserType;

// One reference to an array's or a record's block, counted in the block
// itself (ArrayData::refs): a value holds one pointer, and the block takes
// no separate count beside it. The last reference gives the block back to
// the budget. Null: no block.
class ArrayRef {
 public:
  ArrayRef() = default;
  ArrayRef(std::nullptr_t) noexcept {}
  ArrayRef(const ArrayRef& o) noexcept;
  ArrayRef(ArrayRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ArrayRef& operator=(ArrayRef o) noexcept {
    swap(o);
    return *this;
  }
  ~ArrayRef();
  // A new block with no elements, its one reference held by the result.
  static ArrayRef Make();

  ArrayData* get() const noexcept { return p_; }
  ArrayData* operator->() const noexcept { return p_; }
  ArrayData& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // How many references the block has (0 for null).
  size_t use_count() const noexcept;
  void reset() noexcept { ArrayRef().swap(*this); }
  void swap(ArrayRef& o) noexcept { std::swap(p_, o.p_); }
  friend bool operator==(const ArrayRef& a, const ArrayRef& b) noexcept { return a.p_ == b.p_; }

 private:
  ArrayData* p_ = nullptr;
};

// A value in 24 bytes: the type with a Boolean's or an integer's value,
// one word that a real, a text or an object shares (the type says which
// it holds), and the block of an array or a record. A text is kept in a
// block of its own, an empty one in none; a moved-from value keeps its
// type and holds an empty text, Nothing or no block.
struct Value {
  Value() noexcept : d(0) {}
  Value(const Value& other);
  Value(Value&& other) noexcept;
  // Assignment hands the old value's blocks to the value it came from (a
  // temporary, soon gone) or frees them at once.
  Value& operator=(Value&& other) noexcept {
    Swap(other);
    return *this;
  }
  Value& operator=(const Value& other) {
    Value copy(other);
    Swap(copy);
    return *this;
  }
  ~Value();
  void Swap(Value& other) noexcept;

  // A String's text (empty for any other value).
  const VString& Text() const noexcept;
  // A String's text, taken: the value is left an empty text.
  VString TakeText() noexcept;
  // An Object's object (null: Nothing, and for any other value).
  IDispatch* Dispatch() const noexcept { return type == VType::Object ? dispatch : nullptr; }
  // The bytes of the value's own text block (0 without one).
  size_t TextBlockBytes() const noexcept;

  VType type = VType::Empty;
  bool b = false;
  uint8_t scale = 0;  // Decimal: the power of ten the number is divided by
  // Byte, Integer and Long; a String: how many of its text's first bytes
  // are known to be ASCII (0 when it is made; the Mid statement keeps it,
  // and only appending and that statement change a text in place).
  int32_t i = 0;
  union {
    double d;             // Single, Double and Date (days since 30 December 1899)
    int64_t cy;           // Currency: ten-thousandths
    uint64_t lo;          // Decimal: the low 64 bits of the number
    VString* text;        // String: its own block, null for an empty text
    IDispatch* dispatch;  // Object: one reference, null for Nothing
  };
  // An array's elements, or a record's fields (Record: record names its
  // type, no bounds). A Record whose block is an array of records stands
  // for element i of it (RecordFields): such a value is only ever a
  // place's or a read's, never kept; CopyValue makes a record of it.
  ArrayRef arr;

  static Value Bool(bool v);
  static Value Byte(int64_t v);  // Overflow outside 0 to 255
  static Value Int(int32_t v);   // Integer (16 bits); Overflow beyond
  static Value Long(int64_t v);  // Overflow beyond 32 bits
  static Value Sng(double v);    // rounded to single precision; Overflow beyond
  static Value Dbl(double v);
  static Value Date(double days);
  static Value Str(VString&& v);
  static Value Str(std::string_view v);
  static Value Str(const char* v) { return Str(std::string_view(v)); }
  static Value Object(ObjRef v);
  // The value of an optional Variant parameter left out.
  static Value Missing();
  static Value Null();
  static Value Cur(int64_t tenThousandths);
};

struct ArrayBound {
  int32_t lower;
  int32_t count;
};

// How many places in use lie in an array or a record (a ByRef argument,
// a With block, a For Each, the target of a statement whose value is being
// evaluated): while any does, the array may not be erased, dimensioned
// again or replaced ("This array is fixed or temporarily locked"). A copy
// of the array starts with none.
struct LockCount {
  uint32_t held = 0;
  LockCount() = default;
  LockCount(const LockCount&) noexcept {}
  LockCount& operator=(const LockCount&) noexcept { return *this; }
};

// How many ArrayRefs hold a block; a copy of the block starts with none.
struct RefCount {
  size_t held = 0;
  RefCount() = default;
  RefCount(const RefCount&) noexcept {}
  RefCount& operator=(const RefCount&) noexcept { return *this; }
};

// An array's elements with the last index varying slowest, as the
// language keeps them (the first index varies fastest). No bounds: a
// dynamic array not dimensioned yet. A record keeps its fields here too,
// in declaration order (its value's type is Record). An array of records
// (HoldsRecords) keeps each element's fields in a row, element after
// element, with no block of their own: a record costs what its fields
// cost. The elements are
// made with the array and never move: a new shape is a new ArrayData, so
// that a place inside one stays valid while the array lives. An array
// declared with bounds (a variable's or a field's) is fixed for good: it
// is never dimensioned again nor replaced, and Erase resets its elements.
struct ArrayData {
  ArrayData() = default;
  ArrayData(const ArrayData&) = default;
  ArrayData& operator=(const ArrayData&) = delete;
  // What only this array holds goes one level at a time, without a
  // recursion as deep as the nesting.
  ~ArrayData();

  // The small members first, so that the block takes 72 bytes.
  DeclType element = DeclType::Variant;
  // A record's fields rather than an array's elements: a record and an
  // array of records of its type are never taken for one another.
  bool isRecord : 1 = false;
  // Declared with bounds: its shape never changes (FixedArray). A copy is
  // a dynamic array of its own; the fields of a copied record keep theirs.
  bool fixed : 1 = false;
  // Elements of fixed length ("String * n", fixed_text.h): what is stored
  // in one is padded or cut to n. Kept by the copies a record's fields
  // make, not by a copy of the array alone (a Variant's is of texts).
  uint16_t textLength = 0;
  LockCount locks;
  const UserType* record = nullptr;  // the element's type when element is Record
  VVector<ArrayBound> bounds;
  VVector<Value> items;
  RefCount refs;
};

// An array whose elements are records of one type, kept as their fields
// in a row (the elements' values are RecordAt's).
inline bool HoldsRecords(const ArrayData& a) noexcept {
  return a.element == DeclType::Record && a.record && !a.isRecord;
}

inline ArrayRef::ArrayRef(const ArrayRef& o) noexcept : p_(o.p_) {
  if (p_) ++p_->refs.held;
}
inline size_t ArrayRef::use_count() const noexcept { return p_ ? p_->refs.held : 0; }

// What a value and an array's or record's block take: the budget's
// estimates (MakeArray, MakeRecord, CopyArray) count in these.
static_assert(sizeof(Value) == 24);
static_assert(sizeof(ArrayData) == 72);

// "This array is fixed or temporarily locked" when v is an array or a
// record that a place in use lies in: it may not be let go of.
void RefuseIfLocked(const Value& v);
// "This array is fixed or temporarily locked" when v is a fixed array:
// reached through a reference (a parameter, a Variant), it may not take
// new bounds nor be replaced.
void RefuseIfFixed(const Value& v);

// A field of a user type: its declared type, and for an array its fixed
// bounds (none: a dynamic array).
struct FieldInfo {
  const std::string* name = nullptr;
  DeclType type = DeclType::Variant;
  const UserType* record = nullptr;
  bool isArray = false;
  std::vector<ArrayBound> bounds;
  // A fixed-length text ("String * n"; of each element for an array).
  uint16_t textLength = 0;
};

// A user type (Type ... End Type), made when the module is compiled.
struct UserType {
  const std::string* name = nullptr;
  bool isPublic = true;
  std::vector<FieldInfo> fields;
  // The field's index by name (any letter case); -1 when there is none.
  int FieldIndex(std::string_view field) const;
  // The bytes a new record of the type takes (its fields' records and
  // arrays included), measured once when first needed (0: not yet); at
  // most SIZE_MAX, however the type's size doubles with its nesting.
  mutable size_t newBytes = 0;
};

// More elements than this are Out of memory.
inline constexpr int64_t kMaxArrayElements = int64_t{16} << 20;

// Subscript out of range for a negative count, Out of memory beyond
// kMaxArrayElements, and Out of memory at once, before anything is made,
// when the array with its elements' records would pass what is left of
// the budget. Making records counts on the thread's meter
// (ValueMemory::Meter), as do MakeRecord and CopyArray.
ArrayRef MakeArray(DeclType element, const UserType* record, const std::vector<ArrayBound>& bounds);
// An array declared with bounds: MakeArray's, fixed for good.
ArrayRef FixedArray(DeclType element, const UserType* record, const std::vector<ArrayBound>& bounds);
// A dynamic array of the element type without bounds yet.
ArrayRef EmptyArray(DeclType element, const UserType* record = nullptr);
// A copy of the array, charged like the original (records and arrays in
// it are copied too); Out of stack space for a nesting deeper than
// kMaxValueNesting, Out of memory at once when the copy would pass what
// is left of the budget. The copy is a dynamic array, as an assignment or
// a value passed on makes it; the fixed fields of records in it stay fixed.
ArrayRef CopyArray(const ArrayData& array);
// The element's number at indices (one per dimension), counted as the
// elements are kept; Subscript out of range, also for no indices (an
// array without bounds has no element).
size_t ElementIndex(const ArrayData& array, const int32_t* indices, size_t count);
// The element at indices of an array that does not hold records (those
// have no value of their own per element: RecordAt).
Value& ArrayItem(ArrayData& array, const int32_t* indices, size_t count);
// Element n of an array of records, where it is kept: a Record value
// whose fields are the element's in the array's block.
Value RecordAt(const ArrayRef& array, size_t n);
// A new record of the type with each field at its default; Out of memory
// at once when it would pass what is left of the budget.
ArrayRef MakeRecord(const UserType& type);

// One record's fields where they are kept: the record's own block, or
// its element's row in an array of records (block).
struct RecordSpan {
  ArrayData* block = nullptr;
  const UserType* type = nullptr;
  Value* fields = nullptr;
  size_t count = 0;
  explicit operator bool() const noexcept { return type != nullptr; }
  Value& operator[](size_t k) const noexcept { return fields[k]; }
};
// The fields of v when it is a record (of type, when one is given);
// empty for anything else, an array of records included.
RecordSpan RecordFields(const Value& v, const UserType* type = nullptr);
// Whether v is an element of an array of records (RecordAt), not a
// record of its own.
bool IsElementRecord(const Value& v) noexcept;
// Whether field k of the type is an array its declaration gives bounds
// (its elements are part of the record's storage).
bool FixedField(const UserType& type, size_t field);

// The value as a declared type holds it (arrays and records are copied:
// assignment gives the target its own elements). From a value that goes
// anyway, a text or an array that no other value holds is moved, not
// copied. A record coerces only to its own type.
Value Coerce(const Value& v, DeclType type, const UserType* record = nullptr);
Value Coerce(Value&& v, DeclType type, const UserType* record = nullptr);
Value DefaultOf(DeclType type, const UserType* record = nullptr);
double ToDouble(const Value& v);
// The date a value stands for: a number's days, or a text that reads as a
// number or as a date (dates.h ParseDateText); Type mismatch for another
// text, Overflow beyond the dates' range.
double ToDate(const Value& v);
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
// Whether the value is a number or a text that reads as one.
bool IsNumeric(const Value& v);
// A number's text as the language writes it (no leading blank).
std::string NumberText(const Value& v);
// Reads a number as the language reads text: blanks around it, a sign,
// thousands separators, a fraction, an exponent (E or D), or &H/&O
// digits. False when the whole text is not one.
bool ParseNumber(std::string_view text, double& out);
// Whether the array v may be held where an array of that element type is
// declared: any array where the element is Variant, else only an array of
// that element type (of records, of that user type).
bool OfElementType(const Value& v, DeclType element, const UserType* record);
// A copy whose array or record, if any, is its own.
Value CopyValue(const Value& v);
Value CopyValue(Value&& v);
// Whether the value is a number kind (Byte to Double, Date not).
bool IsNumberKind(VType t);

enum class BinOp : uint8_t {
  Add, Sub, Mul, Div, IntDiv, Mod, Pow, Concat, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Xor, Eqv, Imp, Like, Is
};
class WorkMeter;

// text: texts compare without regard to case (Option Compare Text); work
// (null: none) counts the steps of a long Like, which takes paths.
Value Binary(BinOp op, const Value& a, const Value& b, bool text = false, WorkMeter* work = nullptr,
             Paths paths = Paths::kFast);
Value Negate(const Value& v);
Value Not(const Value& v);
// -1, 0 or 1 as the comparison operators order a and b.
int Compare(const Value& a, const Value& b, bool text = false);
// Whether text matches the pattern of the Like operator (?, *, #, [list],
// [!list]), in time near linear in both (like.cpp). Invalid pattern for
// a list without its end or with a range that runs backwards.
bool Like(std::string_view text, std::string_view pattern, bool ignoreCase, WorkMeter* work = nullptr,
          Paths paths = Paths::kFast);

// To an argument or a put's value (reals and dates as R8, arrays as
// VT_ARRAY of R8, I4, I2, UI1 or BOOL); the caller clears it.
void ToVariant(const Value& v, VARIANT* out);
// The most that ToVariant takes from the heap for the value (a text's
// BSTR, an array's elements).
size_t VariantBytes(const Value& v);
// From a result or an out-argument (read through VT_BYREF).
Value FromVariant(const VARIANT& v);

}  // namespace compat_vba
