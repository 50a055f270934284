#include "vba/values/value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "vba/front/lexer.h"
#include "vba/host/errors.h"
#include "vba/host/work.h"
#include "vba/library/dates.h"
#include "vba/library/text.h"
#include "vba/values/fixed_text.h"
#include "vba/values/variant_kinds.h"

namespace compat_vba {

namespace {

// A text's own block, charged like the text's characters.
VString* NewText(VString&& from) {
  // The allocation is the step that can fail, and it comes first: from is still whole then and
  // frees itself. Moving a VString does not throw, so the block is not lost between the two steps.
  ValueAllocator<VString> alloc;
  VString* block = alloc.allocate(1);
  return ::new (static_cast<void*>(block)) VString(std::move(from));
}

void FreeText(VString* text) noexcept {
  if (!text) return;
  text->~VString();
  ValueAllocator<VString>().deallocate(text, 1);
}

// The word that a real, a text and an object share, as raw bits: copied
// and swapped without regard to which it holds.
uint64_t WordOf(const Value& v) {
  uint64_t word;
  std::memcpy(&word, &v.d, sizeof word);
  return word;
}
void SetWord(Value& v, uint64_t word) { std::memcpy(&v.d, &word, sizeof word); }

// What Text() refers to when a value holds no characters, so that it can hand out a reference
// without making a text.
const VString kNoText;

}  // namespace

// A copy owns its payload: a text gets a block of its own, an object one more reference, and arr
// is shared by count. If the text's block is refused, the constructor has not finished, so ~Value
// does not run and arr lets go by itself.
Value::Value(const Value& other) : type(other.type), b(other.b), scale(other.scale), i(other.i), d(0), arr(other.arr) {
  if (type == VType::String) text = other.text ? NewText(VString(*other.text)) : nullptr;
  else SetWord(*this, WordOf(other));
  if (type == VType::Object && dispatch) dispatch->AddRef();
}

Value::Value(Value&& other) noexcept
    : type(other.type), b(other.b), scale(other.scale), i(other.i), d(0), arr(std::move(other.arr)) {
  // The raw word moves over without touching a reference count. Zeroing it in other stops that
  // destructor from freeing the same text or releasing the same object; other keeps its kind and
  // reads as an empty text or Nothing.
  SetWord(*this, WordOf(other));
  if (type == VType::String || type == VType::Object) SetWord(other, 0);
}

Value::~Value() {
  if (type == VType::String) FreeText(text);
  else if (type == VType::Object && dispatch) dispatch->Release();
}

// Exchanges ownership as bits: no text is copied and no reference is added or released, so it
// cannot fail, and the two values may be of different kinds.
void Value::Swap(Value& other) noexcept {
  std::swap(type, other.type);
  std::swap(b, other.b);
  std::swap(scale, other.scale);
  std::swap(i, other.i);
  const uint64_t word = WordOf(*this);
  SetWord(*this, WordOf(other));
  SetWord(other, word);
  arr.swap(other.arr);
}

const VString& Value::Text() const noexcept { return type == VType::String && text ? *text : kNoText; }

// The characters move to the caller and the emptied block is freed at once. The value stays a
// String with a null text, which reads as an empty one.
VString Value::TakeText() noexcept {
  if (type != VType::String || !text) return VString();
  VString taken(std::move(*text));
  FreeText(std::exchange(text, nullptr));
  return taken;
}

// Counts what the text occupies now, so it goes by capacity, not length; characters that fit in
// the VString itself cost nothing more. CopiedTextBytes goes by length instead, since a copy is
// made anew.
size_t Value::TextBlockBytes() const noexcept {
  if (type != VType::String || !text) return 0;
  return sizeof(VString) + (text->capacity() > VString().capacity() ? text->capacity() + 1 : 0);
}

Value Value::Bool(bool v) {
  Value x;
  x.type = VType::Boolean;
  x.b = v;
  return x;
}

// Takes 64 bits so that a result worked out in a wider type is checked here rather than cut: 200 +
// 100 arrives as 300 and raises Overflow instead of becoming 44.
Value Value::Byte(int64_t v) {
  if (v < 0 || v > 255) Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Byte;
  x.i = static_cast<int32_t>(v);
  return x;
}

Value Value::Int(int32_t v) {
  if (v < -32768 || v > 32767) Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Integer;
  x.i = v;
  return x;
}

Value Value::Long(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Long;
  x.i = static_cast<int32_t>(v);
  return x;
}

Value Value::Sng(double v) {
  // The bound is tested before the cast, as a double beyond a float's range cannot be converted.
  // The value is rounded to a float but kept in d as a double: 0.1 becomes 0.100000001490116.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Single;
  x.d = static_cast<float>(v);
  return x;
}

Value Value::Dbl(double v) {
  if (!std::isfinite(v)) Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Double;
  x.d = v;
  return x;
}

Value Value::Date(double days) {
  if (!InDateRange(days)) Raise(VbaError::kOverflow);
  Value x;
  x.type = VType::Date;
  x.d = days;
  return x;
}

Value Value::Str(VString&& v) {
  Value x;
  // An empty text takes no block.
  if (!v.empty()) x.text = NewText(std::move(v));
  x.type = VType::String;
  return x;
}

Value Value::Str(std::string_view v) { return Str(VString(v)); }

Value Value::Object(ObjRef v) {
  Value x;
  // Detach hands over the reference v held, so none is added here; ~Value releases it.
  x.dispatch = v.Detach();
  x.type = VType::Object;
  return x;
}

// Automation's convention for an optional argument left out: an Error value that carries this
// code.
Value Value::Missing() {
  Value x;
  x.type = VType::Error;
  x.i = static_cast<int32_t>(DISP_E_PARAMNOTFOUND);
  return x;
}

Value Value::Null() {
  Value x;
  x.type = VType::Null;
  return x;
}

// The amount is a whole count of ten-thousandths, so 1.5 is held as 15000.
Value Value::Cur(int64_t tenThousandths) {
  Value x;
  x.type = VType::Currency;
  x.cy = tenThousandths;
  return x;
}

int UserType::FieldIndex(std::string_view field) const {
  for (size_t k = 0; k < fields.size(); ++k)
    if (SameName(*fields[k].name, field)) return static_cast<int>(k);
  return -1;
}

ArrayRef ArrayRef::Make() {
  // The block is charged through ValueAllocator and built in place. Its count starts at 1 for made
  // itself; ~ArrayRef undoes the two steps in reverse.
  ValueAllocator<ArrayData> alloc;
  ArrayData* block = alloc.allocate(1);
  ArrayRef made;
  made.p_ = ::new (static_cast<void*>(block)) ArrayData();
  made.p_->refs.held = 1;
  return made;
}

// The last reference destroys the block (its own destructor takes apart
// what only it holds, without deep recursion) and gives it back.
ArrayRef::~ArrayRef() {
  if (!p_ || --p_->refs.held != 0) return;
  p_->~ArrayData();
  ValueAllocator<ArrayData>().deallocate(p_, 1);
}

ArrayRef EmptyArray(DeclType element, const UserType* record) {
  ArrayRef array = ArrayRef::Make();
  array->element = element;
  array->record = record;
  return array;
}

namespace {

bool Nests(const Value& v) { return (v.type == VType::Array || v.type == VType::Record) && v.arr; }

// Byte counts that saturate: a size beyond any budget stays beyond it
// however often it doubles.
size_t SumBytes(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }
size_t TimesBytes(size_t a, size_t n) { return n != 0 && a > SIZE_MAX / n ? SIZE_MAX : a * n; }

// Making or copying records and arrays counts on the running macro's
// meter: a step a field or element, a few more a block taken.
constexpr size_t kStepsPerBlock = 8;
void CountSteps(size_t steps) {
  // A thread with no meter set counts nothing.
  if (WorkMeter* meter = ThreadValueMemory().Meter()) meter->Add(steps);
}

size_t NewRecordBytes(const UserType& type);

// What a record's fields take beside the record's own block: kept in a
// row of an array of records, this is all an element costs.
size_t NewRowBytes(const UserType& type) {
  const size_t bytes = NewRecordBytes(type);
  // Taking the block off a saturated size would turn it into an ordinary number, so it is passed
  // on as it is.
  return bytes == SIZE_MAX ? bytes : bytes - sizeof(ArrayData);
}

// The least that MakeArray charges for count elements in dims dimensions:
// the array's block, its bounds and elements (an array of records: each
// element's fields).
size_t NewArrayBytes(DeclType element, const UserType* record, size_t dims, size_t count) {
  // An array of records keeps its elements as rows of fields in one block, so an element costs its
  // fields and no ArrayData of its own. An array of 3 by 4 Longs comes to one ArrayData, two
  // bounds and twelve Values.
  const size_t each = element == DeclType::Record && record ? NewRowBytes(*record) : sizeof(Value);
  return SumBytes(sizeof(ArrayData) + dims * sizeof(ArrayBound), TimesBytes(each, count));
}

// What a new record's field holds beside its value: a record, an array
// (with the bounds its declaration gives), else nothing (an empty text
// is kept in the value).
size_t NewFieldBytes(const FieldInfo& field) {
  const size_t text = field.textLength ? FixedTextBytes(field.textLength) : 0;
  if (!field.isArray) return field.type == DeclType::Record && field.record ? NewRecordBytes(*field.record) : text;
  if (field.bounds.empty()) return sizeof(ArrayData);
  // The declared bounds multiply into the number of elements, and each may hold a fixed-length
  // text: 2 by 5 of them add ten times the bytes of one.
  size_t count = 1;
  for (const ArrayBound& b : field.bounds) count = TimesBytes(count, static_cast<size_t>(b.count));
  return SumBytes(NewArrayBytes(field.type, field.record, field.bounds.size(), count), TimesBytes(text, count));
}

// The least that MakeRecord charges. The compiler refuses a type that
// holds itself or nests more than a few dozen deep, so the recursion is
// short; each type is measured once (newBytes), so a type whose size
// doubles at each of its levels is measured in time linear in its fields.
size_t NewRecordBytes(const UserType& type) {
  // Zero stands for not measured yet, which no real size can be, as the record's own block is part
  // of it.
  if (type.newBytes != 0) return type.newBytes;
  size_t bytes = sizeof(ArrayData) + type.fields.size() * sizeof(Value);
  for (const FieldInfo& field : type.fields) bytes = SumBytes(bytes, NewFieldBytes(field));
  type.newBytes = bytes;
  return bytes;
}

// What a copy of a non-empty text takes: its block, and its characters
// when they do not fit in the block itself.
size_t CopiedTextBytes(const VString& text) {
  return sizeof(VString) + (text.size() > VString().capacity() ? text.size() + 1 : 0);
}

// The least that a copy of the array charges: its blocks, the texts too
// long to be kept in their values, and the arrays and records it holds,
// walked (and counted on the meter) before any of it is copied; each
// nested one is held while it is walked, as in CopyNested.
size_t CopiedBytes(const ArrayData& array, int depth);

// What a copy of count values takes beside their block (depth: that of
// the array or record they lie in).
size_t CopiedItemsBytes(const Value* items, size_t count, int depth) {
  size_t bytes = TimesBytes(sizeof(Value), count);
  for (size_t k = 0; k < count; ++k) {
    const Value& item = items[k];
    if (Nests(item)) bytes = SumBytes(bytes, CopiedBytes(*ArrayRef(item.arr), depth + 1));
    else if (item.type == VType::String && item.text) bytes = SumBytes(bytes, CopiedTextBytes(item.Text()));
  }
  CountSteps(count);
  return bytes;
}

size_t CopiedBytes(const ArrayData& array, int depth) {
  // The outermost array is depth 1. Nesting beyond the limit ends in the language's own stack
  // error, which keeps the recursion bounded.
  if (depth > kMaxValueNesting) Raise(VbaError::kOutOfStack);
  const size_t bytes = sizeof(ArrayData) + array.bounds.size() * sizeof(ArrayBound);
  return SumBytes(bytes, CopiedItemsBytes(array.items.data(), array.items.size(), depth));
}

// depth: how many arrays and records hold this one, counting itself. The
// meter's check may serve code that changes what is being copied: each
// nested array is held, by the copy's element that still shares it, while
// it is copied.
ArrayRef CopyNested(const ArrayData& array, int depth, bool inRecord);

// Copies of count values added to the block copy (at depth); the fixed
// arrays among them stay fixed when copy holds fields.
void CopyItems(const Value* items, size_t count, ArrayData& copy, int depth) {
  // Reads what copy is, so CopyNested and CopyRecord must set isRecord before they call.
  const bool fields = copy.isRecord || HoldsRecords(copy);
  copy.items.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    // The push shares a nested block with the source, and the line after puts a copy in its place,
    // so in the end the two arrays have no nested block in common.
    copy.items.push_back(items[k]);
    if (Nests(items[k])) copy.items.back().arr = CopyNested(*items[k].arr, depth + 1, fields);
  }
  CountSteps(kStepsPerBlock + count);
}

ArrayRef CopyNested(const ArrayData& array, int depth, bool inRecord) {
  if (depth > kMaxValueNesting) Raise(VbaError::kOutOfStack);
  auto copy = EmptyArray(array.element, array.record);
  copy->isRecord = array.isRecord;
  // Only a record's fields keep their fixed shape: they are declared so.
  copy->fixed = inRecord && array.fixed;
  // Outside a record the copy keeps its characters but is no longer marked as holding fixed-length
  // texts.
  copy->textLength = inRecord ? array.textLength : 0;
  copy->bounds = array.bounds;
  CopyItems(array.items.data(), array.items.size(), *copy, depth);
  return copy;
}

// A record of its own with a copy of the fields (an element of an array
// of records made a record); charged and held as CopyArray does.
ArrayRef CopyRecord(const RecordSpan& record) {
  // Measured whole before the first block is taken, so a record too big for the budget is refused
  // with nothing half made. No bounds are counted: a record has none.
  ThreadValueMemory().RefuseBeyond(SumBytes(sizeof(ArrayData), CopiedItemsBytes(record.fields, record.count, 1)));
  auto copy = EmptyArray(DeclType::Record, record.type);
  copy->isRecord = true;
  CopyItems(record.fields, record.count, *copy, 1);
  return copy;
}

// A record's fields at their defaults, added to items: a field's record
// and a field array with the bounds its declaration gives are made too.
void AppendFields(VVector<Value>& items, const UserType& type) {
  for (const FieldInfo& field : type.fields) {
    if (!field.isArray) {
      // DefaultOf makes a nested record through MakeRecord, which comes back here for that
      // record's fields.
      items.push_back(field.textLength ? FixedTextDefault(field.textLength) : DefaultOf(field.type, field.record));
      continue;
    }
    Value a;
    a.type = VType::Array;
    // Declared bounds give a fixed array of that size; without them the field starts as an array
    // with no dimensions and no items.
    a.arr = field.bounds.empty() ? EmptyArray(field.type, field.record)
                                 : FixedArray(field.type, field.record, field.bounds);
    MakeFixedTexts(*a.arr, field.textLength);
    items.push_back(std::move(a));
  }
}

}  // namespace

