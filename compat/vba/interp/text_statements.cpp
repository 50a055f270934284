// The statements on texts: LSet, RSet and Mid.
//
// LSet and RSet. A text goes into a String place fitted to the length of
// the text the place holds: LSet at its left with blanks after it, RSet at
// its right with blanks before it, a longer one cut to its first
// characters. LSet of a record over a record of another type copies the
// one's bytes over the other's as the language lays records out in memory
// (fields on boundaries of their size up to 4 bytes, a fixed-length text
// as its UTF-16 units), as far as the shorter goes; the rest of the target
// keeps its bytes. Of the same type it is an assignment.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "com/oleauto.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/interp/text_building.h"
#include "vba/library/text.h"
#include "vba/values/fixed_text.h"

namespace compat_vba {
namespace {

static_assert(std::endian::native == std::endian::little, "a record's bytes are laid out as the language's");

// A field (or an element of a fixed array field) that a record's bytes
// hold: where its value is, its type and, for a fixed-length text, its
// length, at offset in the record's bytes.
struct Leaf {
  Value* value = nullptr;
  DeclType type = DeclType::Variant;
  uint16_t textLength = 0;
  size_t offset = 0;
};

// The bytes a scalar field takes and the boundary it stands on; 0 for a
// field whose bytes are no value (a text of any length, a Variant, an
// object: what they hold lies elsewhere).
size_t SizeOf(DeclType type, uint16_t textLength) {
  switch (type) {
    case DeclType::Byte: return 1;
    case DeclType::Boolean:
    case DeclType::Integer: return 2;
    case DeclType::Long:
    case DeclType::Single: return 4;
    case DeclType::Double:
    case DeclType::Date:
    case DeclType::Currency: return 8;
    case DeclType::String: return size_t{2} * textLength;
    default: return 0;
  }
}
size_t AlignOf(DeclType type) {
  if (type == DeclType::String) return 2;
  const size_t size = SizeOf(type, 0);
  return size < 4 ? size : 4;
}

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// A record type's boundary: its widest field's, up to 4; 0 when one of
// its fields has no bytes of its own.
size_t RecordAlign(const UserType& type, int depth = 0) {
  if (depth > kMaxValueNesting) Raise(VbaError::kOutOfStack);
  size_t align = 1;
  for (const FieldInfo& field : type.fields) {
    if (field.isArray && field.bounds.empty()) return 0;
    const size_t a = field.type == DeclType::Record ? RecordAlign(*field.record, depth + 1)
                     : SizeOf(field.type, field.textLength) ? AlignOf(field.type) : 0;
    if (a == 0) return 0;
    if (a > align) align = a;
  }
  return align;
}

// Lays out a record's fields from offset at: false when one has no bytes.
class Layout {
 public:
  explicit Layout(WorkMeter& work) : work_(work) {}
  bool Record(const UserType& type, Value* fields, int depth);
  std::vector<Leaf> leaves;
  size_t at = 0;

