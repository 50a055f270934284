// Expressions, variables and assignment.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/interp/text_building.h"
#include "vba/library/builtins.h"
#include "vba/values/collection.h"
#include "vba/values/fixed_text.h"

namespace compat_vba {
namespace {

constexpr ExprList NoArgs() { return {}; }

constexpr DISPID kDefaultMember = 0;

// The texts of a run of "&" operators, joined in one block of their
// length once all are known. Only a String is read in place; anything
// else is converted as it comes (a Type mismatch where it stands).
class TextRun {
 public:
  // A value that stays as it is until the join. Null joins as no text.
  void Keep(const Value& v) {
    if (v.type == VType::Null) return;
    texted_ = true;
    if (v.type == VType::String) texts_.push_back(v.Text());
    else texts_.push_back(TextOf(v, owned_.emplace_back()));
  }
  // A value that goes: its text is taken.
  void Take(Value&& v) {
    if (v.type != VType::String) return Keep(v);
    texted_ = true;
    texts_.push_back(owned_.emplace_back(v.TakeText()));
  }
  void Copy(const Value& v) {
    if (v.type != VType::String) return Keep(v);
    texted_ = true;
    texts_.push_back(owned_.emplace_back(v.Text()));
  }
  // Whether every operand was Null: the run's value is Null then.
  bool AllNull() const { return !texted_; }
  VString Join() const {
    size_t length = 0;
    for (const std::string_view text : texts_) length += text.size();
    VString out;
    out.reserve(length);
    for (const std::string_view text : texts_) out.append(text);
    return out;
  }

