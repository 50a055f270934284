// Texts built a part at a time: "s = s & part" in a loop adds each part
// where the variable keeps its text, and the Mid statement writes over
// the characters it replaces where they are kept, so that building a text
// costs in proportion to what is added, not a copy of the whole at every
// step.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "interp_internal.h"
#include "lexer.h"
#include "text.h"

namespace compat_vba {

namespace {

// Whether evaluating e leaves every variable as it was: what HasNoEffects
// takes, and the built-in functions on such arguments, but for those that
// let the host run other code meanwhile (DoEvents, a message box).
bool LeavesVariables(const Expr& e, int depth = 0) {
  constexpr int kDeepest = 8;
  if (HasNoEffects(e)) return true;
  if (depth >= kDeepest) return false;
  const Expr* callee = e.kind == ExprKind::Call ? e.left : &e;
  if (!callee || callee->kind != ExprKind::Name || callee->ref != RefKind::Builtin || !callee->name) return false;
  for (const char* runsOthers : {"DoEvents", "MsgBox", "InputBox"})
    if (SameName(*callee->name, runsOthers)) return false;
  if (e.kind == ExprKind::Call)
    for (const Expr* arg : e.Args())
      if (!arg || !LeavesVariables(*arg, depth + 1)) return false;
  return true;
}

bool SameVariable(const Expr& a, const Expr& b) {
  if (a.kind != ExprKind::Name || b.kind != ExprKind::Name || a.ref != b.ref || a.slot != b.slot) return false;
  if (a.ref == RefKind::Local) return a.proc == b.proc;
  return a.ref == RefKind::ModuleVar && a.module == b.module;
}

// Adds part to text, growing its block by a little more than is needed:
// a text built a part at a time is copied a bounded number of times per
// character (about 128, however long it grows), while a single statement
// near the budget takes barely more than the text it makes.
// The part may lie in the text itself ("s = s & s"): a new block is made
// whole before the old one goes.
void Append(VString& text, std::string_view part) {
  constexpr size_t kSmallSlack = 4096;
  const size_t needed = text.size() + part.size();
  if (needed <= text.capacity()) {
    text.append(part);
    return;
  }
  VString grown;
  grown.reserve(needed + std::max(text.size() / 128, std::min(text.size(), kSmallSlack)));
  grown.append(text).append(part);
  text.swap(grown);
}

}  // namespace

// The parts are evaluated in order after the variable's text, as the
// operators would read them; none of them can change the variable. A
// part that fails (Type mismatch, Out of memory) leaves the text as it
// was.
bool Interp::AppendInPlace(const Stmt& s, Frame& f) {
  constexpr size_t kMostParts = 16;
  const Expr& target = *s.target;
  if (!fast || s.isSet || target.kind != ExprKind::Name || (target.ref != RefKind::Local && target.ref != RefKind::ModuleVar))
    return false;
  const Expr* parts[kMostParts];
  size_t count = 0;
  const Expr* first = s.value;
  for (; first->kind == ExprKind::Binary && first->op == BinOp::Concat; first = first->left) {
    if (count == kMostParts || !LeavesVariables(*first->right)) return false;
    parts[count++] = first->right;
  }
  if (count == 0 || !SameVariable(*first, target)) return false;
  Value* place = VariableOf(target, f);
  if (place->type != VType::String) return false;
  const PlaceType type = TypeOfName(target, f);
  if (type.isConst || type.isArray || type.textLength ||
      (type.type != DeclType::String && type.type != DeclType::Variant))
    return false;
  // An empty text has no block of its own yet: it is made once here.
  if (!place->text) *place = Value::Str(VString());
  if (!place->text) return false;
  VString& text = *place->text;
  const size_t before = text.size();
  try {
    for (size_t k = count; k-- > 0;) {
      Value scratch;
      const Value& part = EvalRef(*parts[k], f, scratch);
      VString converted;
      if (part.type == VType::String || IsNumberKind(part.type) || part.type == VType::Boolean ||
          part.type == VType::Date || part.type == VType::Empty) {
        Append(text, TextOf(part, converted));
      } else {
        // What the operator makes of anything else (or the error it raises).
        const Value joined = Binary(BinOp::Concat, Value::Str(""), part);
        Append(text, TextOf(joined, converted));
      }
    }
  } catch (...) {
    text.resize(before);
    throw;
  }
  return true;
}

bool OverwriteAscii(VString& text, int32_t& knownAscii, int32_t start, std::string_view part, size_t limit) {
  if (start < 1 || static_cast<size_t>(start) > text.size()) return false;
  const size_t at = static_cast<size_t>(start) - 1;
  const size_t count = std::min({part.size(), text.size() - at, limit});
  const size_t end = at + count;
  // Only what lies beyond the part known to be ASCII is read.
  const size_t known = std::min(static_cast<size_t>(std::max(knownAscii, 0)), text.size());
  const std::string_view view(text);
  if ((end > known && !IsAscii(view.substr(known, end - known))) || !IsAscii(part.substr(0, count))) return false;
  text.replace(at, count, part.data(), count);
  knownAscii = static_cast<int32_t>(std::min<size_t>(std::max(known, end), INT32_MAX));
  return true;
}

}  // namespace compat_vba
