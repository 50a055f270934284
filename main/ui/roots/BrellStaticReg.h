#pragma once
// The program's registrations, made by its start-up before the SCPI tree is
// grown: the painters of the built-in controls, the creators of the root
// SCPI subtrees (grown into the tree later by InitScpiTree), the tree's
// root node "SCPI", and the start-up self tests. Nothing here runs during static initialisation: the start-up
// (Cbrell_instances::InitInstance) calls RegisterAll and RunSelfTests, and
// so do the tests that grow the program's tree.
//
// Each row of the root table names its subtree; a subtree whose command
// classes have not been written yet has no creator and is listed by
// MissingScpiRoots. Registering a name twice is a build fault: the program
// writes "Fatal: Register factory failed." and aborts.
//
// Thread: the UI thread; the table getters any thread.
#include <span>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiMgr.h"

namespace BrellContext {
struct ProgramContext;
}

class ScpiNode;

namespace BrellStaticReg {

struct RootRow {
  const char* name;          // null: the root node "SCPI" is installed here
  ScpiMgr::ScpiItemCreator creator;   // null: the subtree does not exist yet
};

// The 17 root subtrees in their order of registration, with the root
// node's place between "PROGram" and "SENSe".
std::span<const RootRow> RootTable();
// Registers the control painters (torva_gdi::RegisterControlPainters) and
// the root table (RegisterScpiRoots) once per process, and the soft-key
// page table (SkeyMenu::RegisterPageTable) once per program context (the
// registry's, a tool's or a test's); later calls do nothing.
void RegisterAll(BrellContext::ProgramContext& context);
// Registers the rows with RegisterScpiRootFactory (count 0) in order,
// skipping rows without creator; a null name installs the root node
// (once: a second install is reported and ignored).
void RegisterScpiRoots(std::span<const RootRow> rows);
// Names of the table's subtrees without a creator.
std::vector<std::string> MissingScpiRoots();
// The tree's root: a node named "SCPI" from the source "ui\scpi\root";
// null until it is installed.
ScpiNode* RootNode();

// The start-up self tests in their order; a test that is not linked yet
// has no function.
struct SelfTestRow {
  const char* name;
  bool (*run)();
};
std::span<const SelfTestRow> SelfTestTable();
// Runs every self test that exists, once per process (later calls give the
// first result); a failing test is reported as a broken invariant named
// after it. True when all passed.
bool RunSelfTests();
// Whether the self tests ran and every one that exists passed.
bool SelfTestsPassed();
std::vector<std::string> MissingSelfTests();

}  // namespace BrellStaticReg