 private:
  std::vector<std::string_view> texts_;
  std::deque<VString> owned_;  // in place as it grows
  bool texted_ = false;        // an operand that is no Null was given
};

}  // namespace

// Operators on such operands change nothing either; a deeper expression
// counts as one that may.
bool HasNoEffects(const Expr& e, int depth) {
  constexpr int kDeepest = 8;
  switch (e.kind) {
    case ExprKind::Literal:
    case ExprKind::Nothing:
    case ExprKind::Missing: return true;
    case ExprKind::Name: return e.ref == RefKind::Local || e.ref == RefKind::ModuleVar || e.ref == RefKind::Constant;
    case ExprKind::Unary:
    case ExprKind::Paren: return depth < kDeepest && HasNoEffects(*e.left, depth + 1);
    case ExprKind::Binary:
      return depth < kDeepest && HasNoEffects(*e.left, depth + 1) && HasNoEffects(*e.right, depth + 1);
    default: return false;
  }
}

const Value& Interp::EvalRef(const Expr& e, Frame& f, Value& scratch) {
  if (!fast) return scratch = Eval(e, f);
  if (e.kind == ExprKind::Paren) return EvalRef(*e.left, f, scratch);
  if (e.kind == ExprKind::Literal || (e.kind == ExprKind::Name && e.ref == RefKind::Constant)) return *e.literal;
  if (e.kind == ExprKind::Name && (e.ref == RefKind::Local || e.ref == RefKind::ModuleVar)) return *VariableOf(e, f);
  // An element of an array variable and a field of a record variable are
  // read where they are kept.
  const bool ofVariable = e.left && e.left->kind == ExprKind::Name &&
                          (e.left->ref == RefKind::Local || e.left->ref == RefKind::ModuleVar);
  if (ofVariable && e.kind == ExprKind::Call) {
    if (Value* v = VariableOf(*e.left, f); v->type == VType::Array) return ReadElement(*v, e.Args(), f, scratch);
  } else if (ofVariable && e.kind == ExprKind::Member) {
    if (Value* v = VariableOf(*e.left, f); v->type == VType::Record) return *FieldOf(*v, e);
  }
  return scratch = Eval(e, f);
}

// The resolver names each local's procedure in its node: a node read in
// a frame of another procedure (or one with other slots) would index
// another procedure's variables.
Slot& Interp::LocalSlot(const Expr& e, Frame& f) {
  const size_t at = static_cast<size_t>(e.slot);
  if (e.proc == f.proc && f.proc && at < f.slots.size() && f.slots.size() == f.proc->vars.size()) [[likely]]
    return f.slots[at];
  if (kStopAtLoaderFault) {
    std::fprintf(stderr, "local %s (slot %d of %s) read in the frame of %s (%zu slots)\n",
                 e.name ? e.name->c_str() : "?", static_cast<int>(e.slot), e.proc ? e.proc->name->c_str() : "?",
                 f.proc ? f.proc->name->c_str() : "module code", f.slots.size());
    std::abort();
  }
  Raise(VbaError::kInternal);
}

Value* Interp::VariableOf(const Expr& e, Frame& f) {
  if (e.kind != ExprKind::Name) return nullptr;
  Value* v = nullptr;
  if (e.ref == RefKind::Local) {
    v = &LocalSlot(e, f).Get();
  } else if (e.ref == RefKind::ModuleVar) {
    EnsureModule(*e.module);
    v = &e.module->values[static_cast<size_t>(e.slot)];
  }
  if (v && e.autoNew) MadeAtFirstUse(*v);
  return v;
}

const VarInfo* Interp::DeclOf(const Expr& e, Frame& f) {
  if (e.kind != ExprKind::Name) return nullptr;
  if (e.ref == RefKind::Local && f.proc) {
    LocalSlot(e, f);
    return &f.proc->vars[static_cast<size_t>(e.slot)];
  }
  if (e.ref == RefKind::ModuleVar) return &e.module->vars[static_cast<size_t>(e.slot)];
  return nullptr;
}

WithItem& Interp::WithOf(Frame& f) {
  if (f.with.empty()) Raise(VbaError::kObjectRequired);
  return f.with.back();
}

// What record holds is read now: code run since it was found may have
// put anything there, an array of records included.
Value* Interp::FieldOf(Value& record, const Expr& member) {
  const RecordSpan fields = RecordFields(record);
  if (!fields) Raise(VbaError::kObjectRequired);
  const int at = fields.type->FieldIndex(*member.name);
  if (at < 0) Raise(VbaError::kNoSuchMember);
  return &fields[static_cast<size_t>(at)];
}

Value* Interp::WithRecord(WithItem& with) {
  if (!with.place) return nullptr;
  if (!RecordFields(*with.place, with.record)) Raise(VbaError::kObjectNotSet);
  return with.place;
}

void Interp::EvalIndices(ExprList args, Frame& f, Indices& out) {
  if (args.size() > kMaxDimensions) Raise(VbaError::kSubscript);
  for (size_t k = 0; k < args.size(); ++k) out.at[k] = ToLong(Eval(*args[k], f));
  out.count = args.size();
}

namespace {

// The element of what array holds now; an element of an array of records
// is a Record value standing for it, put in view.
Value& ItemAt(Value& array, const Indices& at, Value& view) {
  if (array.type != VType::Array) Raise(VbaError::kTypeMismatch);
  if (!array.arr) Raise(VbaError::kSubscript);
  if (HoldsRecords(*array.arr)) return view = RecordAt(array.arr, ElementIndex(*array.arr, at.at, at.count));
  return ArrayItem(*array.arr, at.at, at.count);
}

// A value read to be kept: an element of an array of records becomes a
// record of its own.
Value Kept(const Value& v) { return IsElementRecord(v) ? CopyValue(v) : v; }

bool WithoutBounds(const Value& array) {
  return array.type == VType::Array && array.arr && array.arr->bounds.empty();
}

PlaceType TypeOfVariable(const VarInfo* decl) {
  if (!decl) return {};
  return {decl->type, decl->record, decl->isArray, decl->isConst, decl->textLength};
}

// A field's declaration (field lies in record's fields).
PlaceType TypeOfField(const Value& record, const Value& field) {
  const RecordSpan fields = RecordFields(record);
  const FieldInfo& info = fields.type->fields[static_cast<size_t>(&field - fields.fields)];
  return {info.type, info.record, info.isArray, false, info.textLength};
}

PlaceType TypeOfElement(const ArrayData& array) {
  return {array.element, array.record, false, false, array.textLength};
}

// Err.name: the Err object's member, never a place.
bool OfErr(const Expr& member) {
  return member.left && member.left->kind == ExprKind::Name && member.left->ref == RefKind::Err;
}

// A kept object is taken as a value: what follows in the chain is the
// object's, so nothing the object was found in needs holding any more
// (code run by the members' arguments may let go of it).
Value* TakeObject(Value* base, Value& value, PlaceHold& hold) {
  if (!base || base->type != VType::Object) return base;
  value = *base;
  hold.Release();
  return nullptr;
}

}  // namespace

PlaceType Interp::TypeOfName(const Expr& e, Frame& f) {
  if (e.ref == RefKind::Local)
    for (const auto& [slot, type] : f.retyped)
      if (slot == e.slot) return type;
  return TypeOfVariable(DeclOf(e, f));
}

Value& Interp::ElementOf(Value& array, ExprList args, Frame& f, Value& view) {
  Indices at;
  EvalIndices(args, f, at);
  return ItemAt(array, at, view);
}

const Value& Interp::ReadElement(Value& array, ExprList args, Frame& f, Value& view) {
  if (args.empty() && WithoutBounds(array)) return array;
  return ElementOf(array, args, f, view);
}

// An element's array and a field's record are held from the moment the
// place is found; the indices of an element are evaluated before its
// array is, so that they may still change it.
Value* Interp::PlaceOf(const Expr& e, Frame& f, PlaceHold& hold, Value* rest) {
  switch (e.kind) {
    case ExprKind::Name: {
      Value* v = VariableOf(e, f);
      if (v) hold.type = TypeOfName(e, f);
      else if (rest) *rest = Eval(e, f);
      return v;
    }
    case ExprKind::Member: return FieldPlace(e, f, hold, rest);
    case ExprKind::Call: return ElementPlace(e, f, hold, rest);
    default:
      if (rest) *rest = Eval(e, f);
      return nullptr;
  }
}

Value* Interp::MemberBase(const Expr& e, Frame& f, PlaceHold& hold, Value* rest) {
  if (e.left) return PlaceOf(*e.left, f, hold, rest);
  WithItem& with = WithOf(f);
  return with.place ? WithRecord(with) : &with.value;
}

Value* Interp::FieldPlace(const Expr& e, Frame& f, PlaceHold& hold, Value* rest) {
  if (OfErr(e)) {
    if (rest) *rest = Member(e, nullptr, nullptr, f);
    return nullptr;
  }
  Value value;
  Value* base = TakeObject(MemberBase(e, f, hold, rest ? &value : nullptr), value, hold);
  if (base && RecordFields(*base)) {
    Value* field = FieldOf(*base, e);
    hold.Add(base->arr);
    hold.type = TypeOfField(*base, *field);
    return field;
  }
  if (rest) *rest = MemberOf(base ? *base : value, e, nullptr, nullptr, f);
  return nullptr;
}

// An element of an array kept in a variable, an element or a field; a
// call of anything else is evaluated (with rest) from what its callee was
// found to be.
Value* Interp::ElementPlace(const Expr& e, Frame& f, PlaceHold& hold, Value* rest) {
  const Expr& callee = *e.left;
  const ExprList args = e.Args();
  const bool named = callee.kind == ExprKind::Name && callee.ref != RefKind::Local && callee.ref != RefKind::ModuleVar;
  if (named || (callee.kind == ExprKind::Member && OfErr(callee))) {
    if (rest) *rest = CallExpr(e, f);
    return nullptr;
  }
  Value value;
  Value* base = nullptr;
  if (callee.kind == ExprKind::Member) {
    // An array field's element; the member of an object or of a record
    // that is not kept is called with the arguments.
    Value* record = TakeObject(MemberBase(callee, f, hold, rest ? &value : nullptr), value, hold);
    if (record && RecordFields(*record)) {
      base = FieldOf(*record, callee);
      hold.Add(record->arr);
      if (base->type != VType::Array) {
        if (rest) *rest = RecordField(*record, callee, &args, nullptr, f);
        return nullptr;
      }
    } else {
      if (rest) *rest = MemberOf(record ? *record : value, callee, &args, nullptr, f);
      return nullptr;
    }
  } else {
    base = TakeObject(PlaceOf(callee, f, hold, rest ? &value : nullptr), value, hold);
  }
  if (!base || base->type != VType::Array) {
    if (rest) *rest = Apply(base ? *base : value, args, f);
    return nullptr;
  }
  Value view;
  Value& item = ElementOf(*base, args, f, view);
  hold.Add(base->arr);
  hold.type = TypeOfElement(*base->arr);
  return &item == &view ? hold.Keep(std::move(view)) : &item;
}

namespace {

// An array or a record that a place in use lies in.
bool Held(const Value& v) {
  return (v.type == VType::Array || v.type == VType::Record) && v.arr && v.arr->locks.held > 0;
}

bool SameShape(const ArrayData& a, const ArrayData& b) {
  if (a.element != b.element || a.record != b.record || a.isRecord || b.isRecord || a.bounds.size() != b.bounds.size())
    return false;
  for (size_t d = 0; d < a.bounds.size(); ++d)
    if (a.bounds[d].lower != b.bounds[d].lower || a.bounds[d].count != b.bounds[d].count) return false;
  return true;
}

// Whether from can be put into into's storage without moving anything a
// place in use lies in: what is not locked is replaced whole; a locked
// record takes a record of its type field by field, a locked array that is
// part of a record's storage (fixed) takes an array of its shape element by
// element. Anything else locked (a dynamic array, another type) cannot.
// An element of an array of records is always taken field by field.
bool FitsInPlace(const Value& into, const Value& from, bool fixed, int depth) {
  if (!Held(into)) return true;
  if (depth > kMaxValueNesting) return false;
  if (const RecordSpan fields = RecordFields(into)) {
    const RecordSpan source = RecordFields(from, fields.type);
    if (!source) return false;
    for (size_t k = 0; k < fields.count; ++k)
      if (!FitsInPlace(fields[k], source[k], FixedField(*fields.type, k), depth + 1)) return false;
    return true;
  }
  if (!fixed || from.type != VType::Array || !from.arr || !SameShape(*into.arr, *from.arr)) return false;
  // An array of records keeps its elements' fields in a row.
  const UserType* rows = HoldsRecords(*into.arr) ? into.arr->record : nullptr;
  for (size_t k = 0; k < into.arr->items.size(); ++k) {
    const bool fixedItem = rows && FixedField(*rows, k % rows->fields.size());
    if (!FitsInPlace(into.arr->items[k], from.arr->items[k], fixedItem, depth + 1)) return false;
  }
  return true;
}

// Puts from into into's storage once FitsInPlace said it fits (nothing
// here allocates or fails).
void PutInPlace(Value& into, Value& from) {
  if (!Held(into) && !IsElementRecord(into)) {
    into = std::move(from);
    return;
  }
  if (const RecordSpan fields = RecordFields(into)) {
    const RecordSpan source = RecordFields(from);
    for (size_t k = 0; k < fields.count; ++k) PutInPlace(fields[k], source[k]);
    return;
  }
  for (size_t k = 0; k < into.arr->items.size(); ++k) PutInPlace(into.arr->items[k], from.arr->items[k]);
}

// A fixed-length text's place holds n units; an array of them that is
// copied in stays one.
void KeepLength(Value& stored, const PlaceType& type) {
  if (!type.isArray) stored = FixedText(stored.Text(), type.textLength);
  else if (stored.arr) stored.arr->textLength = type.textLength;
}

}  // namespace

// The value is converted (and copied) first, so that a failure leaves the
// place as it was. An array declared with an element type takes only an
// array of that type, as the language has it (Type mismatch else).
void Interp::AssignTo(Value& place, Value v, const PlaceType& type) {
  if (type.isConst) Raise(VbaError::kInvalidCall);
  if (type.isArray && (v.type != VType::Array || !OfElementType(v, type.type, type.record)))
    Raise(VbaError::kTypeMismatch);
  // An array of fixed-length texts takes only one of their length.
  if (type.isArray && v.arr && v.arr->textLength != type.textLength) Raise(VbaError::kTypeMismatch);
  Value stored = type.isArray ? CopyValue(std::move(v)) : Coerce(std::move(v), type.type, type.record);
  if (type.textLength) KeepLength(stored, type);
  // An element of an array of records has no storage of its own to
  // replace: it is written field by field.
  const bool element = IsElementRecord(place);
  if (RecordFields(place) && (element || Held(place))) {
    if (FitsInPlace(place, stored, false, 0)) {
      PutInPlace(place, stored);
      return;
    }
    if (element) Raise(VbaError::kArrayLocked);
  }
  RefuseIfLocked(place);
  // An array parameter that shares a caller's fixed array keeps it.
  if (type.isArray) RefuseIfFixed(place);
  place = std::move(stored);
}

void Interp::HoldTargetArrays(const Expr& target, Frame& f, PlaceHold& hold) {
  constexpr size_t kLongest = 64;
  const Expr* links[kLongest];
  size_t count = 0;
  const Expr* e = &target;
  for (; (e->kind == ExprKind::Member || e->kind == ExprKind::Call) && e->left && count < kLongest; e = e->left)
    links[count++] = e;
  if (count == 0 || e->kind != ExprKind::Name) return;
  Value* v = VariableOf(*e, f);
  // Down the fields from the variable; an index is not evaluated here.
  for (size_t k = count; v && k-- > 0;) {
    if (v->type == VType::Array && v->arr) hold.Add(v->arr);
    const RecordSpan fields = RecordFields(*v);
    if (links[k]->kind != ExprKind::Member || !fields) return;
    const int at = fields.type->FieldIndex(*links[k]->name);
    v = at < 0 ? nullptr : &fields[static_cast<size_t>(at)];
  }
}

PlaceHold::PlaceHold(PlaceHold&& other) noexcept
    : type(other.type),
      first_(std::move(other.first_)),
      more_(std::move(other.more_)),
      count_(other.count_),
      view_(std::move(other.view_)),
      pinned_(std::move(other.pinned_)) {
  other.count_ = 0;
  other.more_.clear();
  other.view_ = Value();
  other.pinned_.clear();
}

PlaceHold& PlaceHold::operator=(PlaceHold&& other) noexcept {
  if (this != &other) {
    Release();
    type = other.type;
    first_ = std::move(other.first_);
    more_ = std::move(other.more_);
    count_ = std::exchange(other.count_, 0);
    other.more_.clear();
    view_ = std::exchange(other.view_, Value());
    pinned_ = std::move(other.pinned_);
    other.pinned_.clear();
  }
  return *this;
}

Value* PlaceHold::Keep(Value element) {
  if (!view_.arr) {
    view_ = std::move(element);
    return &view_;
  }
  pinned_.push_back(std::make_unique<Value>(std::move(element)));
  return pinned_.back().get();
}

Value* PlaceHold::Pin(Value* place) {
  if (place != &view_ || !view_.arr) return place;
  pinned_.push_back(std::make_unique<Value>(std::exchange(view_, Value())));
  return pinned_.back().get();
}

void PlaceHold::Add(const ArrayRef& data) {
  if (!data) return;
  if (count_ < kInline) first_[count_] = data;
  else more_.push_back(data);
  ++data->locks.held;
  ++count_;
}

void PlaceHold::Release() noexcept {
  for (size_t k = 0; k < count_; ++k) {
    ArrayRef& data = k < kInline ? first_[k] : more_[k - kInline];
    --data->locks.held;
    data.reset();
  }
  more_.clear();
  count_ = 0;
}

Value Interp::Eval(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Literal: return *e.literal;
    case ExprKind::Nothing: return Value::Object(ObjRef());
    case ExprKind::Missing: return Value::Missing();
    case ExprKind::New: return Value::Object(NewCollection());
    // A name given where no parameter takes one (an array's index).
    case ExprKind::Named: Raise(VbaError::kNamedArgNotFound);
    case ExprKind::Paren: return Eval(*e.left, f);
    case ExprKind::Unary: {
      Value scratch;
      const Value& v = EvalRef(*e.left, f, scratch);
      return e.op == BinOp::Sub ? Negate(v) : Not(v);
    }
    case ExprKind::Binary: {
      if (e.left->kind == ExprKind::Binary) return EvalChain(e, f);
      // The left operand is read in place when the right one cannot change it.
      Value left, right;
      const Value& a = HasNoEffects(*e.right) ? EvalRef(*e.left, f, left) : (left = Eval(*e.left, f));
      return Binary(e.op, a, EvalRef(*e.right, f, right), TextCompare(f), &work, Taken());
    }
    case ExprKind::Member: return Member(e, nullptr, nullptr, f);
    case ExprKind::Call: return CallExpr(e, f);
    case ExprKind::Name: break;
  }
  switch (e.ref) {
    case RefKind::Local:
    case RefKind::ModuleVar: return *VariableOf(e, f);
    case RefKind::Constant: return *e.literal;
    case RefKind::Procedure: return CallProcedure(*e.proc, NoArgs(), f);
    case RefKind::Builtin: return CallBuiltin(e.slot, NoArgs(), f);
    case RefKind::Err: return ErrMember("Number", NoArgs(), nullptr, f);
    case RefKind::Erl: return Value::Long(erl);
    case RefKind::AppMember: {
      IDispatch* app = host.Application();
      if (!app) Raise(VbaError::kObjectNotSet);
      return Invoke(app, e.slot, DISPATCH_PROPERTYGET | DISPATCH_METHOD, NoArgs(), nullptr, f);
    }
    case RefKind::Unresolved: break;
  }
  Raise(VbaError::kUndefinedProcedure);
}

