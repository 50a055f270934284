// Texts built a part at a time: "s = s & p1 & p2" in a loop adds the parts
// where the variable keeps its text, so that building a text costs in
// proportion to what is added, not a copy of the whole at every step. A
// fast path (paths.h): it gives exactly what the operators give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "com/oleauto.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/interp/text_building.h"
#include "vba/library/text.h"

namespace compat_vba {

namespace {

// Adds part to text, growing its block by a little more than is needed:
// a text built a part at a time is copied a bounded number of times per
// character (about 128, however long it grows), while a single statement
// near the budget takes barely more than the text it makes. The part may
// lie in the text itself ("s = s & s"): a new block is made whole before
// the old one goes, and appending leaves the text's first bytes as they
// were.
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

// The part's text as the & operator reads it (or the error it raises).
std::string_view Interp::PartText(const Expr& e, Frame& f, Value& scratch, VString& converted) {
  const Value& part = EvalRef(e, f, scratch);
  if (part.type == VType::String || IsNumberKind(part.type) || part.type == VType::Boolean ||
      part.type == VType::Date || part.type == VType::Empty)
    return TextOf(part, converted);
  Value joined = Binary(BinOp::Concat, Value::Str(""), part);
  scratch = std::move(joined);
  return TextOf(scratch, converted);
}

// The resolver found that no part changes a variable or runs code
// (Stmt::appends): every part reads the same before the text grows as the
// operators would have it read, so all are read, in order, and converted
// first (a part that fails, Out of memory included, leaves the text as it
// was), then added at once: a single part as it is, several joined first.
bool Interp::AppendInPlace(const Stmt& s, Frame& f) {
  if (!fast || !s.appends) return false;
  const Expr& target = *s.target;
  // An empty text has no block of its own to grow (the operators make
  // one); what is refused here is refused before any part is read.
  Value* place = VariableOf(target, f);
  if (place->type != VType::String || !place->text) return false;
  const PlaceType type = TypeOfName(target, f);
  if (type.isConst || type.isArray || type.textLength ||
      (type.type != DeclType::String && type.type != DeclType::Variant))
    return false;
  const Expr* parts[kMostAppendedParts];
  size_t count = 0;
  for (const Expr* e = s.value; e->kind == ExprKind::Binary && e->op == BinOp::Concat; e = e->left)
    parts[count++] = e->right;
  if (count == 1) {
    Value scratch;
    VString converted;
    Append(*place->text, PartText(*parts[0], f, scratch, converted));
    return true;
  }
  VString joined;
  for (size_t k = count; k-- > 0;) {
    Value scratch;
    VString converted;
    joined.append(PartText(*parts[k], f, scratch, converted));
  }
  Append(*place->text, joined);
  return true;
}

}  // namespace compat_vba