 private:
  bool Field(const FieldInfo& field, Value& value, int depth);
  bool Scalar(Value& value, DeclType type, uint16_t textLength);
  WorkMeter& work_;
};

bool Layout::Record(const UserType& type, Value* fields, int depth) {
  const size_t align = RecordAlign(type, depth);
  if (align == 0) return false;
  at = RoundUp(at, align);
  for (size_t k = 0; k < type.fields.size(); ++k)
    if (!Field(type.fields[k], fields[k], depth)) return false;
  at = RoundUp(at, align);
  return true;
}

// A fixed array's elements are in the record, in the order the language
// keeps them; an array of records keeps each element's fields in a row.
bool Layout::Field(const FieldInfo& field, Value& value, int depth) {
  if (!field.isArray) {
    if (field.type != DeclType::Record) return Scalar(value, field.type, field.textLength);
    const RecordSpan inner = RecordFields(value);
    return inner && Record(*field.record, inner.fields, depth + 1);
  }
  if (field.bounds.empty() || !value.arr) return false;
  ArrayData& array = *value.arr;
  if (field.type != DeclType::Record) {
    for (Value& item : array.items)
      if (!Scalar(item, field.type, field.textLength)) return false;
    return true;
  }
  const size_t width = field.record->fields.size();
  for (size_t n = 0; width && n < array.items.size() / width; ++n)
    if (!Record(*field.record, &array.items[n * width], depth + 1)) return false;
  return true;
}

bool Layout::Scalar(Value& value, DeclType type, uint16_t textLength) {
  const size_t size = SizeOf(type, textLength);
  if (size == 0) return false;
  work_.Add(size);
  at = RoundUp(at, AlignOf(type));
  leaves.push_back({&value, type, textLength, at});
  at += size;
  return true;
}

template <class T>
void Put(VVector<uint8_t>& bytes, size_t at, T v) {
  std::memcpy(bytes.data() + at, &v, sizeof v);
}
template <class T>
T Get(const VVector<uint8_t>& bytes, size_t at) {
  T v;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

void Encode(const Leaf& leaf, VVector<uint8_t>& bytes, WorkMeter& work) {
  const Value& v = *leaf.value;
  switch (leaf.type) {
    case DeclType::Byte: bytes[leaf.offset] = static_cast<uint8_t>(v.i); return;
    case DeclType::Boolean: return Put<int16_t>(bytes, leaf.offset, v.b ? -1 : 0);
    case DeclType::Integer: return Put<int16_t>(bytes, leaf.offset, static_cast<int16_t>(v.i));
    case DeclType::Long: return Put<int32_t>(bytes, leaf.offset, v.i);
    case DeclType::Single: return Put<float>(bytes, leaf.offset, static_cast<float>(v.d));
    case DeclType::Currency: return Put<int64_t>(bytes, leaf.offset, v.cy);
    case DeclType::String: {
      const VU16 units = Units(v.Text(), &work);
      for (size_t k = 0; k < leaf.textLength; ++k)
        Put<char16_t>(bytes, leaf.offset + 2 * k, k < units.size() ? units[k] : u' ');
      return;
    }
    default: return Put<double>(bytes, leaf.offset, v.d);
  }
}

// A number whose bytes are no number of its type (a real that is not
// finite, a date beyond the dates) is Overflow.
Value Decode(const Leaf& leaf, const VVector<uint8_t>& bytes, WorkMeter& work) {
  switch (leaf.type) {
    case DeclType::Byte: return Value::Byte(bytes[leaf.offset]);
    case DeclType::Boolean: return Value::Bool(Get<int16_t>(bytes, leaf.offset) != 0);
    case DeclType::Integer: return Value::Int(Get<int16_t>(bytes, leaf.offset));
    case DeclType::Long: return Value::Long(Get<int32_t>(bytes, leaf.offset));
    case DeclType::Single: return Value::Sng(Get<float>(bytes, leaf.offset));
    case DeclType::Double: return Value::Dbl(Get<double>(bytes, leaf.offset));
    case DeclType::Date: return Value::Date(Get<double>(bytes, leaf.offset));
    case DeclType::Currency: return Value::Cur(Get<int64_t>(bytes, leaf.offset));
    default: {
      VU16 units(leaf.textLength, u' ');
      for (size_t k = 0; k < units.size(); ++k) units[k] = Get<char16_t>(bytes, leaf.offset + 2 * k);
      return FixedText(TextOfUnits(units, &work), leaf.textLength);
    }
  }
}

// The record's bytes, laid out; Type mismatch when a field has none.
VVector<uint8_t> BytesOf(Layout& layout, const RecordSpan& record, WorkMeter& work) {
  if (!layout.Record(*record.type, record.fields, 0)) Raise(VbaError::kTypeMismatch);
  VVector<uint8_t> bytes(layout.at);
  for (const Leaf& leaf : layout.leaves) Encode(leaf, bytes, work);
  return bytes;
}

// The source's bytes over the target's, as far as the shorter goes; every
// field is read back before any is written, so that one that is no value
// of its type leaves the target whole.
void CopyBytes(const RecordSpan& target, const RecordSpan& source, WorkMeter& work) {
  Layout from(work), into(work);
  const VVector<uint8_t> given = BytesOf(from, source, work);
  VVector<uint8_t> bytes = BytesOf(into, target, work);
  std::memcpy(bytes.data(), given.data(), given.size() < bytes.size() ? given.size() : bytes.size());
  std::vector<Value> read;
  read.reserve(into.leaves.size());
  for (const Leaf& leaf : into.leaves) read.push_back(Decode(leaf, bytes, work));
  for (size_t k = 0; k < read.size(); ++k) *into.leaves[k].value = std::move(read[k]);
}

// text in n units: cut to its first n, or blanks added at its right (or
// at its left, right true).
Value Fitted(std::string_view text, size_t n, bool right, WorkMeter& work) {
  VU16 units = Units(text, &work);
  if (units.size() >= n) units.resize(n);
  else if (right) units.insert(size_t{0}, n - units.size(), u' ');
  else units.append(n - units.size(), u' ');
  work.Add(n);
  return Value::Str(TextOfUnits(units, &work));
}

}  // namespace

// The value first, with the arrays the target lies in held (as an
// assignment holds them); then the target's place, which holds a text (a
// String place, or a Variant holding a String) or a record. Anything else
// is Type mismatch.
void Interp::ExecLSet(const Stmt& s, Frame& f) {
  PlaceHold held;
  if (!HasNoEffects(*s.value)) HoldTargetArrays(*s.target, f, held);
  const Value v = Eval(*s.value, f);
  PlaceHold hold;
  Value* place = PlaceOf(*s.target, f, hold);
  if (!place) Raise(VbaError::kTypeMismatch);
  const bool right = s.kind == StmtKind::RSet;
  const RecordSpan target = hold.type.isArray ? RecordSpan() : RecordFields(*place);
  if (target && !right) {
    const RecordSpan source = RecordFields(v);
    if (!source) Raise(VbaError::kTypeMismatch);
    if (source.type == target.type) return AssignTo(*place, v, hold.type);
    return CopyBytes(target, source, work);
  }
  const bool text = !hold.type.isArray && (hold.type.type == DeclType::String ||
                                           (hold.type.type == DeclType::Variant && place->type == VType::String));
  if (!text) Raise(VbaError::kTypeMismatch);
  const Value given = Coerce(v, DeclType::String);
  AssignTo(*place, Fitted(given.Text(), UnitCount(place->Text()), right, work), hold.type);
}

namespace {

// The bytes of a character's UTF-8 form.
size_t Utf8Length(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// A walk over a text's UTF-16 units from a byte on: where it ended, how
// many units it passed and whether all it passed was ASCII.
struct Walked {
  size_t at = 0;
  size_t units = 0;
  bool ascii = true;
  bool whole = true;  // no character malformed or cut in two on the way
};

// Whether the n (a multiple of 8) bytes at p are ASCII, a word at a time.
bool AsciiWords(const char* p, size_t n) {
  constexpr uint64_t kHighBits = 0x8080808080808080;
  uint64_t any = 0;
  for (size_t k = 0; k < n; k += 8) {
    uint64_t word = 0;
    std::memcpy(&word, p + k, 8);
    any |= word;
  }
  return (any & kHighBits) == 0;
}

// Walks from byte `at` over at most `units` units, ASCII 32 or 8 bytes a
// step; it stops at the text's end, at a malformed character and before a
// character of two units when only one is left to pass (whole false then).
Walked Walk(std::string_view text, size_t at, size_t units) {
  Walked w{at, 0, true, true};
  while (w.units < units && w.at < text.size()) {
    const size_t room = std::min(units - w.units, text.size() - w.at);
    if (room >= 32 && AsciiWords(text.data() + w.at, 32)) {
      w.at += 32, w.units += 32;
      continue;
    }
    if (room >= 8 && AsciiWords(text.data() + w.at, 8)) {
      w.at += 8, w.units += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[w.at]) < 0x80) {
      ++w.at, ++w.units;
      continue;
    }
    size_t next = w.at;
    const char32_t cp = compat_com::DecodeUtf8(text, next);
    const size_t width = cp >= 0x10000 ? 2 : 1;
    if (Utf8Length(cp) != next - w.at || w.units + width > units) {
      w.whole = false;
      return w;
    }
    w.at = next, w.units += width, w.ascii = false;
  }
  return w;
}

}  // namespace

// The characters before start are found by walking the text from the part
// known to be ASCII (where a character is a byte), and those replaced by
// walking on; the part's first characters go in their place, whatever the
// two take in bytes. Anything the plain statement would see otherwise (a
// start beyond the text, a character of two units cut in two, a malformed
// character on the way) is left to it.
bool OverwriteInPlace(VString& text, int32_t& knownAscii, int32_t start, std::string_view part, size_t limit) {
  if (start < 1) return false;
  const size_t before = static_cast<size_t>(start) - 1;
  size_t known = std::min(static_cast<size_t>(std::max(knownAscii, 0)), text.size());
  size_t at = before;
  if (before > known) {
    const Walked lead = Walk(text, known, before - known);
    if (!lead.whole || lead.units < before - known) return false;
    at = lead.at;
    if (lead.ascii) known = at;
  }
  if (at >= text.size()) return false;
  const Walked given = Walk(part, 0, limit);
  if (!given.whole) return false;
  const Walked replaced = Walk(text, at, given.units);
  if (!replaced.whole) return false;
  const Walked written = replaced.units < given.units ? Walk(part, 0, replaced.units) : given;
  if (!written.whole) return false;
  // A part that lies in the text is copied before the text changes.
  VString copy;
  std::string_view source = part.substr(0, written.at);
  if (source.data() >= text.data() && source.data() < text.data() + text.size()) source = copy.assign(source);
  text.replace(at, replaced.at - at, source.data(), source.size());
  size_t nowKnown = known;
  if (at <= known) {
    if (written.ascii && replaced.ascii) nowKnown = std::max(known, replaced.at);
    else nowKnown = written.ascii ? at + source.size() : at;
  }
  knownAscii = static_cast<int32_t>(std::min<size_t>(nowKnown, INT32_MAX));
  return true;
}


// Mid(text, start[, length]) = part: part's first characters replace as
// many of text's from start, no more than length and no further than
// text's end; text keeps its length. The target is found first and held
// while the rest is evaluated.
void Interp::ExecMidAssign(const Stmt& s, Frame& f) {
  const ExprList args = s.target->Args();
  if (args.size() < 2 || args.size() > 3) Raise(VbaError::kArgumentCount);
  PlaceHold hold;
  Value* into = PlaceOf(*args[0], f, hold);
  if (!into) Raise(VbaError::kInvalidCall);
  const int32_t start = ToLong(Eval(*args[1], f));
  const bool limited = args.size() == 3 && args[2]->kind != ExprKind::Missing;
  const int32_t length = limited ? ToLong(Eval(*args[2], f)) : 0;
  Value scratch;
  const Value& part = EvalRef(*s.value, f, scratch);
  VString partText;
  const std::string_view partView = TextOf(part, partText);
  if (fast && into->type == VType::String && into->text && !hold.type.isConst && (!limited || length >= 0) &&
      OverwriteInPlace(*into->text, into->i, start, partView, limited ? static_cast<size_t>(length) : SIZE_MAX))
    return;
  VString text;
  VU16 units = Units(TextOf(*into, text));
  const VU16 replacement = Units(partView);
  if (start < 1 || static_cast<size_t>(start) > units.size() || (limited && length < 0)) Raise(VbaError::kInvalidCall);
  size_t count = std::min(replacement.size(), units.size() - static_cast<size_t>(start) + 1);
  if (limited) count = std::min(count, static_cast<size_t>(length));
  units.replace(static_cast<size_t>(start) - 1, count, replacement, 0, count);
  AssignTo(*into, Value::Str(TextOfUnits(units)), hold.type);
}

}  // namespace compat_vba
