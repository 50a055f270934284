// The Like operator. A pattern is read once into its segments, the runs
// between its stars; each segment's atoms (a character, "?", "#", a list)
// match one character each, so a segment has a fixed length. The first
// segment must stand at the text's start and the last at its end; each
// one between is taken where it first stands after the one before it
// (taking any later place leaves less room for the rest), so the text is
// read once: a segment of characters only with the linear search, any
// other with a bit mask per text character of the atoms it matches (a
// word per 64 atoms), the masks of the characters met kept up to a bound.
// A list is read once into sorted ranges, so that a character is looked up
// in it in time logarithmic in the list however long it is written.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "vba/host/errors.h"
#include "vba/host/work.h"
#include "vba/interp/paths.h"
#include "vba/library/search.h"
#include "vba/library/text.h"
#include "vba/values/value.h"
#include "vba/values/value_memory.h"

namespace compat_vba {
namespace {

using Pattern = std::u32string_view;

// The masks kept for the characters met in one segment's search; the
// characters beyond have theirs made again each time.
constexpr size_t kMaskCacheBytes = size_t{4} << 20;

bool SameChar(char32_t a, char32_t b, bool fold) { return fold ? FoldCase(a) == FoldCase(b) : a == b; }

struct Range {
  char32_t lo, hi;
};

// A list ("[...]", "[!...]"): a character matches when it lies within one
// of the ranges or, without regard to case, when its folded form lies
// within one of the folded ranges. Each set is kept sorted by its lower
// ends and merged, so a look-up is a binary search; building it is
// counted on the meter, so a stop reaches a list of millions.
class CharList {
 public:
  // Reads the list that starts after "[" at q and sets end past its "]";
  // Invalid pattern when it has no end or a range runs backwards.
  CharList(Pattern p, size_t q, bool fold, WorkMeter& work, size_t& end) : fold_(fold) {
    if (q < p.size() && p[q] == U'!') {
      negate_ = true;
      ++q;
    }
    for (bool first = true; q < p.size() && (p[q] != U']' || first); first = false) {
      const char32_t lo = p[q++];
      char32_t hi = lo;
      if (q + 1 < p.size() && p[q] == U'-' && p[q + 1] != U']') {
        hi = p[q + 1];
        if (hi < lo) Raise(VbaError::kInvalidPattern);
        q += 2;
      }
      Append(exact_, {lo, hi});
      // A range whose folded ends run backwards matches nothing folded.
      if (fold_ && FoldCase(lo) <= FoldCase(hi)) Append(folded_, {FoldCase(lo), FoldCase(hi)});
      work.Add(1);
    }
    if (q >= p.size()) Raise(VbaError::kInvalidPattern);
    end = q + 1;
    Normalise(exact_, work);
    Normalise(folded_, work);
  }

  bool Matches(char32_t c) const {
    const bool found = In(exact_, c) || (fold_ && In(folded_, FoldCase(c)));
    return found != negate_;
  }

 private:
  // A run of one character or of touching ranges ("bbbb", "a-cd-f") grows
  // the last range instead of adding one.
  static void Append(VVector<Range>& ranges, Range r) {
    if (!ranges.empty()) {
      Range& last = ranges.back();
      if (r.lo >= last.lo && (r.lo <= last.hi || r.lo - 1 == last.hi)) {
        last.hi = std::max(last.hi, r.hi);
        return;
      }
    }
    ranges.push_back(r);
  }

  // Sorted by lower end (a heap sort in place, each step counted), then
  // overlapping and touching ranges merged.
  static void Normalise(VVector<Range>& ranges, WorkMeter& work) {
    const auto byLower = [](const Range& a, const Range& b) { return a.lo < b.lo; };
    const size_t n = ranges.size();
    if (n < 2) return;
    size_t logN = 1;
    while ((size_t{1} << logN) < n) ++logN;
    for (size_t k = 1; k <= n; ++k) {
      std::push_heap(ranges.begin(), ranges.begin() + static_cast<ptrdiff_t>(k), byLower);
      work.Add(logN);
    }
    for (size_t k = n; k > 1; --k) {
      std::pop_heap(ranges.begin(), ranges.begin() + static_cast<ptrdiff_t>(k), byLower);
      work.Add(logN);
    }
    size_t kept = 0;
    for (size_t k = 1; k < n; ++k) {
      Range& last = ranges[kept];
      if (ranges[k].lo <= last.hi || ranges[k].lo - 1 == last.hi) last.hi = std::max(last.hi, ranges[k].hi);
      else ranges[++kept] = ranges[k];
    }
    ranges.resize(kept + 1);
    work.Add(n);
  }