// The operators apply in the order the chain was written (each one's left
// operand is the chain before it). A run of "&" makes its text once, from
// the texts of its operands, so that a long concatenation costs its
// length, not its square, and no more than one copy of its text. Operands
// are read in place when no operand after them can change anything.
Value Interp::EvalChain(const Expr& e, Frame& f) {
  constexpr size_t kInline = 32;
  const Expr* inlineChain[kInline];
  std::vector<const Expr*> longChain;
  size_t count = 0;
  bool inPlace = true;
  const Expr* first = &e;
  for (; first->kind == ExprKind::Binary; first = first->left) {
    if (count == kInline) longChain.assign(inlineChain, inlineChain + kInline);
    if (count >= kInline) longChain.push_back(first);
    else inlineChain[count] = first;
    inPlace = inPlace && HasNoEffects(*first->right);
    ++count;
  }
  const Expr* const* chain = count > kInline ? longChain.data() : inlineChain;
  Value start, result;
  // The chain's value so far: a variable's or a literal's (in place),
  // start or result.
  const Value* value = inPlace ? &EvalRef(*first, f, start) : &(start = Eval(*first, f));
  for (size_t k = count; k-- > 0;) {
    if (chain[k]->op != BinOp::Concat || !fast) {
      Value scratch;
      result = Binary(chain[k]->op, *value, EvalRef(*chain[k]->right, f, scratch), TextCompare(f), &work, Taken());
      value = &result;
      continue;
    }
    TextRun run;
    run.Keep(*value);
    for (;; --k) {
      Value scratch;
      const Value& right = EvalRef(*chain[k]->right, f, scratch);
      if (&right == &scratch) run.Take(std::move(scratch));
      else if (inPlace) run.Keep(right);
      else run.Copy(right);
      if (k == 0 || chain[k - 1]->op != BinOp::Concat) break;
    }
    result = run.AllNull() ? Value::Null() : Value::Str(run.Join());
    value = &result;
  }
  return result;
}

