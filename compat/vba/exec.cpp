// Statements: blocks, loops, With, error handling and procedure calls.
#include <pthread.h>

#include <new>
#include <stdexcept>

#include "interp_internal.h"
#include "lexer.h"

namespace compat_vba {
namespace {

// A procedure call deeper than this, or one that leaves less than the
// margin of the thread's stack, is the Out of stack space error.
constexpr int kMaxCallDepth = 5000;
constexpr size_t kStackMargin = size_t{1} << 20;

// The lowest address the calling thread's stack may grow to, plus the
// margin; null when the system does not tell.
const char* StackFloor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* low = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known || size <= kStackMargin) return nullptr;
  return static_cast<const char*>(low) + kStackMargin;
}

// Restores the run's position when a call returns (normally or not), so
// that an error after the call is reported where it happened.
struct KeepPosition {
  explicit KeepPosition(Interp& in) : in_(in), saved_(in.position) {}
  ~KeepPosition() { in_.position = saved_; }
  Interp& in_;
  Position saved_;
};

struct WithScope {
  WithScope(Frame& f, Value v) : f_(f) { f_.with.push_back(std::move(v)); }
  ~WithScope() { f_.with.pop_back(); }
  Frame& f_;
};

}  // namespace

Interp::Interp(IRunHost& h) : host(h), stackFloor_(StackFloor()) {}

void Interp::Poll() {
  host.ServeSentMessages();
  if (host.BreakRequested()) throw EndRun{};
}

void Interp::Trap(const RuntimeError& e) {
  err = e;
  raisedSet = false;
}

