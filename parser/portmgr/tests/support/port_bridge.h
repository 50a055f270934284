#pragma once
// The two halves of the port tests' command bridge meet here: values in a
// form that neither the parser's nor the tree's headers are needed for.
#include <cstdint>
#include <string>
#include <vector>

namespace port_test {

struct Cell {
  enum Kind { kNone, kReal, kInteger, kEnum, kText, kBytes, kReals };
  Kind kind = kNone;
  double real = 0;
  long integer = 0;
  std::string text;
  std::vector<uint8_t> bytes;
  std::vector<double> reals;
};

// Runs `header` on the tree through SendScpiCmd / SendScpiQry with the
// parameters, tagged with the session; a query's first response value goes
// into `result` (of the kind set there). The bridge's status.
int RunOnTree(const char* header, bool query, void* session, const std::vector<Cell>& params, Cell& result);

}  // namespace port_test
