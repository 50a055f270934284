// Expressions, variables and assignment.
#include "interp_internal.h"

namespace compat_vba {
namespace {

constexpr ExprList NoArgs() { return {}; }

constexpr DISPID kDefaultMember = 0;

}  // namespace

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

Value Interp::Eval(const Expr& e, Frame& f) {
  switch (e.kind) {
    case ExprKind::Literal: return *e.literal;
    case ExprKind::Nothing: return Value::Object(ObjRef());
    case ExprKind::Unary: {
      const Value v = Eval(*e.left, f);
      return e.op == BinOp::Sub ? Negate(v) : Not(v);
    }
    case ExprKind::Binary: {
      if (e.left->kind == ExprKind::Binary) return EvalChain(e, f);
      const Value a = Eval(*e.left, f);
      return Binary(e.op, a, Eval(*e.right, f));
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
// operand is the chain before it). A text that grows by "&" is appended to
// in place, so that a long concatenation costs its length, not its square.
Value Interp::EvalChain(const Expr& e, Frame& f) {
  constexpr size_t kInline = 32;
  const Expr* inlineChain[kInline];
  std::vector<const Expr*> longChain;
  size_t count = 0;
  const Expr* first = &e;
  for (; first->kind == ExprKind::Binary; first = first->left) {
    if (count == kInline) longChain.assign(inlineChain, inlineChain + kInline);
    if (count >= kInline) longChain.push_back(first);
    else inlineChain[count] = first;
    ++count;
  }
  const Expr* const* chain = count > kInline ? longChain.data() : inlineChain;
  Value value = Eval(*first, f);
  for (size_t k = count; k-- > 0;) {
    const Expr& step = *chain[k];
    const Value right = Eval(*step.right, f);
    if (step.op == BinOp::Concat && value.type == VType::String) value.s += ToStr(right);
    else value = Binary(step.op, value, right);
  }
  return value;
}

// base.name, with the arguments of base.name(...) and the value of an
// assignment to it.
Value Interp::Member(const Expr& e, const ExprList* args, const Value* put, Frame& f) {
  const ExprList given = args ? *args : NoArgs();
  if (e.left && e.left->kind == ExprKind::Name && e.left->ref == RefKind::Err)
    return ErrMember(*e.name, given, put, f);
  Value base;
  if (e.left) base = Eval(*e.left, f);
  else if (!f.with.empty()) base = f.with.back();
  if (base.type != VType::Object) Raise(VbaError::kObjectRequired);
  IDispatch* object = base.obj.Get();
  if (!object) Raise(VbaError::kObjectNotSet);
  const DISPID id = IdOf(object, *e.name);
  return Invoke(object, id, put ? DISPATCH_PROPERTYPUT : DISPATCH_PROPERTYGET | DISPATCH_METHOD, given, put, f);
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
  Value v = Eval(callee, f);
  if (v.type != VType::Array) Raise(VbaError::kTypeMismatch);
  return IndexArray(v, args, f, nullptr);
}

std::vector<int32_t> Interp::Indices(ExprList args, Frame& f) {
  std::vector<int32_t> at;
  at.reserve(args.size());
  for (const Expr* a : args) at.push_back(ToLong(Eval(*a, f)));
  return at;
}

Value Interp::IndexArray(Value& array, ExprList args, Frame& f, const Value* put) {
  if (!array.arr) Raise(VbaError::kSubscript);
  const std::vector<int32_t> at = Indices(args, f);
  Value& item = ArrayItem(*array.arr, at);
  if (put) item = Coerce(*put, array.arr->element);
  return item;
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
    if (callee.kind == ExprKind::Member) {
      Member(callee, &args, &v, f);
      return;
    }
    Value* array = VariableOf(callee, f);
    if (!array || array->type != VType::Array) Raise(VbaError::kTypeMismatch);
    IndexArray(*array, args, f, &v);
    return;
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
    *into = CopyValue(v);
    return;
  }
  *into = Coerce(v, decl ? decl->type : DeclType::Variant);
}

}  // namespace compat_vba
