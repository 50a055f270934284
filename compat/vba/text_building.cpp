// Texts built a part at a time: "s = s & p1 & p2" in a loop adds the parts
// where the variable keeps its text, and the Mid statement writes over the
// characters it replaces where they are kept, so that building a text
// costs in proportion to what is added, not a copy of the whole at every
// step. Both are fast paths (paths.h): each gives exactly what the
// operators and the plain Mid statement give.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "com/oleauto.h"
#include "interp_internal.h"
#include "text.h"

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

}  // namespace compat_vba
