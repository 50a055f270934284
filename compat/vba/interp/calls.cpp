// Calls: the interpreter of a run made and let go of, a procedure called
// with its arguments (a frame made, parameters bound, Static variables and
// locals made), a module's variables made at their first use, and a run
// started from the host (RunProcedure, RunEventHandler).
#include <pthread.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vba/front/lexer.h"
#include "vba/interp/calls.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/library/files.h"
#include "vba/values/collection.h"
#include "vba/values/fixed_text.h"
#include "vba/values/value_memory.h"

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

}  // namespace

Interp::Interp(IRunHost& h)
    : host(h),
      work([](void* in) { static_cast<Interp*>(in)->PollInWork(); }, this),
      stackFloor_(StackFloor()),
      handlerFloor_(stackFloor_ ? stackFloor_ - kStackMargin / 2 : nullptr) {}

// Closes the files the run left open (RunFilesDeleter).
Interp::~Interp() = default;

// Arguments: at least the required parameters, at most all of them
// unless the last is a ParamArray.
Value Interp::CallProcedure(Procedure& proc, ExprList args, Frame& caller) {
  const int given = static_cast<int>(args.size());
  if (given < proc.requiredCount || (!proc.paramArray && given > proc.paramCount))
    Raise(VbaError::kArgumentCount);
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
  struct Kept {
    Interp& in;
    const Frame& f;
    ~Kept() { in.DropKeptCall(f); }
  } kept{*this, f};
  ExecBody(proc, f);
  return proc.resultSlot >= 0 ? std::move(f.slots[static_cast<size_t>(proc.resultSlot)].Get()) : Value();
}

// Parameters: ByRef to a variable, an element or a field of the same
// declared type (or both Variant) shares the caller's storage, and so does
// a ByRef Variant parameter given any of them (what it stores is coerced
// to the place's type); anything else is a copy: a constant, an
// expression, a place in parentheses. An array parameter of a declared
// element type takes only an array of that type (Type mismatch else). An
// optional parameter left out takes its default (a Variant without one is
// Missing); a ParamArray takes the rest as a Variant array from 0. Static
// variables keep their storage in the procedure, made at its first call.
void Interp::InitFrame(Procedure& proc, Frame& f, ExprList args, Frame& caller) {
  const int fixed = proc.paramCount - (proc.paramArray ? 1 : 0);
  for (int k = 0; k < fixed; ++k) {
    const Expr* arg = static_cast<size_t>(k) < args.size() ? args[static_cast<size_t>(k)] : nullptr;
    PassArgument(proc.vars[static_cast<size_t>(k)], k, arg, f, caller);
  }
  if (proc.paramArray) {
    const ExprList rest = args.size() > static_cast<size_t>(fixed) ? args.subspan(static_cast<size_t>(fixed))
                                                                    : ExprList();
    PassParamArray(rest, f.slots[static_cast<size_t>(fixed)].own, caller);
  }
  MakeVariables(proc, f);
}

void Interp::PassArgument(const VarInfo& param, int k, const Expr* arg, Frame& f, Frame& caller) {
  Slot& slot = f.slots[static_cast<size_t>(k)];
  if (!arg || arg->kind == ExprKind::Missing) {
    if (!param.optional) Raise(VbaError::kArgumentNotOptional);
    if (param.init) slot.own = Coerce(Eval(*param.init, f), param.type, param.record);
    else if (param.type == DeclType::Variant && !param.isArray) slot.own = Value::Missing();
    else InitVariable(param, slot.own, f);
    return;
  }
  Value v;
  bool standsIn = false;
  if (!param.byRef) v = Eval(*arg, caller);
  else if (ShareArgument(param, k, *arg, f, caller, v, standsIn)) return;
  if (param.isArray && (v.type != VType::Array || !OfElementType(v, param.type, param.record)))
    Raise(VbaError::kTypeMismatch);
  slot.own = param.isArray ? CopyValue(std::move(v)) : Coerce(std::move(v), param.type, param.record);
  KeepFixed(standsIn, slot.own);
}

bool Interp::ShareArgument(const VarInfo& param, int k, const Expr& arg, Frame& f, Frame& caller, Value& v,
                           bool& standsIn) {
  PlaceHold hold;
  Value* place = PlaceOf(arg, caller, hold, &v);
  if (!place) return false;
  const PlaceType t = hold.type;
  const bool same = t.type == param.type && t.record == param.record && t.isArray == param.isArray &&
                    (t.isArray || t.textLength == 0);
  const bool anyToVariant = param.type == DeclType::Variant && !param.isArray;
  // A fixed-length text is shared with a String parameter, which stores
  // into it as its length says.
  const bool fixedText = t.textLength && !t.isArray && param.type == DeclType::String && !param.isArray;
  if (!t.isConst && (same || anyToVariant || fixedText)) {
    if (!same) f.retyped.emplace_back(k, t);
    place = hold.Pin(place);
    if (!hold.Empty()) f.held.push_back(std::move(hold));
    f.slots[static_cast<size_t>(k)].ref = place;
    return true;
  }
  v = *place;
  standsIn = IsFixedArray(v);
  return false;
}

