#pragma once
// The creators of the SCPI roots of the common, status, system and format
// commands, the active-instrument links and the tree's root node, as the
// program's registration at its start hands them to the SCPI manager. Each
// returns a new node whose Init builds the subtree.
//
//   IEEE4882  the IEEE 488.2 common commands (*IDN?, *RST, *CLS, ...)
//   STATus    the SCPI status registers of the sending session
//   SYSTem    preset, error queue, beepers, locks, date and time, security
//             level, program exit and restart, port settings
//   FORMat    the data format of array answers, for every session
//   instr     the links of the bare mode and trace mnemonics (hidden)
//   SCPI      the tree's root: refreshes the views after every command
//
// Thread: UI thread (the SCPI manager builds the tree there).
#include <memory>

class ScpiItem;
class ScpiNode;

std::unique_ptr<ScpiItem> CreateScpiRoot_IEEE4882();
std::unique_ptr<ScpiItem> CreateScpiRoot_STATus();
std::unique_ptr<ScpiItem> CreateScpiRoot_SYSTem();
std::unique_ptr<ScpiItem> CreateScpiRoot_FORMat();
std::unique_ptr<ScpiItem> CreateScpiRoot_instr();
// The root node "SCPI" (source "ui\scpi\root"); the caller keeps it for
// as long as ScpiMgr::SetRoot has it.
std::unique_ptr<ScpiNode> CreateScpiRoot_SCPI();
