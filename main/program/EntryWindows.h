#pragma once
// The program's entry windows as registry parts, and the application's
// entry control that opens them for the SCPI entries: the numeric entry
// in the view "num_entry", the string entry in "str_entry", both in the
// exclusive view "entry", which closing hides.
//
// Thread: the UI thread.
#include <memory>

#include "base/RegistryParts.h"
#include "program/PartsFactory.h"

namespace ScpiMgr {
class IEntryCtrl;
}

namespace BrellParts {

std::unique_ptr<INumEntryWindow> MakeNumEntryWindow();
std::unique_ptr<IStrEntryWindow> MakeStrEntryWindow();
// Opens the registry's entry windows and shows their views (through
// ViewTree()); start-up hands it to ScpiEntry::SetEntryCtrl.
std::unique_ptr<ScpiMgr::IEntryCtrl> MakeEntryCtrl(Ibrell_instances& registry);

}  // namespace BrellParts
