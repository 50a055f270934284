/*
 * Searches in one pass with a border table the constructor builds once. Find and FindLast keep a
 * count of matched units; a mismatch shortens that count through the table while the place in the
 * text never moves back. At hides the direction, so a backward searcher builds its table from the
 * end of sought, as FindLast needs.
 */
#include "vba/library/search.h"

#include <limits>

#include "vba/host/errors.h"
#include "vba/library/text.h"

namespace compat_vba {

template <class Unit>
Searcher<Unit>::Searcher(std::basic_string_view<Unit> sought, bool fold, bool backward)
    : sought_(sought), fold_(fold), backward_(backward) {
  // Borders are kept as 32-bit lengths, so a longer sought text could not be described.
  if (sought.size() >= std::numeric_limits<uint32_t>::max()) Raise(VbaError::kOutOfMemory);
  border_.assign(sought.size(), 0);
  uint32_t k = 0;
  // For "abab" the table becomes 0, 0, 1, 2.
  for (size_t q = 1; q < sought.size(); ++q) {
    while (k > 0 && At(q) != At(k)) k = border_[k - 1];
    if (At(q) == At(k)) ++k;
    border_[q] = k;
  }
}

template <class Unit>
bool Searcher<Unit>::Same(Unit textUnit, size_t k) const {
  const Unit unit = fold_ ? static_cast<Unit>(FoldCase(textUnit)) : textUnit;
  return unit == At(k);
}

template <class Unit>
size_t Searcher<Unit>::Find(std::basic_string_view<Unit> text, size_t from, WorkMeter& work, size_t end) const {
  const size_t m = sought_.size();
  end = end > text.size() ? text.size() : end;
  // An empty sought text stands at from itself, unless from is past end.
  if (m == 0) return from <= end ? from : npos;
  size_t matched = 0;
  for (size_t i = from; i < end; ++i) {
    while (matched > 0 && !Same(text[i], matched)) matched = border_[matched - 1];
    if (Same(text[i], matched)) ++matched;
    work.Add(1);
    if (matched == m) return i + 1 - m;
  }
  return npos;
}

template <class Unit>
size_t Searcher<Unit>::FindLast(std::basic_string_view<Unit> text, size_t end, WorkMeter& work) const {
  const size_t m = sought_.size();
  end = end > text.size() ? text.size() : end;
  if (m == 0) return end;
  size_t matched = 0;
  for (size_t i = end; i-- > 0;) {
    while (matched > 0 && !Same(text[i], matched)) matched = border_[matched - 1];
    if (Same(text[i], matched)) ++matched;
    work.Add(1);
    // Read backward, the unit matched last is sought's first, so i is already the start.
    if (matched == m) return i;
  }
  return npos;
}

template class Searcher<char16_t>;
template class Searcher<char32_t>;

}  // namespace compat_vba
