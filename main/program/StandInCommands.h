#pragma once
// The SCPI commands the start-up sequence, the registry and the program's
// life cycle run, for the command roots whose subsystems have not been
// written yet (none at present: the table in StandInCommands.cpp is empty).
//
// Each stand-in subtree holds only those items and is registered only while
// the root table has no creator of that name, so a subsystem's own subtree
// replaces it by existing. The items do what the start-up relies on and no
// more; where the owning subsystem is missing they do nothing.
//
// Thread: RegisterStandInScpiRoots runs on the UI thread before the tree
// is grown; the items run on the UI thread like the whole tree.
#include <string>
#include <vector>

namespace BrellStaticReg {

// Registers the stand-in subtrees of the roots that have no creator yet;
// a root the SCPI manager already holds stays as it is, so later calls do
// nothing.
void RegisterStandInScpiRoots();
// The roots that run on stand-ins (after the registration; none before).
std::vector<std::string> StandInScpiRoots();

}  // namespace BrellStaticReg
