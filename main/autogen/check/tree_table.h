#pragma once
// The live SCPI tree checked against the parser's command table: every
// command number whose root subtree exists must reach a leaf with the
// directions and choice lists its row gives, so that a command the parser
// accepts never ends in "Undefined header" or a wrong answer. Rows of roots
// not written yet are pending; the report says how far the tree reaches.
//
// Thread: the UI thread (it walks the tree).
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class ScpiItem;

namespace tablegen {
struct CommandTable;
}

namespace tree_table {

enum class RowState {
  live,       // reaches a leaf that matches the row
  mismatch,   // the root exists, but the leaf is missing or differs
  pending,    // the root subtree is not written yet
  noCommand,  // the number names no command
};

struct RowResult {
  int fcod = -1;
  std::string header;  // as the table lists it
  std::string path;    // the tree path the row was looked up under
  std::string root;    // the first keyword of that path
  RowState state = RowState::pending;
  std::string problem;  // why a mismatch is one
};

struct RootCoverage {
  std::string root;
  bool registered = false;
  int rows = 0;
  int live = 0;
};

struct Report {
  std::vector<RowResult> rows;      // in command-number order
  std::vector<RootCoverage> roots;  // by root name
  int live = 0;
  int total = 0;
  std::vector<const RowResult*> Mismatches() const;
};

// True when the subtree of that root (first keyword, "SYSTem") is built.
using RootRegistered = std::function<bool(std::string_view root)>;

// Checks every row against the tree below root. A row is looked up under
// its header with every numeric suffix 1 (common commands: under the tree
// header they send). Paths in laterLeaves ("SYSTem:SET") are leaves of a
// built root that a later part of the program adds: pending as well; an
// entry ending in ":" ("SENSe:SP1:") stands for every path below it.
Report CheckTree(const tablegen::CommandTable& table, ScpiItem& root, const RootRegistered& registered,
                 const std::vector<std::string_view>& laterLeaves = {});

// "<root>: N of M command numbers reach a live leaf" per root (pending roots
// marked), then the mismatches, then "N of T command numbers reach a live
// leaf".
void WriteReport(std::ostream& out, const Report& report);

}  // namespace tree_table