ArrayRef MakeArray(DeclType element, const UserType* record, const std::vector<ArrayBound>& bounds) {
  if (bounds.size() > kMaxDimensions) Raise(VbaError::kSubscript);
  // The product is checked after each factor, so it is bounded before the next multiplication. A
  // count of 0 is allowed and gives an array with no elements. With no bounds the product stays 1,
  // so AppendFields uses EmptyArray for an array without dimensions.
  int64_t total = 1;
  for (const ArrayBound& b : bounds) {
    if (b.count < 0) Raise(VbaError::kSubscript);
    total *= b.count;
    if (total > kMaxArrayElements) Raise(VbaError::kOutOfMemory);
  }
  ThreadValueMemory().RefuseBeyond(NewArrayBytes(element, record, bounds.size(), static_cast<size_t>(total)));
  auto array = EmptyArray(element, record);
  array->bounds.assign(bounds.begin(), bounds.end());
  if (element == DeclType::Record && record) {
    // The fields of element k start at k times the number of fields; RecordFields finds a row by
    // that rule. Steps are counted after each row, so the meter follows a long build as it goes.
    array->items.reserve(static_cast<size_t>(total) * record->fields.size());
    for (int64_t k = 0; k < total; ++k) {
      AppendFields(array->items, *record);
      CountSteps(record->fields.size());
    }
  } else {
    CountSteps(static_cast<size_t>(total));
    // One default is copied into the whole array. That is right because no default that gets here
    // holds a block to share: arrays of a known record took the other branch.
    array->items.assign(static_cast<size_t>(total), DefaultOf(element, record));
  }
  return array;
}

