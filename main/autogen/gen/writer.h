#pragma once
// Writes the C++ sources of the parser's command table from the command
// rows and the keyword trees:
//
//   autogen_handlers_<k>.cpp  the leaf functions COMM_<path> and QUER_<path>
//                             of a share of the rows, each one call of the
//                             leaf engine (autogen/leaf_engine.h), and their
//                             handler records;
//   autogen_table.cpp         the opcode records, the FCOD chunk and the
//                             evaluator's language descriptor;
//   autogen_keywords.cpp      the choice lists, parameter descriptors,
//                             response items, header forms and keyword trees.
//
// The output depends only on the input, so an unchanged table gives
// byte-identical files.
//
// Thread: any; nothing here keeps state.
#include <string>
#include <vector>

#include "keywords.h"
#include "rows.h"

namespace tablegen {

struct GeneratedFile {
  std::string name;
  std::string text;
};

// The handler files split the rows into `handlerFiles` runs of about equal
// size (at least one). False with messages in `errors` when two commands
// would get the same leaf name.
bool WriteTableSources(const CommandTable& table, const KeywordTrees& trees, int handlerFiles,
                       std::vector<GeneratedFile>& files, std::vector<std::string>& errors);

// The name of the leaf function of one direction ("COMM_SCPI_ABORt").
std::string LeafName(const CommandRow& row, bool query);

}  // namespace tablegen
