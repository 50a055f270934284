// The statements on arrays: Erase, and ReDim with and without Preserve.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vba/interp/calls.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/values/fixed_text.h"
#include "vba/values/value_memory.h"

namespace compat_vba {

namespace {

// Lets go of a dynamic array's elements and bounds: in its own block when
// nothing else holds it, so that giving memory back takes none (the budget
// may be spent); else the array becomes a new one without elements.
void DropElements(Value& array) {
  if (array.arr.use_count() == 1) {
    VVector<Value>().swap(array.arr->items);
    VVector<ArrayBound>().swap(array.arr->bounds);
    return;
  }
  ArrayRef empty = EmptyArray(array.arr->element, array.arr->record);
  empty->textLength = array.arr->textLength;
  array.arr = std::move(empty);
}

// A fixed array's elements at their default: in place when they are not
// records and nothing else holds the array (taking nothing), else as a new
// array of the same bounds, put in place only once it is made, so that an
// array that stays fixed is never left without its shape.
void ResetElements(Value& array) {
  ArrayData& data = *array.arr;
  if (array.arr.use_count() == 1 && data.element != DeclType::Record) {
    const Value blank = data.textLength ? FixedTextDefault(data.textLength) : DefaultOf(data.element, data.record);
    for (Value& item : data.items) item = blank;
    return;
  }
  const std::vector<ArrayBound> bounds(data.bounds.begin(), data.bounds.end());
  ArrayRef reset = FixedArray(data.element, data.record, bounds);
  MakeFixedTexts(*reset, data.textLength);
  array.arr = std::move(reset);
}

}  // namespace

// Erase: a fixed array's elements go back to their default (also one
// reached through a parameter: the array knows it is fixed), a dynamic
// array's go (the array has no bounds until the next ReDim).
void Interp::ExecErase(const Stmt& s, Frame& f) {
  for (const Expr* target : s.tail->conditions) {
    PlaceHold hold;
    Value* v = PlaceOf(*target, f, hold);
    if (!v || v->type != VType::Array || !v->arr) Raise(VbaError::kTypeMismatch);
    RefuseIfLocked(*v);
    if (v->arr->fixed) ResetElements(*v);
    else DropElements(*v);
  }
}

namespace {

// ReDim Preserve: the elements of old that the new shape still has go to
// fresh, moved when no one else holds old. An array of records keeps its
// fields in a row; one that is not of the other's kind (a Variant array)
// takes or gives whole records.
void KeepElements(const ArrayRef& old, ArrayData& fresh) {
  const bool own = old.use_count() == 1;
  const bool oldRows = HoldsRecords(*old);
  const bool freshRows = HoldsRecords(fresh);
  if (oldRows && freshRows && old->record != fresh.record) Raise(VbaError::kTypeMismatch);
  const size_t width = freshRows ? fresh.record->fields.size() : 1;
  const size_t count = fresh.items.size() / width;
  // The work is counted before anything moves: a stop it lets in leaves
  // the old array whole.
  if (WorkMeter* meter = ThreadValueMemory().Meter()) meter->Add(fresh.items.size());
  std::vector<int32_t> at(fresh.bounds.size());
  for (size_t n = 0; n < count; ++n) {
    size_t rest = n;
    bool inside = true;
    for (size_t d = 0; d < at.size(); ++d) {
      const ArrayBound& b = fresh.bounds[d];
      at[d] = b.lower + static_cast<int32_t>(rest % static_cast<size_t>(b.count));
      rest /= static_cast<size_t>(b.count);
      const ArrayBound& was = old->bounds[d];
      inside = inside && at[d] >= was.lower && at[d] < int64_t{was.lower} + was.count;
    }
    if (!inside) continue;
    const size_t from = ElementIndex(*old, at.data(), at.size());
    if (oldRows && freshRows) {
      for (size_t k = 0; k < width; ++k) {
        Value& kept = old->items[from * width + k];
        Value& into = fresh.items[n * width + k];
        if (own) {
          into = std::move(kept);
        } else {
          // A field declared with bounds stays fixed in the copy.
          into = CopyValue(kept);
          KeepFixed(IsFixedArray(kept), into);
        }
      }
      continue;
    }
    if (freshRows) {
      const Value& kept = old->items[from];
      const RecordSpan source = RecordFields(kept, fresh.record);
      if (!source) Raise(VbaError::kTypeMismatch);
      Value record = CopyValue(kept);
      const RecordSpan copied = RecordFields(record);
      for (size_t k = 0; k < width; ++k) fresh.items[n * width + k] = std::move(copied[k]);
      continue;
    }
    if (oldRows) {
      fresh.items[n] = CopyValue(RecordAt(old, from));
      continue;
    }
    Value& kept = old->items[from];
    fresh.items[n] = own ? std::move(kept) : CopyValue(kept);
  }
}

// ReDim Preserve keeps the elements only as the language does: of an
// array that has bounds, as many dimensions, every one but the last as it
// was and the last's lower bound as it was (only its upper bound moves).
// Anything else is Subscript out of range, with the array kept whole.
void RefuseReshape(const Value& target, const std::vector<ArrayBound>& bounds) {
  if (target.type != VType::Array || !target.arr || target.arr->bounds.empty()) return;
  const VVector<ArrayBound>& was = target.arr->bounds;
  if (was.size() != bounds.size() || was.back().lower != bounds.back().lower) Raise(VbaError::kSubscript);
  for (size_t d = 0; d + 1 < bounds.size(); ++d)
    if (was[d].lower != bounds[d].lower || was[d].count != bounds[d].count) Raise(VbaError::kSubscript);
}

}  // namespace

void Interp::ExecReDim(const Stmt& s, Frame& f) {
  for (const ReDimItem& item : s.tail->redims) {
    if (item.upper.size() > kMaxDimensions) Raise(VbaError::kSubscript);
    std::vector<ArrayBound> bounds;
    for (size_t k = 0; k < item.upper.size(); ++k) {
      const int32_t lower = item.lower[k] ? ToLong(Eval(*item.lower[k], f)) : 0;
      // An upper bound below the lower is Subscript out of range, found
      // before anything of the array is given up.
      const int64_t count = int64_t{ToLong(Eval(*item.upper[k], f))} - lower + 1;
      if (count <= 0 || count > kMaxArrayElements) Raise(count <= 0 ? VbaError::kSubscript : VbaError::kOutOfMemory);
      bounds.push_back({lower, static_cast<int32_t>(count)});
    }
    // A variable's element type is its declaration's, a field's its array's.
    // Only an array or a Variant takes new bounds: a record or a number
    // stays what its declaration says.
    PlaceHold hold;
    Value* target = PlaceOf(*item.target, f, hold);
    if (!target || (!hold.type.isArray && hold.type.type != DeclType::Variant)) Raise(VbaError::kTypeMismatch);
    RefuseIfLocked(*target);
    // A fixed array reached through a parameter or a Variant keeps its
    // shape and its elements (one named directly is refused at load).
    RefuseIfFixed(*target);
    if (s.tail->preserve) RefuseReshape(*target, bounds);
    const VarInfo* decl = DeclOf(*item.target, f);
    const PlaceType declared = decl ? TypeOfName(*item.target, f) : PlaceType{};
    const bool ofField = !decl && target->type == VType::Array && target->arr;
    const DeclType element = decl ? declared.type : ofField ? target->arr->element : DeclType::Variant;
    const UserType* record = decl ? declared.record : ofField ? target->arr->record : nullptr;
    const uint16_t textLength = decl ? declared.textLength : ofField ? target->arr->textLength : 0;
    if (!s.tail->preserve && target->type == VType::Array && target->arr) {
      // The old elements go first, so that their memory serves the new
      // ones; a ReDim that fails leaves the array without elements.
      DropElements(*target);
    }
    Value fresh;
    fresh.type = VType::Array;
    fresh.arr = MakeArray(element, record, bounds);
    MakeFixedTexts(*fresh.arr, textLength);
    if (s.tail->preserve && target->type == VType::Array && target->arr &&
        target->arr->bounds.size() == fresh.arr->bounds.size())
      KeepElements(target->arr, *fresh.arr);
    *target = std::move(fresh);
  }
}

}  // namespace compat_vba
