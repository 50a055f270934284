// The Like operator. A pattern is read once into its segments, the runs
// between its stars; each segment's atoms (a character, "?", "#", a list)
// match one character each, so a segment has a fixed length. The first
// segment must stand at the text's start and the last at its end; each
// one between is taken where it first stands after the one before it
// (taking any later place leaves less room for the rest), so the text is
// read once: a segment of characters only with the linear search, any
// other with a bit mask per text character of the atoms it matches (a
// word per 64 atoms), the masks of the characters met kept up to a bound.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "errors.h"
#include "search.h"
#include "text.h"
#include "value.h"

namespace compat_vba {
namespace {

using Pattern = std::u32string_view;

// The masks kept for the characters met in one segment's search; the
// characters beyond have theirs made again each time.
constexpr size_t kMaskCacheBytes = size_t{4} << 20;

bool SameChar(char32_t a, char32_t b, bool fold) { return fold ? FoldCase(a) == FoldCase(b) : a == b; }

// The end of the list that starts after "[" at q (past its "]"); Invalid
// pattern when it has no end or a range runs backwards.
size_t ListEnd(Pattern p, size_t q) {
  if (q < p.size() && p[q] == U'!') ++q;
  for (bool first = true; q < p.size() && (p[q] != U']' || first); first = false) {
    const char32_t lo = p[q++];
    if (q + 1 < p.size() && p[q] == U'-' && p[q + 1] != U']') {
      if (p[q + 1] < lo) Raise(VbaError::kInvalidPattern);
      q += 2;
    }
  }
  if (q >= p.size()) Raise(VbaError::kInvalidPattern);
  return q + 1;
}

// Whether c is in the list that starts after "[" at q (a range matches
// a character within it, or, without regard to case, one whose folded
// form is within the folded range).
bool InList(Pattern p, size_t q, char32_t c, bool fold) {
  bool negate = false;
  if (q < p.size() && p[q] == U'!') {
    negate = true;
    ++q;
  }
  bool found = false;
  const char32_t x = FoldCase(c);
  for (bool first = true; q < p.size() && (p[q] != U']' || first); first = false) {
    const char32_t lo = p[q++];
    char32_t hi = lo;
    if (q + 1 < p.size() && p[q] == U'-' && p[q + 1] != U']') {
      hi = p[q + 1];
      q += 2;
    }
    if ((c >= lo && c <= hi) || (fold && x >= FoldCase(lo) && x <= FoldCase(hi))) found = true;
  }
  return found != negate;
}

// The pattern position after the atom at `at`.
size_t NextAtom(Pattern p, size_t at) { return p[at] == U'[' ? ListEnd(p, at + 1) : at + 1; }

bool AtomMatches(Pattern p, size_t at, char32_t c, bool fold) {
  switch (p[at]) {
    case U'?': return true;
    case U'#': return c >= U'0' && c <= U'9';
    case U'[': return InList(p, at + 1, c, fold);
    default: return SameChar(p[at], c, fold);
  }
}

// A run of atoms between stars: [begin, end) of the pattern.
struct Segment {
  size_t begin = 0, end = 0;
  size_t atoms = 0;
  bool plain = true;  // characters only
};

// The segments, and whether a star stands before the first and after
// the last. Every list is checked, matched or not.
struct Parsed {
  VVector<Segment> segments;
  bool starFirst = false, starLast = false;
};

Parsed ParsePattern(Pattern p, WorkMeter& work) {
  Parsed out;
  Segment current;
  out.starFirst = !p.empty() && p[0] == U'*';
  for (size_t at = 0; at < p.size();) {
    if (p[at] == U'*') {
      if (current.atoms > 0) out.segments.push_back(current);
      current = Segment{at + 1, at + 1, 0, true};
      ++at;
      continue;
    }
    current.plain = current.plain && p[at] != U'?' && p[at] != U'#' && p[at] != U'[';
    at = NextAtom(p, at);
    current.end = at;
    ++current.atoms;
    work.Add(1);
  }
  out.starLast = !p.empty() && p.back() == U'*';
  if (current.atoms > 0 || out.segments.empty()) out.segments.push_back(current);
  return out;
}

// Whether the segment matches the text at `at` (which has room for it).
bool MatchesAt(Pattern p, const Segment& s, std::u32string_view text, size_t at, bool fold, WorkMeter& work) {
  for (size_t q = s.begin; q < s.end; q = NextAtom(p, q), ++at) {
    if (!AtomMatches(p, q, text[at], fold)) return false;
    work.Add(1);
  }
  return true;
}

// The first place in text[from, end) where a segment with other atoms
// than characters stands: bit k of the state is set when the segment's
// first k + 1 atoms end at the character read.
class MaskSearch {
 public:
  MaskSearch(Pattern p, const Segment& s, bool fold) : p_(p), s_(s), fold_(fold), words_((s.atoms + 63) / 64) {
    state_.assign(words_, 0);
    scratch_.assign(words_, 0);
  }