void Interp::PassParamArray(ExprList rest, Value& all, Frame& caller) {
  all.type = VType::Array;
  all.arr = MakeArray(DeclType::Variant, nullptr, {{0, static_cast<int32_t>(rest.size())}});
  for (size_t k = 0; k < rest.size(); ++k) {
    Value item = Eval(*rest[k], caller);
    const bool standsIn = IsFixedArray(item);
    all.arr->items[k] = CopyValue(std::move(item));
    KeepFixed(standsIn, all.arr->items[k]);
  }
}

void Interp::MakeVariables(Procedure& proc, Frame& f) {
  if (!proc.staticsReady) {
    bool any = false;
    for (const VarInfo& v : proc.vars) any = any || v.isStatic;
    if (any) {
      auto statics = std::make_unique<VVector<Value>>(proc.vars.size());
      for (size_t k = static_cast<size_t>(proc.paramCount); k < proc.vars.size(); ++k)
        if (proc.vars[k].isStatic) InitVariable(proc.vars[k], (*statics)[k], f);
      proc.statics = std::move(statics);
    }
    proc.staticsReady = true;
  }
  for (size_t k = static_cast<size_t>(proc.paramCount); k < proc.vars.size(); ++k) {
    if (proc.vars[k].isStatic) f.slots[k].ref = &(*proc.statics)[k];
    else InitVariable(proc.vars[k], f.slots[k].own, f);
  }
}

// A declared variable starts as its type's default; a fixed array gets
// its elements and a constant its value.
void Interp::InitVariable(const VarInfo& v, Value& into, Frame& f) {
  if (v.isConst) {
    into = Coerce(Eval(*v.init, f), v.type, v.record);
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
    ArrayRef made = v.upper.empty() ? EmptyArray(v.type, v.record) : FixedArray(v.type, v.record, bounds);
    MakeFixedTexts(*made, v.textLength);
    into.arr = std::move(made);
  } else {
    into = v.textLength ? FixedTextDefault(v.textLength) : DefaultOf(v.type, v.record);
  }
}

// In declaration order, so that a constant may use the ones before it.
void Interp::InitVariables(const std::vector<VarInfo>& vars, size_t first, Frame& f, std::vector<Value*> storage) {
  for (size_t k = first; k < vars.size(); ++k) InitVariable(vars[k], *storage[k], f);
}

// The module counts as having its values only once their block is made:
// they are then set in declaration order, a constant reading the ones
// before it (through this module, ready by then). A refusal on the way
// leaves the module without values, made again at their next use.
void Interp::EnsureModule(Module& module) {
  if (module.valuesReady) return;
  module.values.assign(module.vars.size(), Value());
  module.valuesReady = true;
  try {
    std::vector<Value*> storage;
    for (Value& v : module.values) storage.push_back(&v);
    Frame f;
    InitVariables(module.vars, 0, f, std::move(storage));
  } catch (...) {
    module.valuesReady = false;
    VVector<Value>().swap(module.values);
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
// parameters get copies). Every module's variables are made before the
// first statement, as the language has them from the project's load: a
// statement that fills the budget cannot leave a later one without them.
RunEnd Call(Program& program, Procedure* proc, const std::vector<std::string>& texts, const std::string& name,
            IRunHost& host, RunFailure* failure) {
  // Once the run and its values are gone, the collections only cycles
  // hold go too.
  struct Sweep {
    ~Sweep() { CollectCollectionCycles(); }
  } sweep;
  RunFailure failed;
  failed.procedure = name;
  Interp in(host);
  // Values built inside a statement count on the run's meter.
  ValueMemory::MeterScope metered(&in.work, host.PathsTaken());
  try {
    if (!proc) Raise(VbaError::kUndefinedProcedure);
    for (auto& module : program.modules) in.EnsureModule(*module);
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
    in.FlushDebugLine();
    return RunEnd::Completed;
  } catch (const EndRun&) {
    in.FlushDebugLine();
    return RunEnd::Ended;
  } catch (const RuntimeError& e) {
    in.Unhandled();
    failed.number = e.number;
    failed.description.assign(e.description.data(), std::min(e.description.size(), kMaxFailureText));
  } catch (const std::bad_alloc&) {
    in.Unhandled();
    failed.number = ErrorNumber(VbaError::kOutOfMemory);
    failed.description = ErrorText(VbaError::kOutOfMemory);
  }
  in.FlushDebugLine();
  if (in.raised.proc) failed.procedure = in.raised.proc->module->name + "." + *in.raised.proc->name;
  failed.line = in.raised.line;
  if (failure) *failure = std::move(failed);
  return RunEnd::Failed;
}

}  // namespace

RunEnd RunProcedure(Program& program, const std::string& module, const std::string& procedure, IRunHost& host,
                    RunFailure* failure) {
  return Call(program, FindRunnable(program, module, procedure), {}, module + "." + procedure, host, failure);
}

RunEnd RunEventHandler(Program& program, const std::string& procedure, const std::vector<std::string>& args,
                       IRunHost& host, RunFailure* failure) {
  Procedure* proc = FindHandler(program, procedure, args.size());
  if (!proc) return RunEnd::Missing;
  return Call(program, proc, args, proc->module->name + "." + procedure, host, failure);
}

}  // namespace compat_vba
