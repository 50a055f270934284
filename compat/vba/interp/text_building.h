#pragma once
// Texts built and changed where they are kept: an append in place
// ("s = s & a & b", text_building.cpp) and the Mid statement's write in
// place (text_statements.cpp), both fast paths (paths.h) that give what the
// plain statements give.
//
// Thread: the UI thread.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vba/front/ast.h"
#include "vba/values/value.h"

namespace compat_vba {

// The most parts an append in place takes (Stmt::appends).
inline constexpr size_t kMostAppendedParts = 16;

// Whether evaluating e changes nothing (a literal, a constant, a plain
// variable, operators on them): an operand read in place stays as it was
// while such operands after it are evaluated.
bool HasNoEffects(const Expr& e, int depth = 0);

// The Mid statement's write where the text is kept: part's first
// characters over text's from start (1 on), no more than limit and no
// further than its end, without converting the text (text_statements.cpp);
// false, with nothing written, where the plain statement is left to
// decide (a start beyond the text, a character of two units cut in two,
// a malformed character). knownAscii is how many of text's first bytes
// are known to be ASCII (Value::i of a String): the characters before
// start are walked from there only, and it follows what is written, so
// that Mid statements along a text cost what they write.
bool OverwriteInPlace(VString& text, int32_t& knownAscii, int32_t start, std::string_view part, size_t limit);

}  // namespace compat_vba