  static bool In(const VVector<Range>& ranges, char32_t c) {
    auto after = std::upper_bound(ranges.begin(), ranges.end(), c, [](char32_t x, const Range& r) { return x < r.lo; });
    return after != ranges.begin() && c <= (after - 1)->hi;
  }

  bool negate_ = false;
  bool fold_;
  VVector<Range> exact_, folded_;
};

// One atom: a character, "?", "#" or a list (its index in the pattern's
// lists).
struct Atom {
  static constexpr uint32_t kChar = 0xFFFFFFFF, kAny = 0xFFFFFFFE, kDigit = 0xFFFFFFFD;
  char32_t c = 0;
  uint32_t kind = kChar;  // kChar, kAny, kDigit or a list's index
};

// A run of atoms between stars: [begin, end) of the pattern, and for a
// segment with other atoms than characters its atoms, from `first` in
// the pattern's atoms.
struct Segment {
  size_t begin = 0, end = 0;
  size_t first = 0;
  size_t atoms = 0;
  bool plain = true;  // characters only
};

// The pattern read: its segments, the atoms of those that are not plain,
// the lists, and whether a star stands before the first segment and after
// the last. Every list is checked, matched or not.
struct Parsed {
  Pattern p;
  bool fold = false;
  // The masks of the characters met are kept (the fast path, paths.h).
  bool keepMasks = true;
  VVector<Segment> segments;
  VVector<Atom> atoms;
  VVector<CharList> lists;
  bool starFirst = false, starLast = false;

  Atom AtomOf(const Segment& s, size_t k) const { return s.plain ? Atom{p[s.begin + k]} : atoms[s.first + k]; }
  bool Matches(Atom a, char32_t c) const {
    switch (a.kind) {
      case Atom::kChar: return SameChar(a.c, c, fold);
      case Atom::kAny: return true;
      case Atom::kDigit: return c >= U'0' && c <= U'9';
      default: return lists[a.kind].Matches(c);
    }
  }
};

// The atom at `at`, and the position after it.
Atom ReadAtom(Parsed& out, size_t& at, WorkMeter& work) {
  const char32_t c = out.p[at++];
  switch (c) {
    case U'?': return {c, Atom::kAny};
    case U'#': return {c, Atom::kDigit};
    case U'[': {
      size_t end = 0;
      out.lists.push_back(CharList(out.p, at, out.fold, work, end));
      at = end;
      return {c, static_cast<uint32_t>(out.lists.size() - 1)};
    }
    default: return {c, Atom::kChar};
  }
}

Parsed ParsePattern(Pattern p, bool fold, WorkMeter& work) {
  Parsed out;
  out.p = p;
  out.fold = fold;
  out.starFirst = !p.empty() && p[0] == U'*';
  Segment current;
  const auto close = [&] {
    if (current.atoms > 0 || out.segments.empty()) out.segments.push_back(current);
  };
  for (size_t at = 0; at < p.size();) {
    if (p[at] == U'*') {
      if (current.atoms > 0) out.segments.push_back(current);
      ++at;
      current = Segment{at, at, out.atoms.size(), 0, true};
      continue;
    }
    const Atom atom = ReadAtom(out, at, work);
    // The atoms of a segment are kept once it has one that is not a
    // character (those before it are written down then).
    if (current.plain && atom.kind != Atom::kChar) {
      current.plain = false;
      current.first = out.atoms.size();
      for (size_t q = current.begin; q < current.end; ++q) out.atoms.push_back({p[q], Atom::kChar});
    }
    if (!current.plain) out.atoms.push_back(atom);
    current.end = at;
    ++current.atoms;
    work.Add(1);
  }
  out.starLast = !p.empty() && p.back() == U'*';
  close();
  return out;
}

// Whether the segment matches the text at `at` (which has room for it).
bool MatchesAt(const Parsed& parsed, const Segment& s, std::u32string_view text, size_t at, WorkMeter& work) {
  for (size_t k = 0; k < s.atoms; ++k) {
    if (!parsed.Matches(parsed.AtomOf(s, k), text[at + k])) return false;
    work.Add(1);
  }
  return true;
}

// The first place in text[from, end) where a segment with other atoms
// than characters stands: bit k of the state is set when the segment's
// first k + 1 atoms end at the character read.
class MaskSearch {
 public:
  MaskSearch(const Parsed& parsed, const Segment& s) : parsed_(parsed), s_(s), words_((s.atoms + 63) / 64) {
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
    const bool keep = parsed_.keepMasks && (masks_.size() + words_) * sizeof(uint64_t) <= kMaskCacheBytes;
    if (keep) {
      offsets_.emplace(c, masks_.size());
      masks_.resize(masks_.size() + words_, 0);
      into = masks_.data() + masks_.size() - words_;
    } else {
      std::fill(scratch_.begin(), scratch_.end(), 0);
    }
    for (size_t k = 0; k < s_.atoms; ++k)
      if (parsed_.Matches(parsed_.AtomOf(s_, k), c)) into[k / 64] |= uint64_t{1} << (k % 64);
    work.Add(s_.atoms);
    return into;
  }