ArrayRef FixedArray(DeclType element, const UserType* record, const std::vector<ArrayBound>& bounds) {
  auto array = MakeArray(element, record, bounds);
  array->fixed = true;
  return array;
}

ArrayRef CopyArray(const ArrayData& array) {
  // Two passes: the first walks everything and refuses a copy beyond the budget, the second makes
  // it. CopyValue sends a record's own block this way too; as it is marked isRecord, its field
  // arrays stay fixed though inRecord is false here.
  ThreadValueMemory().RefuseBeyond(CopiedBytes(array, 1));
  return CopyNested(array, 1, false);
}

// The arrays and records that only this one holds, and that hold others,
// are taken out and taken apart here, deepest first: each one destroyed
// holds nothing that nests any more, so no destructor goes deeper than
// one level. Should the list of the open ones not grow (no memory left),
// what is left goes as it would have gone.
ArrayData::~ArrayData() {
  struct Open {
    ArrayRef data;
    size_t next = 0;
  };
  // Say A holds B and B holds C, each with items and one holder. The scan of A opens B, the scan
  // of B opens C, then C and B are closed in that order and A ends last. Taking a block out leaves
  // a null arr behind, which Nests passes over.
  std::vector<Open> open;
  size_t rootNext = 0;
  for (;;) {
    VVector<Value>& scanning = open.empty() ? items : open.back().data->items;
    // Fetched again on each round, since adding to open may move its elements and leave this
    // reference dangling.
    size_t& at = open.empty() ? rootNext : open.back().next;
    // A shared block is passed over, as dropping it just lowers its count; so is one without
    // items, which has nothing to take apart.
    while (at < scanning.size() && !(Nests(scanning[at]) && scanning[at].arr.use_count() == 1 &&
                                     !scanning[at].arr->items.empty()))
      ++at;
    if (at < scanning.size()) {
      // The position moves on before the block is taken, so the scan resumes past it later. inner
      // lies in the items of the block being scanned, not in open, so it stays valid while open
      // grows.
      ArrayRef& inner = scanning[at++].arr;
      try {
        open.push_back({std::move(inner), 0});
      } catch (const std::bad_alloc&) {
        return;
      }
      continue;
    }
    if (open.empty()) return;
    // The block goes here. Its destructor runs this same loop, which opens just what has lost its
    // other holders meanwhile.
    open.pop_back();
  }
}

void RefuseIfLocked(const Value& v) {
  // Records are asked as well as arrays: an element record answers by the lock of the array it
  // lies in.
  if (Nests(v) && v.arr->locks.held > 0) Raise(VbaError::kArrayLocked);
}

void RefuseIfFixed(const Value& v) {
  // Raises the same error as a lock does.
  if (v.type == VType::Array && v.arr && v.arr->fixed) Raise(VbaError::kArrayLocked);
}

// The first index moves fastest. With counts 3 and 4 and lower bounds 0, the indices (1, 2) give 1
// + 2 * 3 = 7. There must be as many indices as dimensions, and an array without dimensions has no
// element to name.
size_t ElementIndex(const ArrayData& array, const int32_t* indices, size_t count) {
  if (count == 0 || count != array.bounds.size()) Raise(VbaError::kSubscript);
  size_t flat = 0;
  size_t stride = 1;
  for (size_t k = 0; k < count; ++k) {
    const ArrayBound& b = array.bounds[k];
    // In 64 bits, as a large index less a negative lower bound would overflow 32.
    const int64_t at = int64_t{indices[k]} - b.lower;
    if (at < 0 || at >= b.count) Raise(VbaError::kSubscript);
    flat += static_cast<size_t>(at) * stride;
    stride *= static_cast<size_t>(b.count);
  }
  return flat;
}

