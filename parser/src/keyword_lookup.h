#pragma once
// Header resolution in the keyword tree: keyword search with default
// (optional) nodes and numeric suffixes, and the header path of the SCPI
// compound-header rule.
#include <cstdint>
#include <string_view>

#include "kpx/happening.h"
#include "kpx/keywords.h"

namespace scpi_lp {

// Level values of a header: numeric suffixes and fixed levels in header
// order; a header of this language never needs more than 9.
struct Levels {
  static constexpr int kCapacity = 9;
  int16_t values[kCapacity];
  uint16_t count = 0;

  bool Push(int16_t v) {
    if (count >= kCapacity) return false;
    values[count++] = v;
    return true;
  }
};

// Where the next header element is looked up.
struct HeaderPath {
  const Scpi_KeywordNode* node = nullptr;
  Levels levels;
};

// A keyword found by ResolveKeyword: the entry, the node it was found in
// (after passing default nodes), and `levels` extended first by the fixed
// levels of the default nodes passed (pathLevels = count then) and then by
// the entry's own suffix and fixed level.
struct Found {
  const Scpi_KeywordEntry* entry = nullptr;
  const Scpi_KeywordNode* node = nullptr;
  uint16_t pathLevels = 0;
};

// Looks `mnemonic` (upper case, as long as the lexer reads) up in `node` and its
// default chain, with the numeric-suffix rules. On success fills `found` and
// appends to `levels`; otherwise leaves `levels` as it was and returns
// -32 (not found, or a suffix of 65536 or more) or -33 (too many levels).
Kpx_Happening ResolveKeyword(const Scpi_KeywordNode* node, std::string_view mnemonic, Levels& levels,
                             Found& found);

// From an entry without the wanted form, follows the default children below
// it until one offers the form, appending their fixed levels. Null when none
// does (levels unchanged then) or the levels overflow.
const Scpi_KeywordEntry* FollowDefaultForm(const Scpi_KeywordEntry* entry, bool query, Levels& levels);

bool HasForm(const Scpi_KeywordEntry* entry, bool query);

// The longest long form of the keywords in the tree below `root` (a
// numeric suffix's "*" not counted; 0 for none): the longest mnemonic the
// tree can name without a suffix.
uint32_t LongestKeyword(const Scpi_KeywordNode* root);

}  // namespace scpi_lp