// base.name, with the arguments of base.name(...) and the value of an
// assignment to it: a record's field (args index an array field), else an
// object's member. The base is evaluated once.
Value Interp::Member(const Expr& e, const ExprList* args, const Value* put, Frame& f) {
  if (OfErr(e)) return ErrMember(*e.name, args ? *args : NoArgs(), put, f);
  PlaceHold hold;
  Value value;
  Value* base = TakeObject(MemberBase(e, f, hold, &value), value, hold);
  return MemberOf(base ? *base : value, e, args, put, f);
}

Value Interp::MemberOf(Value& base, const Expr& e, const ExprList* args, const Value* put, Frame& f) {
  if (base.type == VType::Record) return RecordField(base, e, args, put, f);
  if (base.type != VType::Object) Raise(VbaError::kObjectRequired);
  const ObjRef object(base.Dispatch());
  if (!object.Get()) Raise(VbaError::kObjectNotSet);
  if (Collection* c = AsCollection(object.Get())) return CollectionMember(*c, *e.name, args ? *args : NoArgs(), put, f);
  const DISPID id = IdOf(object.Get(), *e.name);
  return Invoke(object.Get(), id, put ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYGET | DISPATCH_METHOD,
                args ? *args : NoArgs(), put, f, e.name);
}

// An array field's indices are evaluated before the field is found: what
// they run may change the record.
Value Interp::RecordField(Value& record, const Expr& member, const ExprList* args, const Value* put, Frame& f) {
  if (!args) {
    Value& field = *FieldOf(record, member);
    if (!put) return field;
    AssignTo(field, *put, TypeOfField(record, field));
    return Value();
  }
  Indices at;
  EvalIndices(*args, f, at);
  Value& field = *FieldOf(record, member);
  if (field.type != VType::Array) Raise(VbaError::kTypeMismatch);
  Value view;
  if (!put) return at.count == 0 && WithoutBounds(field) ? field : Kept(ItemAt(field, at, view));
  Value& item = ItemAt(field, at, view);
  AssignTo(item, *put, TypeOfElement(*field.arr));
  return Value();
}

