#pragma once
// The creators of the SCPI roots of the common, status, system and format
// commands, the active-instrument links and the tree's root node, as the
// static registration of the program hands them to the SCPI manager. Each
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
class ScpiItem;
class ScpiNode;

ScpiItem* CreateScpiRoot_IEEE4882();
ScpiItem* CreateScpiRoot_STATus();
ScpiItem* CreateScpiRoot_SYSTem();
ScpiItem* CreateScpiRoot_FORMat();
ScpiItem* CreateScpiRoot_instr();
// The root node "SCPI" (source "ui\scpi\root"); the caller owns it and
// hands it to ScpiMgr::SetRoot.
ScpiNode* CreateScpiRoot_SCPI();
