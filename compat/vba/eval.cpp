// Expressions, variables and assignment.
#include <deque>
#include <string_view>
#include <vector>

#include "interp_internal.h"

namespace compat_vba {
namespace {

constexpr ExprList NoArgs() { return {}; }

constexpr DISPID kDefaultMember = 0;

// The texts of a run of "&" operators, joined in one block of their
// length once all are known. Only a String is read in place; anything
// else is converted as it comes (a Type mismatch where it stands).
class TextRun {
 public:
  // A value that stays as it is until the join.
  void Keep(const Value& v) {
    if (v.type == VType::String) texts_.push_back(v.s);
    else texts_.push_back(TextOf(v, owned_.emplace_back()));
  }
  // A value that goes: its text is taken.
  void Take(Value&& v) {
    if (v.type != VType::String) return Keep(v);
    texts_.push_back(owned_.emplace_back(std::move(v.s)));
  }
  void Copy(const Value& v) {
    if (v.type != VType::String) return Keep(v);
    texts_.push_back(owned_.emplace_back(v.s));
  }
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
    case ExprKind::Unary: return depth < kDeepest && HasNoEffects(*e.left, depth + 1);
    case ExprKind::Binary:
      return depth < kDeepest && HasNoEffects(*e.left, depth + 1) && HasNoEffects(*e.right, depth + 1);
    default: return false;
  }
}

const Value& Interp::EvalRef(const Expr& e, Frame& f, Value& scratch) {
  if (e.kind == ExprKind::Literal || (e.kind == ExprKind::Name && e.ref == RefKind::Constant)) return *e.literal;
  if (e.kind == ExprKind::Name && (e.ref == RefKind::Local || e.ref == RefKind::ModuleVar)) return *VariableOf(e, f);
  // An element of an array variable and a field of a record variable are
  // read where they are kept.
  const bool ofVariable = e.left && e.left->kind == ExprKind::Name &&
                          (e.left->ref == RefKind::Local || e.left->ref == RefKind::ModuleVar);
  if (ofVariable && e.kind == ExprKind::Call) {
    if (Value* v = VariableOf(*e.left, f); v->type == VType::Array) return ElementOf(*v, e.Args(), f);
  } else if (ofVariable && e.kind == ExprKind::Member) {
    if (Value* v = VariableOf(*e.left, f); v->type == VType::Record) return *FieldOf(*v, e);
  }
  return scratch = Eval(e, f);
}

Value* Interp::VariableOf(const Expr& e, Frame& f) {
  if (e.kind != ExprKind::Name) return nullptr;
  if (e.ref == RefKind::Local) return &f.slots[static_cast<size_t>(e.slot)].Get();
  if (e.ref == RefKind::ModuleVar) {
    EnsureModule(*e.module);
    return &e.module->values[static_cast<size_t>(e.slot)];
  }
  return nullptr;
}

const VarInfo* Interp::DeclOf(const Expr& e, Frame& f) {
  if (e.kind != ExprKind::Name) return nullptr;
  if (e.ref == RefKind::Local && f.proc) return &f.proc->vars[static_cast<size_t>(e.slot)];
  if (e.ref == RefKind::ModuleVar) return &e.module->vars[static_cast<size_t>(e.slot)];
  return nullptr;
}

WithItem& Interp::WithOf(Frame& f) {
  if (f.with.empty()) Raise(VbaError::kObjectRequired);
  return f.with.back();
}

Value* Interp::FieldOf(Value& record, const Expr& member) {
  if (!record.arr || !record.arr->record) Raise(VbaError::kObjectRequired);
  const int at = record.arr->record->FieldIndex(*member.name);
  if (at < 0) Raise(VbaError::kNoSuchMember);
  return &record.arr->items[static_cast<size_t>(at)];
}

Value& Interp::ElementOf(Value& array, ExprList args, Frame& f) {
  if (!array.arr) Raise(VbaError::kSubscript);
  int32_t at[kMaxDimensions];
  if (args.size() > kMaxDimensions || args.size() != array.arr->bounds.size()) Raise(VbaError::kSubscript);
  for (size_t k = 0; k < args.size(); ++k) at[k] = ToLong(Eval(*args[k], f));
  return ArrayItem(*array.arr, at, args.size());
}

Value* Interp::PlaceOf(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Name: return VariableOf(e, f);
    case ExprKind::Member: {
      Value* base = nullptr;
      if (e.left) {
        base = PlaceOf(*e.left, f);
      } else {
        WithItem& with = WithOf(f);
        base = with.place ? with.place : &with.value;
      }
      if (!base || base->type != VType::Record) return nullptr;
      return FieldOf(*base, e);
    }
    case ExprKind::Call: {
      if (e.left->kind == ExprKind::Name && e.left->ref != RefKind::Local && e.left->ref != RefKind::ModuleVar)
        return nullptr;
      Value* base = PlaceOf(*e.left, f);
      if (!base || base->type != VType::Array) return nullptr;
      return &ElementOf(*base, e.Args(), f);
    }
    default: return nullptr;
  }
}

Value Interp::Eval(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Literal: return *e.literal;
    case ExprKind::Nothing: return Value::Object(ObjRef());
    case ExprKind::Missing: return Value::Missing();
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
      return Binary(e.op, a, EvalRef(*e.right, f, right), TextCompare(f), &work);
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
    if (chain[k]->op != BinOp::Concat) {
      Value scratch;
      result = Binary(chain[k]->op, *value, EvalRef(*chain[k]->right, f, scratch), TextCompare(f), &work);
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
    result = Value::Str(run.Join());
    value = &result;
  }
  return result;
}