Value& ArrayItem(ArrayData& array, const int32_t* indices, size_t count) {
  // Checked before the kind of array, so a wrong index raises Subscript out of range for arrays of
  // records too.
  const size_t flat = ElementIndex(array, indices, count);
  // An array of records has no value per element: its callers ask RecordAt.
  if (HoldsRecords(array)) Raise(VbaError::kTypeMismatch);
  return array.items[flat];
}

// The result names row n instead of holding fields. It shares the array, so what is written
// through it lands there, and it keeps the array alive. CopyValue turns it into a record of its
// own.
Value RecordAt(const ArrayRef& array, size_t n) {
  Value v;
  v.type = VType::Record;
  v.i = static_cast<int32_t>(n);
  v.arr = array;
  return v;
}

ArrayRef MakeRecord(const UserType& type) {
  ThreadValueMemory().RefuseBeyond(NewRecordBytes(type));
  CountSteps(kStepsPerBlock + type.fields.size());
  // A record is an ArrayData without bounds whose items are its fields; isRecord tells it from an
  // array of records of the same type.
  auto record = EmptyArray(DeclType::Record, &type);
  record->isRecord = true;
  record->items.reserve(type.fields.size());
  AppendFields(record->items, type);
  return record;
}

// Finds the fields in either shape. A record's own block is its fields; for a row, a type of 3
// fields and v.i 2 give items 6 to 8. A kind, type or row that does not fit gives an empty span
// for the caller to test. The span does not hold the block, so the caller must.
RecordSpan RecordFields(const Value& v, const UserType* type) {
  if (v.type != VType::Record || !v.arr) return {};
  ArrayData& block = *v.arr;
  // Types are told apart by their address, not by their names or fields.
  if (!block.record || (type && block.record != type)) return {};
  if (block.isRecord) return {&block, block.record, block.items.data(), block.items.size()};
  if (!HoldsRecords(block) || v.i < 0) return {};
  const size_t width = block.record->fields.size();
  const size_t at = static_cast<size_t>(v.i) * width;
  if (at + width > block.items.size()) return {};
  return {&block, block.record, block.items.data() + at, width};
}

// Judges arrays by their element kind, and arrays of records by their UserType as well; other
// values, and an array with no block, pass.
bool OfElementType(const Value& v, DeclType element, const UserType* record) {
  if (v.type != VType::Array || !v.arr) return true;
  return v.arr->element == element && (element != DeclType::Record || v.arr->record == record);
}

bool IsElementRecord(const Value& v) noexcept { return v.type == VType::Record && v.arr && !v.arr->isRecord; }

bool FixedField(const UserType& type, size_t field) {
  const FieldInfo& info = type.fields[field];
  return info.isArray && !info.bounds.empty();
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// &H or &O digits: four hex digits or fewer make an Integer's value, more
// a Long's.
bool ParseRadix(std::string_view digits, int radix, double& out) {
  if (digits.empty()) return false;
  uint64_t v = 0;
  // An unsigned target makes from_chars refuse a minus sign. Stray characters, or a number of more
  // than 32 bits, give false and not Overflow.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, radix);
  if (ec != std::errc() || end != digits.data() + digits.size() || v > 0xFFFFFFFFu) return false;
  // For hex the number of digits decides, not the value: &HFFFF is -1 and &H0FFFF is 65535. Octal
  // goes by value, so &O177777 is -1 as well.
  const bool shortForm = radix == 16 ? digits.size() <= 4 : v <= 0xFFFF;
  out = shortForm ? static_cast<int16_t>(static_cast<uint16_t>(v)) : static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

// Rounds half to even, as the language's conversions to whole numbers do.
int64_t RoundEven(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 9.3e18) Raise(VbaError::kOverflow);
  // nearbyint follows the current rounding mode, to nearest even unless it was changed: 2.5 gives
  // 2 and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(v));
}

// ToLong reads i directly for these kinds, so an Empty must keep i at 0.
bool IsWhole(VType t) {
  return t == VType::Empty || t == VType::Boolean || t == VType::Byte || t == VType::Integer || t == VType::Long;
}

// The C library's %G with the language's exponent: at least two digits.
std::string FormatReal(double v, int digits) {
  char buffer[48];
  // With 7 digits a Single held as 0.100000001490116 gives 0.1. A number whose exponent reaches
  // the digit count is written with one: at 15 digits 1E+15. A negative zero loses its sign below.
  std::snprintf(buffer, sizeof buffer, "%.*G", digits, v);
  std::string s = buffer;
  if (s == "-0") s = "0";
  return s;
}

}  // namespace

// Copies the text into clean in the form from_chars takes, then has it read whole: " -1,234.5 "
// becomes -1234.5. Characters left over, as in 12abc, give false. A number too large raises
// Overflow instead, which IsNumeric relies on.
bool ParseNumber(std::string_view text, double& out) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (text.size() > 2 && text[0] == '&') {
    // Setting this bit makes an ASCII letter lower case, so &H and &h are one.
    const char kind = static_cast<char>(text[1] | 0x20);
    if (kind == 'h') return ParseRadix(text.substr(2), 16, out);
    if (kind == 'o') return ParseRadix(text.substr(2), 8, out);
    return false;
  }
  VString clean;
  size_t k = 0;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) clean += text[k++];
  while (k < text.size() && IsBlank(text[k])) ++k;
  bool digits = false;
  // The integer part, with thousands separators between its digits.
  for (; k < text.size(); ++k) {
    if (text[k] >= '0' && text[k] <= '9') {
      clean += text[k];
      digits = true;
    } else if (text[k] == ',' && digits) {
      // A comma after a digit is dropped without counting groups: 1,2,3 reads as 123.
      continue;
    } else {
      break;
    }
  }
  if (k < text.size() && text[k] == '.') {
    clean += text[k++];
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
      clean += text[k];
      digits = true;
    }
  }
  if (!digits) return false;
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E' || text[k] == 'd' || text[k] == 'D')) {
    // The language marks an exponent with E or D; from_chars knows the first alone.
    clean += 'e';
    ++k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) clean += text[k++];
    bool exponent = false;
    for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
      clean += text[k];
      exponent = true;
    }
    // A mark without digits, as in 1E, is no number.
    if (!exponent) return false;
  }
  if (k != text.size()) return false;
  // from_chars takes a leading minus but no plus. clean has a character to test, as digits was
  // checked above.
  const char* first = clean.data() + (clean[0] == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(first, clean.data() + clean.size(), out);
  if (ec == std::errc::result_out_of_range) Raise(VbaError::kOverflow);
  return ec == std::errc() && end == clean.data() + clean.size();
}