  size_t Find(std::u32string_view text, size_t from, size_t end, WorkMeter& work) {
    std::fill(state_.begin(), state_.end(), 0);
    const size_t last = s_.atoms - 1;
    for (size_t i = from; i < end; ++i) {
      const uint64_t* mask = MaskOf(text[i], work);
      uint64_t carry = 1;
      for (size_t w = 0; w < words_; ++w) {
        const uint64_t next = state_[w] >> 63;
        state_[w] = ((state_[w] << 1) | carry) & mask[w];
        carry = next;
      }
      work.Add(words_);
      if (state_[last / 64] >> (last % 64) & 1) return i + 1 - s_.atoms;
    }
    return Searcher<char32_t>::npos;
  }

 private:
  const uint64_t* MaskOf(char32_t c, WorkMeter& work) {
    if (const auto known = offsets_.find(c); known != offsets_.end()) return masks_.data() + known->second;
    uint64_t* into = scratch_.data();
    const bool keep = (masks_.size() + words_) * sizeof(uint64_t) <= kMaskCacheBytes;
    if (keep) {
      offsets_.emplace(c, masks_.size());
      masks_.resize(masks_.size() + words_, 0);
      into = masks_.data() + masks_.size() - words_;
    } else {
      std::fill(scratch_.begin(), scratch_.end(), 0);
    }
    size_t k = 0;
    for (size_t q = s_.begin; q < s_.end; q = NextAtom(p_, q), ++k)
      if (AtomMatches(p_, q, c, fold_)) into[k / 64] |= uint64_t{1} << (k % 64);
    work.Add(s_.atoms);
    return into;
  }

  Pattern p_;
  const Segment& s_;
  bool fold_;
  size_t words_;
  VVector<uint64_t> state_, scratch_, masks_;
  std::unordered_map<char32_t, size_t, std::hash<char32_t>, std::equal_to<char32_t>,
                     ValueAllocator<std::pair<const char32_t, size_t>>>
      offsets_;
};

// The first place in text[from, end) where the segment stands; npos when
// it does not.
size_t FindSegment(Pattern p, const Segment& s, std::u32string_view text, size_t from, size_t end, bool fold,
                   WorkMeter& work) {
  if (end < from || end - from < s.atoms) return Searcher<char32_t>::npos;
  if (!s.plain) return MaskSearch(p, s, fold).Find(text, from, end, work);
  VU32 sought(p.substr(s.begin, s.end - s.begin));
  if (fold)
    for (char32_t& c : sought) c = FoldCase(c);
  return Searcher<char32_t>(sought, fold).Find(text, from, work, end);
}

bool Matches(Pattern p, std::u32string_view text, bool fold, WorkMeter& work) {
  const Parsed parsed = ParsePattern(p, work);
  const VVector<Segment>& segs = parsed.segments;
  if (segs.size() == 1 && !parsed.starFirst && !parsed.starLast)
    return segs[0].atoms == text.size() && MatchesAt(p, segs[0], text, 0, fold, work);
  size_t from = 0, end = text.size();
  size_t first = 0, last = segs.size();
  if (!parsed.starFirst) {
    if (segs[0].atoms > text.size() || !MatchesAt(p, segs[0], text, 0, fold, work)) return false;
    from = segs[0].atoms;
    first = 1;
  }
  if (!parsed.starLast && last > first) {
    const Segment& tail = segs[last - 1];
    if (tail.atoms > end - from || !MatchesAt(p, tail, text, end - tail.atoms, fold, work)) return false;
    end -= tail.atoms;
    --last;
  }
  for (size_t k = first; k < last; ++k) {
    if (segs[k].atoms == 0) continue;
    const size_t at = FindSegment(p, segs[k], text, from, end, fold, work);
    if (at == Searcher<char32_t>::npos) return false;
    from = at + segs[k].atoms;
  }
  return true;
}

}  // namespace

bool Like(std::string_view text, std::string_view pattern, bool ignoreCase, WorkMeter* work) {
  MeterOr meter(work);
  const VU32 p = CodePoints(pattern, &*meter);
  const VU32 t = CodePoints(text, &*meter);
  return Matches(p, t, ignoreCase, *meter);
}

}  // namespace compat_vba
