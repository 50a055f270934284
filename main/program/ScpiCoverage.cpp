// scpi_coverage [DATA_DIR]: grows the program's SCPI tree headless, checks
// it against the parser's command rows and prints, per root and in all,
// how many command numbers reach a live leaf, and every mismatch. Exits 1
// on a mismatch or unreadable rows.
#include <iostream>
#include <string>

#include "program/TreeCoverage.h"

int main(int argc, char** argv) {
  const std::string dataDir = argc > 1 ? argv[1] : TORVA_COMMAND_DATA_DIR;
  tree_table::Report report;
  std::string errors;
  if (!BrellStaticReg::CheckProgramTree(dataDir, report, errors)) {
    std::cerr << errors;
    return 1;
  }
  tree_table::WriteReport(std::cout, report);
  return report.Mismatches().empty() ? 0 : 1;
}
