#pragma once
// The automation object model against the parser's command rows: every
// row that reaches a live leaf of the tree (tree_table's report) is bound
// late from the root ISCPI, keyword by keyword (index 1 wherever a
// keyword takes a suffix), to one member whose directions and value kinds
// match the row's (the common commands by the tree header they send, by
// their directions only). The report counts, per root and in all, the
// rows that reach a member.
//
// The type library must be registered (the dispatch side works only then).
//
// Thread: the UI thread (the automation objects' apartment).
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace tablegen {
struct CommandTable;
}
namespace tree_table {
struct Report;
}

namespace BrellAutomation {

struct SweepReport {
  std::map<std::string, int> reached;  // per root
  int total = 0;                       // every row of the table
  int reachedAll = 0;
  std::vector<std::string> problems;  // "fcod header: why"
};

SweepReport SweepCommandRows(const tablegen::CommandTable& table, const tree_table::Report& coverage);

// "<root>: N of M command numbers reach an automation member" per root,
// the problems, then "N of T command numbers reach an automation member".
void WriteSweep(std::ostream& out, const SweepReport& sweep, const tree_table::Report& coverage);

}  // namespace BrellAutomation
