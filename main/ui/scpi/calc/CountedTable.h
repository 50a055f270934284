#pragma once
// A table that clients edit as a count of rows and a flat list of values
// (library internal): the limit lines' segments and the spur threshold
// tables. One row of CountedTableRow describes a table; AddCountedTable
// adds its three items to a node:
//
//   COUNt  the number of rows, clipped into 1..maxRows. It publishes two
//          size variables: <name> (the count) and <name><suffix> (perRow
//          times the count), the size of DATA.
//   DATA   the rows, perRow values each; a set must bring exactly the
//          count's worth (-109 fewer, -108 more) and changes nothing
//          otherwise. A table is never empty: the count is at least 1 and
//          the file imports bring whole, non-empty tables, so an empty
//          list ("{}" in a state file) is refused like any short list.
//   CLEar  the table becomes the one default row.
//
// Changing the number of rows goes through COUNt, which keeps the leading
// rows and appends rows of the table's own fill. DATA's preset runs CLEar,
// so after a preset the table holds the default row whatever the order of
// the presets; the state holds COUNt ahead of DATA (its priority is
// higher), which a recall needs since DATA's length follows the count.
//
// Thread: the UI thread (the tree).
#include <array>
#include <vector>

#include "base/BrellConst.h"

class CInstrBase;
class ScpiNode;

namespace BrellCalc {

struct CountedTableRow {
  const char* countHelp;
  const char* dataHelp;
  const char* clearHelp;
  int perRow;  // values per row, at most 4
  int maxRows;
  // The count's variable is "CALC_<instrument>_TRAC<t>_<variable>"; the
  // size of DATA that name followed by sizeSuffix.
  const char* variable;
  const char* sizeSuffix;
  std::array<double, 4> defaultRow;  // CLEar, preset
  std::array<double, 4> addedRow;    // appended when the count grows
  bool countFirst;                   // children COUNt, DATA, CLEar; else DATA, COUNt, CLEar
  // The instrument's list of a trace (0-based) and its replacement.
  std::vector<double> (*get)(CInstrBase& instr, int trace);
  void (*set)(CInstrBase& instr, int trace, const std::vector<double>& values);
  // After every change the instrument made (null: nothing more).
  void (*changed)(CInstrBase& instr, int trace);
};

// COUNt, DATA and CLEar of the table under node, which sits below the
// trace node of a mode node of that type.
void AddCountedTable(ScpiNode& node, inst_type type, const CountedTableRow& row);

}  // namespace BrellCalc
