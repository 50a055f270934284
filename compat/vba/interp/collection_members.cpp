// The interpreter's side of Collections: their members with their
// arguments (positional or named), variables declared As New, and For
// Each over a collection.
#include <optional>
#include <vector>

#include "vba/front/lexer.h"
#include "vba/front/named_args.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/values/collection.h"

namespace compat_vba {
namespace {

constexpr ParamName kAdd[] = {{"Item", true}, {"Key", false}, {"Before", false}, {"After", false}};
constexpr ParamName kIndex[] = {{"Index", true}};

// The arguments in the member's parameter order (Missing where left out):
// a name the member has not is Named argument not found, more arguments
// than it takes Wrong number of arguments.
std::vector<Expr*> Bound(ExprList args, std::span<const ParamName> params, Expr& missing) {
  std::vector<Expr*> ordered;
  try {
    ordered = ArgumentsInOrder(args, params, &missing);
  } catch (const NamedArgRefusal& refused) {
    Raise(refused.error);
  }
  if (ordered.size() > params.size()) Raise(VbaError::kArgumentCount);
  return ordered;
}

bool Given(const std::vector<Expr*>& args, size_t k) {
  return k < args.size() && args[k]->kind != ExprKind::Missing;
}

}  // namespace

// Count, Item (also the default member), Add and Remove; none takes a
// value (an assignment to one is Wrong number of arguments or invalid
// property assignment).
Value Interp::CollectionMember(Collection& c, const std::string& name, ExprList args, const Value* put, Frame& f) {
  if (put) Raise(VbaError::kArgumentCount);
  Expr missing;
  missing.kind = ExprKind::Missing;
  if (SameName(name, "Count")) {
    if (!args.empty()) Raise(VbaError::kArgumentCount);
    return Value::Long(static_cast<int64_t>(c.Count()));
  }
  if (SameName(name, "Item")) {
    const std::vector<Expr*> bound = Bound(args, kIndex, missing);
    return c.Item(Eval(*bound[0], f), Taken(), work);
  }
  if (SameName(name, "Remove")) {
    const std::vector<Expr*> bound = Bound(args, kIndex, missing);
    c.Remove(Eval(*bound[0], f), Taken(), work);
    return Value();
  }
  if (SameName(name, "Add")) {
    const std::vector<Expr*> bound = Bound(args, kAdd, missing);
    Value given[4];
    for (size_t k = 0; k < bound.size(); ++k)
      if (Given(bound, k)) given[k] = Eval(*bound[k], f);
    c.Add(given[0], Given(bound, 1) ? &given[1] : nullptr, Given(bound, 2) ? &given[2] : nullptr,
          Given(bound, 3) ? &given[3] : nullptr, Taken(), work);
    return Value();
  }
  Raise(VbaError::kNoSuchMember);
}

void Interp::MadeAtFirstUse(Value& v) {
  if (v.type == VType::Object && !v.Dispatch()) v = Value::Object(NewCollection());
}

// The collection is held while the loop runs; its cursor follows what the
// body adds and removes (Collection::Cursor).
Flow Interp::ForEachInCollection(const Stmt& s, Frame& f, const RunningLoop* running, const Value* group) {
  ObjRef held;
  std::optional<Collection::Cursor> own;
  Collection::Cursor* cursor = nullptr;
  if (running) {
    cursor = static_cast<Collection::Cursor*>(running->cursor);
  } else {
    held = ObjRef(group->Dispatch());
    cursor = &own.emplace(*AsCollection(held.Get()));
  }
  const LoopScope scope(f, {.body = &s.tail->body, .cursor = cursor});
  bool entered = running != nullptr;
  for (;;) {
    if (!entered) {
      Poll();
      const Value* item = cursor->Next();
      if (!item) return Flow::Normal;
      Value copy = *item;
      const bool isObject = copy.type == VType::Object;
      Store(*s.target, std::move(copy), isObject, f);
    }
    entered = false;
    const Flow flow = ExecBlock(s.tail->body, f);
    if (flow == Flow::ExitFor) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
  }
}

}  // namespace compat_vba
