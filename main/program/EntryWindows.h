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

namespace BrellContext {
struct ProgramContext;
}
namespace ScpiMgr {
class IEntryCtrl;
}

namespace BrellParts {

// The windows hide their views and show what a value entered changed
// through the registry's context.
std::unique_ptr<INumEntryWindow> MakeNumEntryWindow(BrellContext::ProgramContext& context);
std::unique_ptr<IStrEntryWindow> MakeStrEntryWindow(BrellContext::ProgramContext& context);
// Opens the registry's entry windows and shows their views (the views of
// the registry's context); start-up hands it to ScpiEntry::SetEntryCtrl.
std::unique_ptr<ScpiMgr::IEntryCtrl> MakeEntryCtrl(Ibrell_instances& registry);

}  // namespace BrellParts