Flow Interp::ExecBlock(const Block& block, Frame& f) {
  for (const Stmt& s : block) {
    Flow flow;
    try {
      flow = Exec(s, f);
    } catch (const RuntimeError& e) {
      if (f.mode != OnErrorKind::ResumeNext || f.inHandler) {
        Unhandled();
        throw;
      }
      Trap(e);
      continue;
    }
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

// The body of a procedure: like a block, but an error under On Error GoTo
// continues at the handler's label, and Resume Next after the statement
// of the body that failed.
void Interp::ExecBody(Procedure& proc, Frame& f) {
  size_t k = 0;
  while (k < proc.body.size()) {
    Flow flow = Flow::Normal;
    try {
      flow = Exec(proc.body[k], f);
    } catch (const RuntimeError& e) {
      if (f.inHandler || f.mode == OnErrorKind::GoToZero) {
        Unhandled();
        throw;
      }
      Trap(e);
      if (f.mode == OnErrorKind::ResumeNext) {
        ++k;
        continue;
      }
      f.inHandler = true;
      f.resumeAt = k + 1;
      k = static_cast<size_t>(f.handler);
      continue;
    }
    if (flow == Flow::ExitProc) return;
    if (flow == Flow::Resume) {
      k = f.resumeAt;
      continue;
    }
    ++k;
  }
}

// Memory that runs out in a statement is its Out of memory error, which
// the macro may trap like any other.
Flow Interp::Exec(const Stmt& s, Frame& f) {
  position.line = s.line;
  Poll();
  try {
    return ExecKind(s, f);
  } catch (const std::bad_alloc&) {
    Raise(VbaError::kOutOfMemory);
  } catch (const std::length_error&) {
    Raise(VbaError::kOutOfMemory);
  }
}

Flow Interp::ExecKind(const Stmt& s, Frame& f) {
  switch (s.kind) {
    case StmtKind::Assign: ExecAssign(s, f); return Flow::Normal;
    case StmtKind::CallStmt: ExecCall(s, f); return Flow::Normal;
    case StmtKind::If: return ExecIf(s, f);
    case StmtKind::For: return ExecFor(s, f);
    case StmtKind::ForEach: return ExecForEach(s, f);
    case StmtKind::Do: return ExecDo(s, f);
    case StmtKind::With: return ExecWith(s, f);
    case StmtKind::ReDim: ExecReDim(s, f); return Flow::Normal;
    case StmtKind::Exit:
      return s.tail->exit == ExitKind::For  ? Flow::ExitFor
             : s.tail->exit == ExitKind::Do ? Flow::ExitDo
                                            : Flow::ExitProc;
    case StmtKind::OnError: return ExecOnError(s, f);
    case StmtKind::Resume:
      if (!f.inHandler) Raise(VbaError::kResumeWithoutError);
      f.inHandler = false;
      err = RuntimeError{0, ""};
      return Flow::Resume;
    case StmtKind::Stop:
    case StmtKind::End: throw EndRun{};
    case StmtKind::Dim:
    case StmtKind::Label: return Flow::Normal;
  }
  return Flow::Normal;
}

Flow Interp::ExecOnError(const Stmt& s, Frame& f) {
  f.mode = s.tail->onError;
  f.handler = s.tail->labelIndex;
  err = RuntimeError{0, ""};
  return Flow::Normal;
}

namespace {

// Whether evaluating the target of a property put runs no macro code: a
// chain of members of objects, or of array elements, whose arguments
// change nothing.
bool TargetRunsNoCode(const Expr& target) {
  constexpr int kLongest = 64;
  const Expr* e = &target;
  for (int k = 0; e && k < kLongest; ++k) {
    if (e->kind == ExprKind::Name)
      return e->ref == RefKind::AppMember || e->ref == RefKind::Local || e->ref == RefKind::ModuleVar;
    if (e->kind == ExprKind::Call) {
      for (const Expr* arg : e->Args())
        if (!HasNoEffects(*arg)) return false;
    } else if (e->kind != ExprKind::Member) {
      return false;
    }
    e = e->left;
  }
  return e == nullptr;
}

}  // namespace

// A variable put to an object's property is converted where it is, when
// nothing on the way to the property can change it; anything else is
// evaluated first and stored.
void Interp::ExecAssign(const Stmt& s, Frame& f) {
  const Expr& target = *s.target;
  const bool put =
      target.kind == ExprKind::Member || (target.kind == ExprKind::Call && target.left->kind == ExprKind::Member);
  if (put && !s.isSet && HasNoEffects(*s.value) && TargetRunsNoCode(target)) {
    Value scratch;
    const Value& v = EvalRef(*s.value, f, scratch);
    if (v.type != VType::Object) {
      const ExprList args = target.kind == ExprKind::Call ? target.Args() : ExprList();
      Member(target.kind == ExprKind::Call ? *target.left : target, &args, &v, f);
      return;
    }
  }
  Store(target, Eval(*s.value, f), s.isSet, f);
}

// The target is the callee, or a Call of it that carries the arguments.
void Interp::ExecCall(const Stmt& s, Frame& f) {
  const bool withArgs = s.target->kind == ExprKind::Call;
  const Expr& t = withArgs ? *s.target->left : *s.target;
  const ExprList args = withArgs ? s.target->Args() : ExprList();
  if (t.kind == ExprKind::Name && t.ref == RefKind::Procedure) {
    CallProcedure(*t.proc, args, f);
  } else if (t.kind == ExprKind::Name && t.ref == RefKind::Builtin) {
    CallBuiltin(t.slot, args, f);
  } else if (t.kind == ExprKind::Name && t.ref == RefKind::AppMember) {
    IDispatch* app = host.Application();
    if (!app) Raise(VbaError::kObjectNotSet);
    Invoke(app, t.slot, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, nullptr, f);
  } else if (t.kind == ExprKind::Member) {
    Member(t, &args, nullptr, f);
  } else if (args.empty()) {
    Eval(t, f);
  } else {
    Raise(VbaError::kUndefinedProcedure);
  }
}

Flow Interp::ExecIf(const Stmt& s, Frame& f) {
  const StmtTail& t = *s.tail;
  for (size_t k = 0; k < t.blocks.size(); ++k) {
    if (k < t.conditions.size() && !ToBool(Eval(*t.conditions[k], f))) continue;
    return ExecBlock(t.blocks[k], f);
  }
  return Flow::Normal;
}

Flow Interp::ExecFor(const Stmt& s, Frame& f) {
  const StmtTail& t = *s.tail;
  const Value start = Eval(*s.value, f);
  const Value end = Eval(*t.limit, f);
  const Value step = t.step ? Eval(*t.step, f) : Value::Int(1);
  const bool up = ToDouble(step) >= 0;
  Store(*s.target, start, false, f);
  for (;;) {
    Poll();
    const Value current = *VariableOf(*s.target, f);
    if (!Binary(up ? BinOp::Le : BinOp::Ge, current, end).b) return Flow::Normal;
    const Flow flow = ExecBlock(t.body, f);
    if (flow == Flow::ExitFor) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
    Store(*s.target, Binary(BinOp::Add, *VariableOf(*s.target, f), step), false, f);
  }
}

Flow Interp::ExecForEach(const Stmt& s, Frame& f) {
  const Value group = Eval(*s.value, f);
  if (group.type != VType::Array || !group.arr) Raise(VbaError::kTypeMismatch);
  // The elements as they were: a copy, unless no one else holds the array.
  const bool shared = group.arr.use_count() > 1;
  VVector<Value> copy;
  if (shared) copy = group.arr->items;
  for (const Value& item : shared ? copy : group.arr->items) {
    Poll();
    Store(*s.target, item, item.type == VType::Object, f);
    const Flow flow = ExecBlock(s.tail->body, f);
    if (flow == Flow::ExitFor) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

Flow Interp::ExecDo(const Stmt& s, Frame& f) {
  const StmtTail& t = *s.tail;
  for (;;) {
    Poll();
    if (t.test == DoTest::WhileBefore && !ToBool(Eval(*s.value, f))) return Flow::Normal;
    if (t.test == DoTest::UntilBefore && ToBool(Eval(*s.value, f))) return Flow::Normal;
    const Flow flow = ExecBlock(t.body, f);
    if (flow == Flow::ExitDo) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
    if (t.test == DoTest::WhileAfter && !ToBool(Eval(*s.value, f))) return Flow::Normal;
    if (t.test == DoTest::UntilAfter && ToBool(Eval(*s.value, f))) return Flow::Normal;
  }
}

Flow Interp::ExecWith(const Stmt& s, Frame& f) {
  Value object = Eval(*s.value, f);
  if (object.type != VType::Object) Raise(VbaError::kObjectRequired);
  WithScope scope(f, std::move(object));
  return ExecBlock(s.tail->body, f);
}

void Interp::ExecReDim(const Stmt& s, Frame& f) {
  for (const ReDimItem& item : s.tail->redims) {
    std::vector<ArrayBound> bounds;
    for (size_t k = 0; k < item.upper.size(); ++k) {
      const int32_t lower = item.lower[k] ? ToLong(Eval(*item.lower[k], f)) : 0;
      const int64_t count = int64_t{ToLong(Eval(*item.upper[k], f))} - lower + 1;
      if (count < 0 || count > kMaxArrayElements) Raise(count < 0 ? VbaError::kSubscript : VbaError::kOutOfMemory);
      bounds.push_back({lower, static_cast<int32_t>(count)});
    }
    Value* target = VariableOf(*item.target, f);
    const VarInfo* decl = DeclOf(*item.target, f);
    const DeclType element = decl ? decl->type : DeclType::Variant;
    if (!s.tail->preserve && target->type == VType::Array) {
      // The old elements go first, so that their memory serves the new
      // ones; a ReDim that fails leaves the array without elements.
      target->arr = std::allocate_shared<ArrayData>(ValueAllocator<ArrayData>());
      target->arr->element = element;
    }
    Value fresh;
    fresh.type = VType::Array;
    fresh.arr = MakeArray(element, std::move(bounds));
    if (s.tail->preserve && target->type == VType::Array && target->arr &&
        target->arr->bounds.size() == fresh.arr->bounds.size()) {
      // Elements of an array that no one else holds move to the new one.
      const bool own = target->arr.use_count() == 1;
      std::vector<int32_t> at(fresh.arr->bounds.size());
      for (size_t n = 0; n < fresh.arr->items.size(); ++n) {
        size_t rest = n;
        bool inside = true;
        for (size_t d = 0; d < at.size(); ++d) {
          const ArrayBound& b = fresh.arr->bounds[d];
          at[d] = b.lower + static_cast<int32_t>(rest % static_cast<size_t>(b.count));
          rest /= static_cast<size_t>(b.count);
          const ArrayBound& old = target->arr->bounds[d];
          inside = inside && at[d] >= old.lower && at[d] < old.lower + old.count;
        }
        if (!inside) continue;
        Value& kept = ArrayItem(*target->arr, at);
        fresh.arr->items[n] = own ? std::move(kept) : kept;
      }
    }
    *target = std::move(fresh);
  }
}

Value Interp::CallProcedure(Procedure& proc, ExprList args, Frame& caller) {
  if (static_cast<int>(args.size()) != proc.paramCount) Raise(VbaError::kArgumentCount);
  char here = 0;
  if (depth_ >= kMaxCallDepth || (stackFloor_ && &here < stackFloor_)) Raise(VbaError::kOutOfStack);
  Frame f;
  f.proc = &proc;
  f.slots.resize(proc.vars.size());
  InitFrame(proc, f, args, caller);
  KeepPosition keep(*this);
  position = {&proc, proc.line};
  ++depth_;
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{depth_};
  ExecBody(proc, f);
  return proc.resultSlot >= 0 ? std::move(f.slots[static_cast<size_t>(proc.resultSlot)].Get()) : Value();
}

// Parameters: ByRef to a plain variable of the same declared type (or both
// Variant) shares the caller's storage; anything else is a copy.
void Interp::InitFrame(Procedure& proc, Frame& f, ExprList args, Frame& caller) {
  for (int k = 0; k < proc.paramCount; ++k) {
    const VarInfo& param = proc.vars[static_cast<size_t>(k)];
    const Expr& arg = *args[static_cast<size_t>(k)];
    const VarInfo* source = param.byRef ? DeclOf(arg, caller) : nullptr;
    if (source && !source->isConst && source->type == param.type && source->isArray == param.isArray) {
      f.slots[static_cast<size_t>(k)].ref = VariableOf(arg, caller);
      continue;
    }
    Value v = Eval(arg, caller);
    if (param.isArray && v.type != VType::Array) Raise(VbaError::kTypeMismatch);
    f.slots[static_cast<size_t>(k)].own = param.isArray ? CopyValue(std::move(v)) : Coerce(std::move(v), param.type);
  }
  std::vector<Value*> storage;
  for (Slot& s : f.slots) storage.push_back(&s.own);
  InitVariables(proc.vars, static_cast<size_t>(proc.paramCount), f, std::move(storage));
}

// Declared variables start as their type's default; fixed arrays get
// their elements and constants their value, in declaration order.
void Interp::InitVariables(const std::vector<VarInfo>& vars, size_t first, Frame& f, std::vector<Value*> storage) {
  for (size_t k = first; k < vars.size(); ++k) {
    const VarInfo& v = vars[k];
    Value& into = *storage[k];
    if (v.isConst) {
      into = Coerce(Eval(*v.init, f), v.type);
    } else if (v.isArray) {
      std::vector<ArrayBound> bounds;
      for (size_t d = 0; d < v.upper.size(); ++d) {
        const int32_t lower = v.lower[d] ? ToLong(Eval(*v.lower[d], f)) : 0;
        const int64_t count = int64_t{ToLong(Eval(*v.upper[d], f))} - lower + 1;
        if (count < 0) Raise(VbaError::kSubscript);
        if (count > kMaxArrayElements) Raise(VbaError::kOutOfMemory);
        bounds.push_back({lower, static_cast<int32_t>(count)});
      }
      into.type = VType::Array;
      into.arr = v.upper.empty() ? std::allocate_shared<ArrayData>(ValueAllocator<ArrayData>())
                                 : MakeArray(v.type, std::move(bounds));
      into.arr->element = v.type;
    } else {
      into = DefaultOf(v.type);
    }
  }
}

void Interp::EnsureModule(Module& module) {
  if (module.valuesReady) return;
  module.valuesReady = true;
  module.values.assign(module.vars.size(), Value());
  std::vector<Value*> storage;
  for (Value& v : module.values) storage.push_back(&v);
  Frame f;
  try {
    InitVariables(module.vars, 0, f, std::move(storage));
  } catch (...) {
    module.valuesReady = false;
    throw;
  }
}

namespace {

Procedure* FindRunnable(Program& program, const std::string& module, const std::string& procedure) {
  for (auto& m : program.modules) {
    if (!SameName(m->name, module)) continue;
    for (auto& p : m->procs)
      if (SameName(*p->name, procedure) && !p->isFunction && p->paramCount == 0) return p.get();
  }
  return nullptr;
}

Procedure* FindHandler(Program& program, const std::string& procedure, size_t paramCount) {
  for (auto& m : program.modules)
    for (auto& p : m->procs)
      if (SameName(*p->name, procedure) && !p->isFunction && p->isPublic &&
          static_cast<size_t>(p->paramCount) == paramCount)
        return p.get();
  return nullptr;
}

// Calls proc with the texts as its arguments (literals, so ByRef
// parameters get copies).
RunEnd Call(Procedure* proc, const std::vector<std::string>& texts, const std::string& name, IRunHost& host,
            RunFailure* failure) {
  RunFailure failed;
  failed.procedure = name;
  Interp in(host);
  try {
    if (!proc) Raise(VbaError::kUndefinedProcedure);
    std::vector<Value> values;
    for (const std::string& text : texts) values.push_back(Value::Str(text));
    std::vector<Expr> literals(values.size());
    std::vector<Expr*> args;
    for (size_t k = 0; k < values.size(); ++k) {
      literals[k].literal = &values[k];
      args.push_back(&literals[k]);
    }
    Frame outside;
    in.CallProcedure(*proc, args, outside);
    return RunEnd::Completed;
  } catch (const EndRun&) {
    return RunEnd::Ended;
  } catch (const RuntimeError& e) {
    in.Unhandled();
    failed.number = e.number;
    failed.description = e.description;
  } catch (const std::bad_alloc&) {
    in.Unhandled();
    failed.number = ErrorNumber(VbaError::kOutOfMemory);
    failed.description = ErrorText(VbaError::kOutOfMemory);
  }
  if (in.raised.proc) failed.procedure = in.raised.proc->module->name + "." + *in.raised.proc->name;
  failed.line = in.raised.line;
  if (failure) *failure = std::move(failed);
  return RunEnd::Failed;
}

}  // namespace

RunEnd RunProcedure(Program& program, const std::string& module, const std::string& procedure, IRunHost& host,
                    RunFailure* failure) {
  return Call(FindRunnable(program, module, procedure), {}, module + "." + procedure, host, failure);
}

RunEnd RunEventHandler(Program& program, const std::string& procedure, const std::vector<std::string>& args,
                       IRunHost& host, RunFailure* failure) {
  Procedure* proc = FindHandler(program, procedure, args.size());
  if (!proc) return RunEnd::Missing;
  return Call(proc, args, proc->module->name + "." + procedure, host, failure);
}

}  // namespace compat_vba
