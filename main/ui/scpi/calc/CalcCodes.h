#pragma once
// Choice lists whose chain codes differ from the choices' positions: a
// leaf keeps a table of the codes in list order.
//
// Thread: any (pure).
#include <cstddef>

#include "ScpiMgr/ScpiArgs.h"

namespace BrellCalc {

// The code of the chosen entry; -1 for an index outside the table.
template <size_t N>
int CodeOf(const int (&codes)[N], const ScpiEnum& choice) {
  return choice.index >= 0 && static_cast<size_t>(choice.index) < N ? codes[choice.index] : -1;
}

}  // namespace BrellCalc