Value Interp::CallExpr(const Expr& e, Frame& f) {
  const Expr& callee = *e.left;
  const ExprList args = e.Args();
  if (callee.kind == ExprKind::Member) return Member(callee, &args, nullptr, f);
  if (callee.kind == ExprKind::Name) {
    switch (callee.ref) {
      case RefKind::Procedure: return CallProcedure(*callee.proc, args, f);
      case RefKind::Builtin: return CallBuiltin(callee.slot, args, f);
      case RefKind::AppMember: {
        IDispatch* app = host.Application();
        if (!app) Raise(VbaError::kObjectNotSet);
        return Invoke(app, callee.slot, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr, f, callee.name);
      }
      case RefKind::Local:
      case RefKind::ModuleVar: return Apply(*VariableOf(callee, f), args, f);
      default: Raise(VbaError::kTypeMismatch);
    }
  }
  PlaceHold hold;
  Value value;
  Value* place = TakeObject(PlaceOf(callee, f, hold, &value), value, hold);
  return Apply(place ? *place : value, args, f);
}

// An array's element is read from what callee holds once the indices are
// known; an object is held while the arguments run (they may put another
// one where it was kept).
Value Interp::Apply(Value& callee, ExprList args, Frame& f) {
  if (callee.type == VType::Array) {
    Value view;
    return Kept(ReadElement(callee, args, f, view));
  }
  if (callee.type != VType::Object) Raise(VbaError::kTypeMismatch);
  const ObjRef object(callee.Dispatch());
  if (!object.Get()) Raise(VbaError::kObjectNotSet);
  if (Collection* c = AsCollection(object.Get())) return CollectionMember(*c, "Item", args, nullptr, f);
  return Invoke(object.Get(), kDefaultMember, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr, f);
}

