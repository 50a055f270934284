#pragma once
// The file generators: command lists, parser grammar, error tables,
// automation sources and documents, and the soft-key menu documents, all
// written from the live SCPI tree and menus into one folder.
//
// Every entry operation writes each of its files whole through a
// temporary file and a rename, so a file that cannot be written keeps its
// old content; it goes on with its next file and returns one message per
// file not written (empty when all were). Text is written with LF line
// ends. A null node stands for the tree's root.
//
// Thread: the UI thread (the tree and the menus are read without locks;
// SCPI commands of the remote ports wait until a generator returns).
#include <filesystem>
#include <string>
#include <vector>

class ScpiItem;

namespace MenuMgr {
class MenuPage;
}

namespace ScpiGen {

// One message per file that was not written.
using GenFailures = std::vector<std::string>;

// The command list of node's subtree: <base>.csv (families once),
// <base>Aux.csv (the registered variables) and <base>Exp.csv (every
// instance), base = MakeFileBase(node, "cmd"). selectFlags as for
// ScpiTraverser. The Menu column lists the keys below menuRoot bound to
// each command (empty cells without a menu).
GenFailures OutputScpiErsCsv(const std::filesystem::path& folder, ScpiItem* node, int selectFlags,
                             MenuMgr::MenuPage* menuRoot = nullptr);
// The commands whose settings restart the measurement:
// ScpiMeasAbortErs.csv and ScpiMeasAbortErsExp.csv.
GenFailures OutputMeasAbortErs(const std::filesystem::path& folder);
// The data arrays a state-and-data file stores: ScpiSaveRecallDataErs.csv
// and ScpiSaveRecallDataErsExp.csv.
GenFailures OutputSaveRecallDataArrayErs(const std::filesystem::path& folder);

// The error table as happening definitions (ScpiErr.jeb), named constants
// (ScpiErr.h) and a list (ScpiErr.csv).
GenFailures OutputJebErrors(const std::filesystem::path& folder);
// The parser grammar and handler text of node's subtree: <base>.jeb.
GenFailures OutputJebSrc(const std::filesystem::path& folder, ScpiItem* node = nullptr);

// The automation layer of the whole tree: ScpiCom.cpp, .idl, .uid (the
// interface GUIDs, kept from the file found there), .txt and
// ScpiQuorvel.txt; node only chooses the file base.
GenFailures OutputComSrc(const std::filesystem::path& folder, ScpiItem* node = nullptr);

// The soft-key menu under root: MenuDoc.csv and MenuTree.txt. Without a
// root the list holds its title line and the diagram is empty.
GenFailures OutputMenuDoc(const std::filesystem::path& folder, MenuMgr::MenuPage* root);

}  // namespace ScpiGen