// Seven and fifteen significant digits keep the noise of the binary form out of sight. A Boolean
// gives its number here, -1 for True, where TextOf gives the word.
std::string NumberText(const Value& v) {
  switch (v.type) {
    case VType::Single: return FormatReal(v.d, 7);
    case VType::Double: return FormatReal(v.d, 15);
    case VType::Boolean: return v.b ? "-1" : "0";
    case VType::Empty: return "0";
    case VType::Currency:
    case VType::Decimal: return ExactText(v);
    default: return std::to_string(v.i);
  }
}

// Narrower than IsNumeric: Empty, Boolean and texts that read as numbers do not count.
bool IsNumberKind(VType t) {
  return t == VType::Byte || t == VType::Integer || t == VType::Long || t == VType::Single || t == VType::Double ||
         IsExactKind(t);
}

Value DefaultOf(DeclType type, const UserType* record) {
  switch (type) {
    case DeclType::Boolean: return Value::Bool(false);
    case DeclType::Byte: return Value::Byte(0);
    case DeclType::Integer: return Value::Int(0);
    case DeclType::Long: return Value::Long(0);
    case DeclType::Single: return Value::Sng(0);
    case DeclType::Double: return Value::Dbl(0);
    case DeclType::Date: return Value::Date(0);
    case DeclType::Currency: return Value::Cur(0);
    case DeclType::String: return Value::Str("");
    case DeclType::Object: return Value::Object(ObjRef());
    case DeclType::Record: {
      Value x;
      // A record whose type is not given stays Empty.
      if (!record) return x;
      x.type = VType::Record;
      x.arr = MakeRecord(*record);
      return x;
    }
    case DeclType::Variant: return Value();
  }
  return Value();
}

// True counts as -1, the whole number with every bit set, which is what lets the bitwise operators
// treat it as a truth value.
double ToDouble(const Value& v) {
  switch (v.type) {
    case VType::Empty: return 0;
    case VType::Boolean: return v.b ? -1 : 0;
    case VType::Byte:
    case VType::Integer:
    case VType::Long: return v.i;
    case VType::Single:
    case VType::Double:
    case VType::Date: return v.d;
    case VType::String: {
      double d = 0;
      if (ParseNumber(v.Text(), d)) return d;
      // The words of a Boolean read as its number.
      if (SameName(v.Text(), "True")) return -1;
      if (SameName(v.Text(), "False")) return 0;
      Raise(VbaError::kTypeMismatch);
    }
    case VType::Currency:
    case VType::Decimal: return ExactToDouble(v);
    case VType::Null: Raise(VbaError::kInvalidUseOfNull);
    default: Raise(VbaError::kTypeMismatch);
  }
}

double ToDate(const Value& v) {
  double date = 0;
  if (v.type != VType::String) date = ToDouble(v);
  else if (!ParseNumber(v.Text(), date) && !ParseDateText(v.Text(), date)) Raise(VbaError::kTypeMismatch);
  if (!InDateRange(date)) Raise(VbaError::kOverflow);
  return date;
}

int32_t ToLong(const Value& v) {
  if (IsWhole(v.type)) return v.type == VType::Boolean ? (v.b ? -1 : 0) : v.i;
  // Reals and texts are rounded first and then checked: 2.5 gives 2, 2147483648 raises Overflow.
  return Value::Long(RoundEven(ToDouble(v))).i;
}

bool ToBool(const Value& v) {
  if (v.type == VType::Boolean) return v.b;
  if (v.type == VType::String) {
    if (SameName(v.Text(), "True")) return true;
    if (SameName(v.Text(), "False")) return false;
  }
  return ToDouble(v) != 0;
}

VString ToStr(const Value& v) {
  VString scratch;
  return VString(TextOf(v, scratch));
}

// The view points into scratch, into v or at a literal, so it is good while both live and neither
// is changed. That saves a copy for texts; ToStr makes one when the text must last.
std::string_view TextOf(const Value& v, VString& scratch) {
  switch (v.type) {
    case VType::Empty: return "";
    case VType::Boolean: return v.b ? "True" : "False";
    case VType::Byte:
    case VType::Integer:
    case VType::Long:
    case VType::Single:
    case VType::Double:
    case VType::Currency:
    case VType::Decimal: return scratch = NumberText(v);
    case VType::Date: return scratch = GeneralDateText(v.d);
    case VType::String: return v.Text();
    case VType::Null: Raise(VbaError::kInvalidUseOfNull);
    default: Raise(VbaError::kTypeMismatch);
  }
}

std::string ToHostText(const Value& v) {
  VString scratch;
  return std::string(TextOf(v, scratch));
}

// The first byte tells the length and the others carry six bits each: U+20AC becomes E2 82 AC. cp
// must be no more than U+10FFFF.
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

bool IsNumeric(const Value& v) {
  if (v.type == VType::String) {
    double d = 0;
    try {
      return ParseNumber(v.Text(), d);
    } catch (const RuntimeError&) {
      return true;  // a number, too large for a Double
    }
  }
  return IsWhole(v.type) || v.type == VType::Single || v.type == VType::Double || IsExactKind(v.type);
}

Value CopyValue(const Value& v) {
  if (!Nests(v)) return v;
  // The copy's meter may serve code that lets go of what v held.
  const ArrayRef keep = v.arr;
  // Takes the kind and shares the block for now; a block of its own replaces it below.
  Value copy = v;
  if (IsElementRecord(v)) {
    const RecordSpan record = RecordFields(v);
    if (!record) Raise(VbaError::kTypeMismatch);
    // i was the row in the old array, which means nothing for a record with its own block.
    copy.i = 0;
    copy.arr = CopyRecord(record);
  } else {
    copy.arr = CopyArray(*keep);
  }
  return copy;
}

// A value that holds its block alone is handed on as it is. A shared block must be copied, and so
// must a row of an array: moved, it would still be that array's element.
Value CopyValue(Value&& v) {
  if (Nests(v) && (v.arr.use_count() > 1 || IsElementRecord(v))) return CopyValue(std::as_const(v));
  return std::move(v);
}

Value Coerce(Value&& v, DeclType type, const UserType* record) {
  if (type == DeclType::Variant) return CopyValue(std::move(v));
  // A text is handed on with its block, without a copy. as_const at the end picks the other
  // overload, where v alone would too but less plainly for the reader.
  if (type == DeclType::String && v.type == VType::String) return std::move(v);
  if (type == DeclType::Record && record && RecordFields(v, record)) return CopyValue(std::move(v));
  return Coerce(std::as_const(v), type, record);
}

