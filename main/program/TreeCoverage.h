#pragma once
// The program's own SCPI tree against the parser's command table (see
// check/tree_table.h): makes the program's registration (RegisterAll) and
// grows the tree from it, reads commands.tsv and syntax.tsv from dataDir
// and checks every row.
// Used by the tree/table test and by scpi_coverage, which prints the report.
//
// Thread: the caller becomes the tree's UI thread.
#include <string>

#include "check/tree_table.h"

namespace tablegen {
struct CommandTable;
}

namespace BrellStaticReg {

// False with the reader's messages in errors when the rows cannot be read.
// table (may be null) receives the rows read.
bool CheckProgramTree(const std::string& dataDir, tree_table::Report& report, std::string& errors,
                      tablegen::CommandTable* table = nullptr);

}  // namespace BrellStaticReg
