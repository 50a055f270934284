#include "program/StandInCommands.h"

#include <algorithm>
#include <array>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiTables.h"
#include "ui/roots/BrellStaticReg.h"

namespace {

struct StandInRoot {
  const char* name;
  ScpiMgr::ScpiItemCreator creator;
};
// Every root of the root table has its own subtree now; a root written
// later that start-up needs earlier gets its row here.
constexpr std::array<StandInRoot, 0> kStandInRoots = {};

// Whether the SCPI manager holds a creator of the root (its registration
// table is the one record of what is registered).
bool IsRegistered(const char* name) {
  const std::vector<std::pair<std::string, int>> roots = ScpiMgr::RegisteredScpiRoots();
  return std::find(roots.begin(), roots.end(), std::pair<std::string, int>(name, 0)) != roots.end();
}

// The stand-in roots whose row in the root table has no creator.
std::vector<const StandInRoot*> NeededStandIns() {
  const std::vector<std::string> missing = BrellStaticReg::MissingScpiRoots();
  std::vector<const StandInRoot*> needed;
  for (const StandInRoot& root : kStandInRoots)
    if (std::find(missing.begin(), missing.end(), root.name) != missing.end()) needed.push_back(&root);
  return needed;
}

}  // namespace

void BrellStaticReg::RegisterStandInScpiRoots() {
  for (const StandInRoot* root : NeededStandIns())
    if (!IsRegistered(root->name)) RegisterScpiRootFactory(root->name, 0, root->creator);
}

std::vector<std::string> BrellStaticReg::StandInScpiRoots() {
  std::vector<std::string> names;
  for (const StandInRoot* root : NeededStandIns())
    if (IsRegistered(root->name)) names.emplace_back(root->name);
  return names;
}
