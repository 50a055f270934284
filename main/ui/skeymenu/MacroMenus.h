#pragma once
// The Macro Setup page (67) with its sub-pages, and the two project
// operations other code uses: the save of the macro project (the macro
// host's save request ends here) and the question asked before a project
// with unsaved changes is replaced.
//
// Thread: the UI thread only.
#include <memory>

#include "MenuMgr/MenuMgr.h"

namespace SkeyMenu {

std::unique_ptr<MenuMgr::MenuPage> CreateMacroSetupMenu();

// Runs MMEM:STOR:PROG with the project's path; asks for a file first when
// saveAs is set or the project was never saved ("untitled.vba"). True
// when it was saved; false without a macro host, on Cancel or on an error
// (its message is shown).
bool MacroSaveAs(bool saveAs);

// True when the caller may replace the project: no macro host, no unsaved
// changes, No, or Yes with the project saved. Cancel gives false; Yes with
// the save cancelled or failed asks again.
bool AskSaveMacroChanges();

}  // namespace SkeyMenu
