#pragma once
// The generated automation interfaces in the text form of the tables in
// tests/data (one line per interface, members in dispatch id order), and
// those tables read back: what the interface tests compare.
//
// Thread: the test thread.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace autogen_test {

// Every generated interface by name, with its members joined by "; ".
std::map<std::string, std::string> GeneratedInterfaceLines();

// The lines of a table file, in file order: interface name and members
// ("pending" ones dropped); comments and blank lines skipped. Empty when
// the file cannot be read.
std::vector<std::pair<std::string, std::string>> ReadInterfaceTable(const std::string& path);

// The members of one line, each trimmed.
std::vector<std::string> SplitMembers(const std::string& line);

}  // namespace autogen_test