Value Coerce(const Value& v, DeclType type, const UserType* record) {
  // Arrays, records and Errors have no conversion: they fit a Variant, or a record its own type.
  if (v.type == VType::Array || v.type == VType::Record || v.type == VType::Error) {
    if (type == DeclType::Variant) return CopyValue(v);
    if (type == DeclType::Record && record && RecordFields(v, record)) return CopyValue(v);
    Raise(VbaError::kTypeMismatch);
  }
  switch (type) {
    case DeclType::Variant: return CopyValue(v);
    case DeclType::Boolean: return Value::Bool(ToBool(v));
    // Rounded to a Long first, then held to the narrower kind: 254.5 gives 254, while 255.5 rounds
    // to 256 and raises Overflow.
    case DeclType::Byte: return Value::Byte(ToLong(v));
    case DeclType::Integer: return Value::Int(ToLong(v));
    case DeclType::Long: return Value::Long(ToLong(v));
    case DeclType::Single: return Value::Sng(ToDouble(v));
    case DeclType::Double: return Value::Dbl(ToDouble(v));
    case DeclType::Date: return Value::Date(ToDate(v));
    case DeclType::Currency: return ToCurrency(v);
    case DeclType::String: return Value::Str(ToStr(v));
    case DeclType::Object:
      if (v.type != VType::Object) Raise(VbaError::kTypeMismatch);
      return v;
    case DeclType::Record: Raise(VbaError::kTypeMismatch);
  }
  return v;
}

namespace {

// The arithmetic kinds by rank: what an operation on two of them gives is
// the higher (Long with Single gives Double).
int Rank(const Value& v) {
  switch (v.type) {
    case VType::Byte: return 0;
    case VType::Empty:
    case VType::Boolean:
    case VType::Integer: return 1;
    case VType::Long: return 2;
    case VType::Single: return 3;
    case VType::Double:
    case VType::String:
    case VType::Date:
    // The exact kinds are ranked for powers, whole division, Mod and the bitwise operators; their
    // other arithmetic has gone to ExactArithmetic before a rank is asked for.
    case VType::Currency:
    case VType::Decimal: return 4;
    case VType::Null: Raise(VbaError::kInvalidUseOfNull);
    default: Raise(VbaError::kTypeMismatch);
  }
}

VType KindOfRank(int rank) {
  // The order must match the numbers Rank gives.
  static constexpr VType kKinds[] = {VType::Byte, VType::Integer, VType::Long, VType::Single, VType::Double};
  return kKinds[rank];
}

VType ArithmeticType(const Value& a, const Value& b) {
  const int ra = Rank(a), rb = Rank(b);
  // A Single has 24 bits for its digits, too few for a Long such as 16777217, so this pair goes to
  // Double.
  if ((ra == 2 && rb == 3) || (ra == 3 && rb == 2)) return VType::Double;
  return KindOfRank(std::max(ra, rb));
}

// Holds v to the kind the operands gave: 300 * 200 of two Integers is 60000 and raises Overflow,
// though a Long would hold it. The Integer test comes before the cast, which could wrap a large v
// into range.
Value Whole(VType type, int64_t v) {
  if (type == VType::Byte) return Value::Byte(v);
  if (type == VType::Integer) {
    if (v < -32768 || v > 32767) Raise(VbaError::kOverflow);
    return Value::Int(static_cast<int32_t>(v));
  }
  return Value::Long(v);
}

Value Real(VType type, double v) { return type == VType::Single ? Value::Sng(v) : Value::Dbl(v); }

Value DateArithmetic(BinOp op, const Value& a, const Value& b) {
  const double x = ToDouble(a), y = ToDouble(b);
  const bool dateA = a.type == VType::Date, dateB = b.type == VType::Date;
  if (op == BinOp::Add) return Value::Date(x + y);
  // Two dates differ by a number of days, a Double; with one date the result is a date again.
  if (op == BinOp::Sub) return dateA && dateB ? Value::Dbl(x - y) : Value::Date(x - y);
  return Value();
}

Value Power(double x, double y) {
  // pow would give NaN for a negative base with a fractional exponent, and infinity for zero with
  // a negative one. A result too large is caught by Value::Dbl.
  if (x < 0 && y != std::trunc(y)) Raise(VbaError::kInvalidCall);
  if (x == 0 && y < 0) Raise(VbaError::kInvalidCall);
  return Value::Dbl(std::pow(x, y));
}

Value Arithmetic(BinOp op, const Value& a, const Value& b) {
  // Dates are taken before the exact kinds, so a date plus a Currency is a date.
  if ((a.type == VType::Date || b.type == VType::Date) && (op == BinOp::Add || op == BinOp::Sub))
    return DateArithmetic(op, a, b);
  if ((IsExactKind(a.type) || IsExactKind(b.type)) &&
      (op == BinOp::Add || op == BinOp::Sub || op == BinOp::Mul || op == BinOp::Div))
    return ExactArithmetic(op, a, b);
  const VType type = ArithmeticType(a, b);
  if (op == BinOp::Pow) return Power(ToDouble(a), ToDouble(b));
  if (op == BinOp::Div) {
    const double x = ToDouble(a), y = ToDouble(b);
    // This division gives a real whatever its operands: 7 / 2 is 3.5. Zero by zero raises
    // Overflow, another number by zero Division by zero.
    if (y == 0) Raise(x == 0 ? VbaError::kOverflow : VbaError::kDivisionByZero);
    return Real(a.type == VType::Single && b.type == VType::Single ? VType::Single : VType::Double, x / y);
  }
  if ((type == VType::Single || type == VType::Double) && op != BinOp::IntDiv && op != BinOp::Mod) {
    const double x = ToDouble(a), y = ToDouble(b);
    switch (op) {
      case BinOp::Add: return Real(type, x + y);
      case BinOp::Sub: return Real(type, x - y);
      case BinOp::Mul: return Real(type, x * y);
      default: break;
    }
  }
  const VType whole = type == VType::Single || type == VType::Double ? VType::Long : type;
  const int64_t x = ToLong(a), y = ToLong(b);
  switch (op) {
    case BinOp::Add: return Whole(whole, x + y);
    case BinOp::Sub: return Whole(whole, x - y);
    case BinOp::Mul: return Whole(whole, x * y);
    case BinOp::IntDiv:
      if (y == 0) Raise(VbaError::kDivisionByZero);
      return Whole(whole, x / y);
    case BinOp::Mod:
      if (y == 0) Raise(VbaError::kDivisionByZero);
      return Whole(whole, x % y);
    default: Raise(VbaError::kTypeMismatch);
  }
}

// Two Booleans give a Boolean; other pairs work on the bits of Longs, so True And 6 is 6. The
// default in both switches is Imp, the one operator of the five Binary sends here that is not
// named.
Value Logical(BinOp op, const Value& a, const Value& b) {
  if (a.type == VType::Boolean && b.type == VType::Boolean) {
    switch (op) {
      case BinOp::And: return Value::Bool(a.b && b.b);
      case BinOp::Or: return Value::Bool(a.b || b.b);
      case BinOp::Xor: return Value::Bool(a.b != b.b);
      case BinOp::Eqv: return Value::Bool(a.b == b.b);
      default: return Value::Bool(!a.b || b.b);
    }
  }
  const int32_t x = ToLong(a), y = ToLong(b);
  int32_t r = 0;
  switch (op) {
    case BinOp::And: r = x & y; break;
    case BinOp::Or: r = x | y; break;
    case BinOp::Xor: r = x ^ y; break;
    case BinOp::Eqv: r = ~(x ^ y); break;
    default: r = ~x | y; break;
  }
  const VType type = ArithmeticType(a, b);
  // Complements reach beyond a Byte: 1 Eqv 2 is -4, cut to 252. For Integers the upper half just
  // repeats the sign, so the cast below loses nothing.
  if (type == VType::Byte) return Value::Byte(r & 0xFF);
  return type == VType::Integer ? Value::Int(static_cast<int16_t>(r)) : Value::Long(r);
}

// The two texts joined, in one block of their length.
Value Joined(const Value& a, const Value& b) {
  VString scratchA, scratchB;
  const std::string_view x = TextOf(a, scratchA), y = TextOf(b, scratchB);
  VString out;
  out.reserve(x.size() + y.size());
  out.append(x).append(y);
  return Value::Str(std::move(out));
}

// Whether a and b are the same object (Nothing is Nothing).
Value SameObject(const Value& a, const Value& b) {
  if (a.type != VType::Object || b.type != VType::Object) Raise(VbaError::kObjectRequired);
  IDispatch* x = a.Dispatch();
  IDispatch* y = b.Dispatch();
  if (!x || !y) return Value::Bool(x == y);
  IUnknown* ux = nullptr;
  IUnknown* uy = nullptr;
  // COM promises one IUnknown pointer per object, while its other interface pointers may differ,
  // so these are compared. Each query adds a reference, given back below.
  x->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ux));
  y->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&uy));
  const bool same = ux == uy;
  if (ux) ux->Release();
  if (uy) uy->Release();
  return Value::Bool(same);
}

}  // namespace

