#pragma once
// What static initialisation registers before the program's entry runs: the
// creators of the root SCPI subtrees (grown into the tree later by
// InitScpiTree), the tree's root node "SCPI", and the start-up self tests.
// The library is linked whole into the program, so all of it runs without
// being named anywhere.
//
// Each row of the root table names its subtree; a subtree whose command
// classes have not been written yet has no creator and is listed by
// MissingScpiRoots. Registering a name twice is a build fault: the program
// writes "Fatal: Register factory failed." and aborts before its entry.
//
// Thread: static initialisation; the getters any time after it.
#include <span>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"

class ScpiNode;

namespace BrellStaticReg {

struct RootRow {
  const char* name;          // null: the root node "SCPI" is installed here
  ScpiItemCreator creator;   // null: the subtree does not exist yet
};

// The 17 root subtrees in their order of registration, with the root
// node's place between "PROGram" and "SENSe".
std::span<const RootRow> RootTable();
// Registers the rows with RegisterScpiRootFactory (count 0) in order,
// skipping rows without creator; a null name installs the root node.
void RegisterScpiRoots(std::span<const RootRow> rows);
// Names of the table's subtrees without a creator.
std::vector<std::string> MissingScpiRoots();
// The tree's root: a node named "SCPI" from the source "ui\scpi\root".
ScpiNode* RootNode();

// The start-up self tests in their order; a test that is not linked yet
// has no function.
struct SelfTestRow {
  const char* name;
  bool (*run)();
};
std::span<const SelfTestRow> SelfTestTable();
// Whether every self test that exists passed (a failing case is also
// reported as a broken invariant when it runs).
bool SelfTestsPassed();
std::vector<std::string> MissingSelfTests();

}  // namespace BrellStaticReg
