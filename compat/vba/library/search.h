#pragma once
// Where a sought text stands in another, in time linear in the units read:
// the sought text's table of borders (charged to the value budget) lets a
// mismatch go on without reading a unit twice, so that no text makes a
// search quadratic. Units are UTF-16 units (the text functions) or code
// points (the Like operator); a search without regard to case compares
// each unit of the text folded with a sought text folded by the caller.
//
// Thread: the thread that runs the macro.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vba/host/work.h"
#include "vba/values/value_memory.h"

namespace compat_vba {

template <class Unit>
class Searcher {
 public:
  static constexpr size_t npos = std::basic_string_view<Unit>::npos;

  // sought must outlive the searcher; backward searches from the end
  // (FindLast), forward from the start (Find). Out of memory when sought
  // is beyond 2^32 units.
  Searcher(std::basic_string_view<Unit> sought, bool fold, bool backward = false);

  // The first place at or after from where sought begins in text (and
  // ends by `end`, npos: the text's end); npos when there is none.
  size_t Find(std::basic_string_view<Unit> text, size_t from, WorkMeter& work, size_t end = npos) const;
  // The last place where sought begins and ends at or before end; npos
  // when there is none (a backward searcher only).
  size_t FindLast(std::basic_string_view<Unit> text, size_t end, WorkMeter& work) const;

 private:
  Unit At(size_t k) const { return backward_ ? sought_[sought_.size() - 1 - k] : sought_[k]; }
  bool Same(Unit textUnit, size_t k) const;

  std::basic_string_view<Unit> sought_;
  bool fold_;
  bool backward_;
  // border_[k]: the longest proper border of the first k + 1 units (in
  // the direction of the search).
  VVector<uint32_t> border_;
};

extern template class Searcher<char16_t>;
extern template class Searcher<char32_t>;

}  // namespace compat_vba
