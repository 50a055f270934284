#include "keyword_lookup.h"

#include <algorithm>
#include <cstring>

namespace scpi_lp {
namespace {

// Binary search over the sorted pairs of one node.
const Scpi_KeywordEntry* FindInNode(const Scpi_KeywordNode* node, std::string_view mnemonic) {
  int low = 0;
  int high = static_cast<int>(node->count) - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int c = Scpi_CompareKeyword(mnemonic, node->pairs[mid].text);
    if (c == 0) return node->pairs[mid].entry;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return nullptr;
}

const Scpi_KeywordEntry* DefaultEntry(const Scpi_KeywordNode* node) {
  if (!node || node->defaultIndex < 0 || node->defaultIndex >= node->count) return nullptr;
  return node->pairs[node->defaultIndex].entry;
}

bool PushFixed(const Scpi_KeywordEntry* entry, Levels& levels) {
  return entry->fixedLevel == -1 || levels.Push(entry->fixedLevel);
}

// The node and its default chain; the fixed levels of the passed default
// entries are appended, and removed again when nothing is found.
// Gives -32 for not found, -33 for a level overflow, 0 when found.
Kpx_Happening Search(const Scpi_KeywordNode* node, std::string_view mnemonic, Levels& levels, Found& found) {
  const uint16_t start = levels.count;
  for (const Scpi_KeywordNode* n = node; n;) {
    if (const Scpi_KeywordEntry* e = FindInNode(n, mnemonic)) {
      found = Found{e, n, levels.count};
      return 0;
    }
    const Scpi_KeywordEntry* d = DefaultEntry(n);
    if (!d) break;
    if (!PushFixed(d, levels)) {
      levels.count = start;
      return hap_headerFormMissing;
    }
    n = d->child;
  }
  levels.count = start;
  return hap_headerNotFound;
}

// Room for "<base>*": no suffixed keyword comes near it; a longer base
// names no suffixed keyword.
constexpr size_t kStarredSize = 32;

// Builds "<base>*" in `out` (kStarredSize), base.size() < kStarredSize.
std::string_view Starred(std::string_view base, char* out) {
  std::copy_n(base.data(), base.size(), out);
  out[base.size()] = '*';
  return {out, base.size() + 1};
}

// A table's trees are a few levels deep; the bound keeps a malformed table
// (a child that leads back up) from recursing without end.
constexpr int kMaxTreeDepth = 32;

uint32_t LongForm(const char* text) {
  const size_t shortLength = std::strlen(text);
  size_t length = shortLength + std::strlen(text + shortLength + 1);
  if (shortLength > 0 && text[shortLength - 1] == '*') --length;
  return static_cast<uint32_t>(length);
}

uint32_t LongestBelow(const Scpi_KeywordNode* node, int depth) {
  if (!node || !node->pairs || depth > kMaxTreeDepth) return 0;
  uint32_t longest = 0;
  for (uint16_t i = 0; i < node->count; ++i) {
    const Scpi_KeywordPair& pair = node->pairs[i];
    if (pair.text) longest = std::max(longest, LongForm(pair.text));
    if (!pair.entry || !pair.entry->child) continue;
    // An entry listed by more than one text is walked once.
    bool seen = false;
    for (uint16_t j = 0; j < i && !seen; ++j) seen = node->pairs[j].entry == pair.entry;
    if (!seen) longest = std::max(longest, LongestBelow(pair.entry->child, depth + 1));
  }
  return longest;
}

}  // namespace

bool HasForm(const Scpi_KeywordEntry* entry, bool query) {
  if (!entry || !entry->forms) return false;
  return (query ? entry->forms->query.present : entry->forms->command.present) != 0;
}

Kpx_Happening ResolveKeyword(const Scpi_KeywordNode* node, std::string_view mnemonic, Levels& levels,
                             Found& found) {
  const uint16_t start = levels.count;
  auto finish = [&](Kpx_Happening searched, int suffix) -> Kpx_Happening {
    if (searched != 0) return searched;
    if ((suffix >= 0 && !levels.Push(static_cast<int16_t>(suffix))) || !PushFixed(found.entry, levels)) {
      levels.count = start;
      return hap_headerFormMissing;
    }
    return 0;
  };

  Kpx_Happening h = Search(node, mnemonic, levels, found);
  if (h != hap_headerNotFound) return finish(h, -1);

  size_t digitsAt = mnemonic.size();
  while (digitsAt > 0 && mnemonic[digitsAt - 1] >= '0' && mnemonic[digitsAt - 1] <= '9') --digitsAt;
  const std::string_view base = mnemonic.substr(0, digitsAt);
  const std::string_view digits = mnemonic.substr(digitsAt);
  if (base.empty()) return hap_headerNotFound;
  char starred[kStarredSize];
  h = base.size() < kStarredSize ? Search(node, Starred(base, starred), levels, found) : hap_headerNotFound;
  if (h == 0) {
    if (digits.empty()) return finish(0, 1);
    long value = 0;
    for (char c : digits) value = std::min(value * 10 + (c - '0'), 65536L);
    if (value >= 65536) {
      levels.count = start;
      return hap_headerNotFound;
    }
    return finish(0, static_cast<int>(value));
  }
  if (h == hap_headerNotFound && digits == "1") return finish(Search(node, base, levels, found), -1);
  return h;
}

uint32_t LongestKeyword(const Scpi_KeywordNode* root) { return LongestBelow(root, 0); }

const Scpi_KeywordEntry* FollowDefaultForm(const Scpi_KeywordEntry* entry, bool query, Levels& levels) {
  const uint16_t start = levels.count;
  for (const Scpi_KeywordNode* n = entry ? entry->child : nullptr; n;) {
    const Scpi_KeywordEntry* d = DefaultEntry(n);
    if (!d || !PushFixed(d, levels)) break;
    if (HasForm(d, query)) return d;
    n = d->child;
  }
  levels.count = start;
  return nullptr;
}

}  // namespace scpi_lp

int Scpi_CompareKeyword(std::string_view mnemonic, const char* keyword) {
  if (!keyword) return 1;
  size_t i = 0;
  const char* s = keyword;
  bool inRest = false;
  for (;;) {
    if (*s == '\0') {
      if (i == mnemonic.size()) return 0;
      if (inRest) return 1;
      inRest = true;  // the mnemonic goes on: continue with the rest of the long form
      ++s;
      continue;
    }
    if (i == mnemonic.size()) return -1;
    const auto a = static_cast<unsigned char>(mnemonic[i]);
    const auto b = static_cast<unsigned char>(*s);
    if (a != b) return a < b ? -1 : 1;
    ++i;
    ++s;
  }
}
