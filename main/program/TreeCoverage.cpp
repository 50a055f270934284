#include "program/TreeCoverage.h"

#include <fstream>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/ProgramContext.h"
#include "rows.h"
#include "ui/roots/BrellStaticReg.h"

namespace BrellStaticReg {
namespace {

// Leaves of built roots that later parts add: none are left, every built
// root is whole.
std::vector<std::string_view> LaterLeaves() {
  static const std::vector<std::string_view> paths;
  return paths;
}

bool Built(std::string_view root) {
  for (const RootRow& row : RootTable())
    if (row.name && row.creator && root == row.name) return true;
  return false;
}

}  // namespace

bool CheckProgramTree(const std::string& dataDir, tree_table::Report& report, std::string& errors,
                      tablegen::CommandTable* rows) {
  std::ifstream commands(dataDir + "/commands.tsv"), syntax(dataDir + "/syntax.tsv");
  tablegen::CommandTable table;
  std::vector<std::string> messages;
  if (!commands || !syntax) messages.push_back("cannot read the command rows in " + dataDir);
  if (messages.empty() &&
      tablegen::ReadCommandTable(commands, "commands.tsv", syntax, "syntax.tsv", table, messages)) {
    RegisterAll(BrellContext::Current());  // the tool's context, as the program's start-up does
    ScpiItem* root = ScpiMgr::GetRoot();
    if (root && !ScpiMgr::IsInitialized()) InitScpiTree();
    if (!root) messages.push_back("the program registered no tree root");
    if (root) report = tree_table::CheckTree(table, *root, &Built, LaterLeaves());
  }
  for (const std::string& m : messages) errors += m + "\n";
  if (rows) *rows = std::move(table);
  return messages.empty();
}

}  // namespace BrellStaticReg
