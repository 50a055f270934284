#pragma once
// The checked-in command rows read the simple way, for tests that compare
// the generated tables with the data: one row per command number with its
// header format, the kind words of each direction, its choice lists and its
// special word.
#include <string>
#include <vector>

namespace autogen_test {

struct TableRow {
  int fcod = -1;
  std::string header;
  bool hasSet = false;
  std::vector<std::string> setKinds;  // "bool", "int", ... ("none": empty)
  bool hasQuery = false;
  std::vector<std::string> queryParams;
  std::vector<std::string> results;
  std::vector<std::vector<std::string>> choices;
  std::string special;
  std::string tree;
};

const std::vector<TableRow>& TableRows();
// The keyword paths a header may leave out (the "optional" rows of syntax.tsv).
const std::vector<std::string>& OptionalPaths();

// The header format with each "%d" replaced by the next value.
std::string FillSuffixes(const std::string& format, const std::vector<int>& values);
// How many "%d" the format holds.
int CountSuffixes(const std::string& format);

}  // namespace autogen_test