  const Parsed& parsed_;
  const Segment& s_;
  size_t words_;
  VVector<uint64_t> state_, scratch_, masks_;
  std::unordered_map<char32_t, size_t, std::hash<char32_t>, std::equal_to<char32_t>,
                     ValueAllocator<std::pair<const char32_t, size_t>>>
      offsets_;
};

// The first place in text[from, end) where the segment stands; npos when
// it does not.
size_t FindSegment(const Parsed& parsed, const Segment& s, std::u32string_view text, size_t from, size_t end,
                   WorkMeter& work) {
  if (end < from || end - from < s.atoms) return Searcher<char32_t>::npos;
  if (!s.plain) return MaskSearch(parsed, s).Find(text, from, end, work);
  VU32 sought(parsed.p.substr(s.begin, s.end - s.begin));
  if (parsed.fold)
    for (char32_t& c : sought) c = FoldCase(c);
  return Searcher<char32_t>(sought, parsed.fold).Find(text, from, work, end);
}

bool Matches(Pattern p, std::u32string_view text, bool fold, WorkMeter& work, Paths paths) {
  Parsed parsed = ParsePattern(p, fold, work);
  parsed.keepMasks = paths == Paths::kFast;
  const VVector<Segment>& segs = parsed.segments;
  if (segs.size() == 1 && !parsed.starFirst && !parsed.starLast)
    return segs[0].atoms == text.size() && MatchesAt(parsed, segs[0], text, 0, work);
  size_t from = 0, end = text.size();
  size_t first = 0, last = segs.size();
  if (!parsed.starFirst) {
    if (segs[0].atoms > text.size() || !MatchesAt(parsed, segs[0], text, 0, work)) return false;
    from = segs[0].atoms;
    first = 1;
  }
  if (!parsed.starLast && last > first) {
    const Segment& tail = segs[last - 1];
    if (tail.atoms > end - from || !MatchesAt(parsed, tail, text, end - tail.atoms, work)) return false;
    end -= tail.atoms;
    --last;
  }
  for (size_t k = first; k < last; ++k) {
    if (segs[k].atoms == 0) continue;
    const size_t at = FindSegment(parsed, segs[k], text, from, end, work);
    if (at == Searcher<char32_t>::npos) return false;
    from = at + segs[k].atoms;
  }
  return true;
}

}  // namespace

bool Like(std::string_view text, std::string_view pattern, bool ignoreCase, WorkMeter* work, Paths paths) {
  MeterOr meter(work);
  const VU32 p = CodePoints(pattern, &*meter);
  const VU32 t = CodePoints(text, &*meter);
  return Matches(p, t, ignoreCase, *meter, paths);
}

}  // namespace compat_vba