Value Interp::IndexArray(Value& array, ExprList args, Frame& f, Value* put) {
  Value view;
  if (!put) return Kept(ReadElement(array, args, f, view));
  Value& item = ElementOf(array, args, f, view);
  AssignTo(item, std::move(*put), TypeOfElement(*array.arr));
  return Value();
}

void Interp::Store(const Expr& target, Value v, bool isSet, Frame& f) {
  if (isSet && v.type != VType::Object) Raise(VbaError::kObjectRequired);
  if (!isSet && v.type == VType::Object) {
    if (!v.Dispatch()) Raise(VbaError::kObjectNotSet);
    v = Invoke(v.Dispatch(), kDefaultMember, DISPATCH_PROPERTYGET, NoArgs(), nullptr, f);
  }
  if (target.kind == ExprKind::Member) {
    Member(target, nullptr, &v, f);
    return;
  }
  if (target.kind == ExprKind::Call) {
    const Expr& callee = *target.left;
    const ExprList args = target.Args();
    if (callee.kind == ExprKind::Member) {
      Member(callee, &args, &v, f);
      return;
    }
    PlaceHold hold;
    if (Value* array = PlaceOf(callee, f, hold); array && array->type == VType::Array) {
      IndexArray(*array, args, f, &v);
      return;
    }
    Raise(VbaError::kTypeMismatch);
  }
  if (target.kind == ExprKind::Name && target.ref == RefKind::AppMember) {
    IDispatch* app = host.Application();
    if (!app) Raise(VbaError::kObjectNotSet);
    Invoke(app, target.slot, DISPATCH_PROPERTYPUT, NoArgs(), &v, f);
    return;
  }
  Value* into = VariableOf(target, f);
  if (!into) Raise(VbaError::kInvalidCall);
  // A variable declared As Collection holds only a Collection.
  if (const VarInfo* decl = DeclOf(target, f); decl && decl->collection && v.Dispatch() && !AsCollection(v.Dispatch()))
    Raise(VbaError::kTypeMismatch);
  AssignTo(*into, std::move(v), TypeOfName(target, f));
}

}  // namespace compat_vba