int Compare(const Value& a, const Value& b, bool text) {
  const bool textA = a.type == VType::String, textB = b.type == VType::String;
  // An Empty beside a text counts as an empty text. A text beside a number is compared as a
  // number: "10" is greater than 9, while "10" is less than "9" as text.
  if ((textA && (textB || b.type == VType::Empty)) || (textB && a.type == VType::Empty)) {
    VString scratchA, scratchB;
    const std::string_view x = TextOf(a, scratchA), y = TextOf(b, scratchB);
    const int c = text ? CompareFolded(x, y) : x.compare(y);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  if (IsExactKind(a.type) || IsExactKind(b.type)) return ExactCompare(a, b);
  const double x = ToDouble(a), y = ToDouble(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

Value Binary(BinOp op, const Value& a, const Value& b, bool text, WorkMeter* work, Paths paths) {
  // Settled before the switch, because the conversions further on raise Invalid use of Null.
  if (a.type == VType::Null || b.type == VType::Null) return NullBinary(op, a, b, text);
  switch (op) {
    case BinOp::Concat: return Joined(a, b);
    case BinOp::Add:
      // Both must be texts to be joined: "1" + "2" is "12", but "1" + 2 is 3.
      if (a.type == VType::String && b.type == VType::String) return Joined(a, b);
      return Arithmetic(op, a, b);
    case BinOp::Eq: return Value::Bool(Compare(a, b, text) == 0);
    case BinOp::Ne: return Value::Bool(Compare(a, b, text) != 0);
    case BinOp::Lt: return Value::Bool(Compare(a, b, text) < 0);
    case BinOp::Le: return Value::Bool(Compare(a, b, text) <= 0);
    case BinOp::Gt: return Value::Bool(Compare(a, b, text) > 0);
    case BinOp::Ge: return Value::Bool(Compare(a, b, text) >= 0);
    case BinOp::And:
    case BinOp::Or:
    case BinOp::Xor:
    case BinOp::Eqv:
    case BinOp::Imp: return Logical(op, a, b);
    case BinOp::Like: {
      VString scratchA, scratchB;
      return Value::Bool(Like(TextOf(a, scratchA), TextOf(b, scratchB), text, work, paths));
    }
    case BinOp::Is: return SameObject(a, b);
    default: return Arithmetic(op, a, b);
  }
}

Value Negate(const Value& v) {
  switch (v.type) {
    case VType::Null: return v;
    case VType::Currency:
    case VType::Decimal: return ExactNegate(v);
    case VType::Double:
    case VType::String: return Value::Dbl(-ToDouble(v));
    case VType::Single: return Value::Sng(-v.d);
    case VType::Date: return Value::Date(-v.d);
    // Widened first: the negative of -2147483648 does not fit 32 bits, so Value::Long gets the
    // true result and raises Overflow.
    case VType::Long: return Value::Long(-int64_t{v.i});
    // Byte, Boolean, Empty and Integer end as an Integer: Byte 200 gives -200, True gives 1, and
    // -32768 raises Overflow.
    default: return Value::Int(-ToLong(v));
  }
}

Value Not(const Value& v) {
  if (v.type == VType::Null) return v;
  if (v.type == VType::Boolean) return Value::Bool(!v.b);
  // Not 5 is -6. A Byte keeps the low eight bits, so Not 1 is 254 there; reals and texts end as a
  // Long.
  const int32_t r = ~ToLong(v);
  if (v.type == VType::Byte) return Value::Byte(r & 0xFF);
  return v.type == VType::Integer || v.type == VType::Empty ? Value::Int(r) : Value::Long(r);
}

namespace {

VARTYPE ElementVariantType(DeclType element) {
  switch (element) {
    case DeclType::Byte: return VT_UI1;
    case DeclType::Integer: return VT_I2;
    case DeclType::Long: return VT_I4;
    case DeclType::Boolean: return VT_BOOL;
    // Other kinds go as Doubles, so an array of Strings passes just while its texts read as
    // numbers.
    default: return VT_R8;
  }
}

SAFEARRAY* ToSafeArray(const ArrayData& array) {
  if (array.bounds.empty() || array.bounds.size() > kMaxSafeArrayDims || HoldsRecords(array))
    Raise(VbaError::kTypeMismatch);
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
  try {
    for (size_t n = 0; n < array.items.size(); ++n) {
      const Value& item = array.items[n];
      switch (vt) {
        case VT_UI1: static_cast<BYTE*>(data)[n] = static_cast<BYTE>(Value::Byte(ToLong(item)).i); break;
        case VT_I2: static_cast<int16_t*>(data)[n] = static_cast<int16_t>(Value::Int(ToLong(item)).i); break;
        case VT_I4: static_cast<LONG*>(data)[n] = ToLong(item); break;
        case VT_BOOL: static_cast<VARIANT_BOOL*>(data)[n] = ToBool(item) ? VARIANT_TRUE : VARIANT_FALSE; break;
        default: static_cast<double*>(data)[n] = ToDouble(item); break;
      }
    }
  } catch (...) {
    // A SAFEARRAY still being accessed is locked and refuses to be destroyed, so the access ends
    // first. An item that fails to convert leads here.
    SafeArrayUnaccessData(out);
    SafeArrayDestroy(out);
    throw;
  }
  SafeArrayUnaccessData(out);
  return out;
}

Value FromSafeArray(SAFEARRAY* array) {
  if (!array) return Value();
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(array, &vt);
  const UINT dims = SafeArrayGetDim(array);
  if (dims > kMaxDimensions) Raise(VbaError::kTypeMismatch);
  std::vector<ArrayBound> bounds(dims);
  for (UINT k = 0; k < dims; ++k)
    bounds[k] = {array->rgsabound[dims - 1 - k].lLbound,
                 static_cast<int32_t>(array->rgsabound[dims - 1 - k].cElements)};
  const DeclType element = vt == VT_I4    ? DeclType::Long
                           : vt == VT_I2  ? DeclType::Integer
                           : vt == VT_UI1 ? DeclType::Byte
                           : vt == VT_BOOL ? DeclType::Boolean
                                          : DeclType::Double;
  Value out;
  out.type = VType::Array;
  // Made before the SAFEARRAY is locked, so a refusal by the budget leaves no lock behind.
  out.arr = MakeArray(element, nullptr, bounds);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) Raise(VbaError::kTypeMismatch);
  for (size_t n = 0; n < out.arr->items.size(); ++n) {
    switch (vt) {
      case VT_I2: out.arr->items[n] = Value::Int(static_cast<int16_t*>(data)[n]); break;
      case VT_UI1: out.arr->items[n] = Value::Byte(static_cast<BYTE*>(data)[n]); break;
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
  // The first pass counts UTF-16 units, two for a character beyond U+FFFF, so that the second can
  // fill a block of the exact size.
  size_t units = 0;
  for (size_t at = 0; at < text.size();) units += compat_com::DecodeUtf8(text, at) >= 0x10000 ? 2 : 1;
  if (units > std::numeric_limits<UINT>::max() / sizeof(OLECHAR) - 1) Raise(VbaError::kOutOfMemory);
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units));
  if (!out) Raise(VbaError::kOutOfMemory);
  if (units * sizeof(OLECHAR) >= kPreparedBlockBytes) PrepareBlock(out, units * sizeof(OLECHAR));
  OLECHAR* next = out;
  for (size_t at = 0; at < text.size();) {
    char32_t cp = compat_com::DecodeUtf8(text, at);
    if (cp >= 0x10000) {
      // Split into a surrogate pair: U+1F600 less 0x10000 is 0xF600, which gives D83D and then
      // DE00.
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
  // A null BSTR is an empty text. The length comes from the BSTR, so zeros inside the text are
  // kept.
  return TextOfUnits(std::u16string_view(text ? text : u"", SysStringLen(text)));
}

}  // namespace

// The receiver owns what out holds, be it a BSTR, a SAFEARRAY or an added reference, and must
// clear it. Singles, dates and exact kinds arrive as Doubles, so FromVariant cannot bring their
// kind back.
void ToVariant(const Value& v, VARIANT* out) {
  VariantInit(out);
  switch (v.type) {
    case VType::Empty: break;
    case VType::Boolean: out->vt = VT_BOOL, out->boolVal = v.b ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VType::Byte: out->vt = VT_UI1, out->bVal = static_cast<BYTE>(v.i); break;
    case VType::Integer: out->vt = VT_I2, out->iVal = static_cast<int16_t>(v.i); break;
    case VType::Long: out->vt = VT_I4, out->lVal = v.i; break;
    // Automation takes reals as Doubles, a date as its number of days.
    case VType::Single:
    case VType::Double:
    case VType::Date: out->vt = VT_R8, out->dblVal = v.d; break;
    case VType::Currency:
    case VType::Decimal: out->vt = VT_R8, out->dblVal = ExactToDouble(v); break;
    case VType::Null: out->vt = VT_NULL; break;
    case VType::String: out->vt = VT_BSTR, out->bstrVal = BstrOf(v.Text()); break;
    case VType::Error: out->vt = VT_ERROR, out->scode = v.i; break;
    case VType::Object:
      out->vt = VT_DISPATCH;
      out->pdispVal = v.Dispatch();
      if (out->pdispVal) out->pdispVal->AddRef();
      break;
    case VType::Array:
      // The kind is set once the array stands: should ToSafeArray raise, out is still empty.
      out->parray = ToSafeArray(*v.arr);
      out->vt = static_cast<VARTYPE>(VT_ARRAY | out->parray->vt);
      break;
    case VType::Record: Raise(VbaError::kTypeMismatch);
  }
}

// An upper estimate made without converting: UTF-8 has at least as many bytes as UTF-16 has units,
// and eight bytes is the widest element ToSafeArray writes. A text adds its closing zero and
// length prefix.
size_t VariantBytes(const Value& v) {
  if (v.type == VType::String) return sizeof(OLECHAR) * (v.Text().size() + 1) + sizeof(uint32_t);
  if (v.type == VType::Array && v.arr) return sizeof(double) * v.arr->items.size() + sizeof(SAFEARRAY);
  return 0;
}

Value FromVariant(const VARIANT& in) {
  const VARIANT* v = &in;
  // A reference to another VARIANT is followed one step; that one may again refer to its value,
  // which byRef covers.
  if (v->vt == (VT_BYREF | VT_VARIANT) && v->pvarVal) v = v->pvarVal;
  const bool byRef = (v->vt & VT_BYREF) != 0;
  const VARTYPE vt = static_cast<VARTYPE>(v->vt & ~VT_BYREF);
  if (vt & VT_ARRAY) return FromSafeArray(byRef ? *v->pparray : v->parray);
  switch (vt) {
    case VT_BOOL: return Value::Bool((byRef ? *v->pboolVal : v->boolVal) != 0);
    case VT_I2: return Value::Int(byRef ? *v->piVal : v->iVal);
    case VT_UI1: return Value::Byte(byRef ? *v->pbVal : v->bVal);
    case VT_I4: return Value::Long(byRef ? *v->plVal : v->lVal);
    case VT_R8: return Value::Dbl(byRef ? *v->pdblVal : v->dblVal);
    case VT_BSTR: return Value::Str(TextOfBstr(byRef ? *v->pbstrVal : v->bstrVal));
    case VT_DISPATCH: return Value::Object(ObjRef(byRef ? *v->ppdispVal : v->pdispVal));
    case VT_NULL: return Value::Null();
    case VT_ERROR: {
      Value missing = Value::Missing();
      if (!byRef) missing.i = v->scode;
      return missing;
    }
    // Kinds not listed read as Empty and raise nothing.
    default: return Value();
  }
}

}  // namespace compat_vba