namespace {

// What a field holds as its declaration says.
Value AsField(Value&& v, const FieldInfo& field) {
  if (field.isArray) {
    if (v.type != VType::Array) Raise(VbaError::kTypeMismatch);
    return CopyValue(std::move(v));
  }
  return Coerce(std::move(v), field.type, field.record);
}

}  // namespace

// base.name, with the arguments of base.name(...) and the value of an
// assignment to it: a record's field (args index an array field), else an
// object's member. The base is evaluated once.
Value Interp::Member(const Expr& e, const ExprList* args, const Value* put, Frame& f) {
  const ExprList given = args ? *args : NoArgs();
  if (e.left && e.left->kind == ExprKind::Name && e.left->ref == RefKind::Err)
    return ErrMember(*e.name, given, put, f);
  Value base;
  Value* record = nullptr;
  if (e.left) {
    Value* place = PlaceOf(*e.left, f);
    if (!place) base = Eval(*e.left, f);
    else if (place->type == VType::Record) record = place;
    else base = *place;
  } else {
    WithItem& with = WithOf(f);
    record = with.place;
    if (!record) base = with.value;
  }
  if (!record && base.type == VType::Record) record = &base;
  if (record) {
    Value& field = *FieldOf(*record, e);
    if (args) {
      if (field.type != VType::Array) Raise(VbaError::kTypeMismatch);
      if (!put) return ElementOf(field, given, f);
      Value v = *put;
      IndexArray(field, given, f, &v);
      return Value();
    }
    if (!put) return field;
    const FieldInfo& info = record->arr->record->fields[static_cast<size_t>(&field - record->arr->items.data())];
    field = AsField(Value(*put), info);
    return Value();
  }
  if (base.type != VType::Object) Raise(VbaError::kObjectRequired);
  IDispatch* object = base.obj.Get();
  if (!object) Raise(VbaError::kObjectNotSet);
  const DISPID id = IdOf(object, *e.name);
  return Invoke(object, id, put ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYGET | DISPATCH_METHOD, given, put, f);
}

Value Interp::CallExpr(const Expr& e, Frame& f) {
  const Expr& callee = *e.left;
  const ExprList args = e.Args();
  if (callee.kind == ExprKind::Member) {
    if (Value* place = PlaceOf(callee, f); place && place->type == VType::Array) return ElementOf(*place, args, f);
    return Member(callee, &args, nullptr, f);
  }
  if (callee.kind == ExprKind::Name) {
    switch (callee.ref) {
      case RefKind::Procedure: return CallProcedure(*callee.proc, args, f);
      case RefKind::Builtin: return CallBuiltin(callee.slot, args, f);
      case RefKind::AppMember: {
        IDispatch* app = host.Application();
        if (!app) Raise(VbaError::kObjectNotSet);
        return Invoke(app, callee.slot, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr, f);
      }
      case RefKind::Local:
      case RefKind::ModuleVar: {
        Value& v = *VariableOf(callee, f);
        if (v.type == VType::Array) return IndexArray(v, args, f, nullptr);
        if (v.type != VType::Object) Raise(VbaError::kTypeMismatch);
        if (!v.obj.Get()) Raise(VbaError::kObjectNotSet);
        return Invoke(v.obj.Get(), kDefaultMember, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args, nullptr, f);
      }
      default: Raise(VbaError::kTypeMismatch);
    }
  }
  if (Value* place = PlaceOf(callee, f); place && place->type == VType::Array) return ElementOf(*place, args, f);
  Value v = Eval(callee, f);
  if (v.type != VType::Array) Raise(VbaError::kTypeMismatch);
  return IndexArray(v, args, f, nullptr);
}

Value Interp::IndexArray(Value& array, ExprList args, Frame& f, Value* put) {
  Value& item = ElementOf(array, args, f);
  if (!put) return item;
  item = Coerce(std::move(*put), array.arr->element, array.arr->record);
  return Value();
}

void Interp::Store(const Expr& target, Value v, bool isSet, Frame& f) {
  if (isSet && v.type != VType::Object) Raise(VbaError::kObjectRequired);
  if (!isSet && v.type == VType::Object) {
    if (!v.obj.Get()) Raise(VbaError::kObjectNotSet);
    v = Invoke(v.obj.Get(), kDefaultMember, DISPATCH_PROPERTYGET, NoArgs(), nullptr, f);
  }
  if (target.kind == ExprKind::Member) {
    Member(target, nullptr, &v, f);
    return;
  }
  if (target.kind == ExprKind::Call) {
    const Expr& callee = *target.left;
    const ExprList args = target.Args();
    if (Value* array = PlaceOf(callee, f); array && array->type == VType::Array) {
      IndexArray(*array, args, f, &v);
      return;
    }
    if (callee.kind == ExprKind::Member) {
      Member(callee, &args, &v, f);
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
  const VarInfo* decl = DeclOf(target, f);
  if (!into || (decl && decl->isConst)) Raise(VbaError::kInvalidCall);
  if (decl && decl->isArray) {
    if (v.type != VType::Array) Raise(VbaError::kTypeMismatch);
    *into = CopyValue(std::move(v));
    return;
  }
  *into = Coerce(std::move(v), decl ? decl->type : DeclType::Variant, decl ? decl->record : nullptr);
}

}  // namespace compat_vba
