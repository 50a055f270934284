#include "program/AppLifetime.h"

#include "base/ProgramContext.h"
#include "base/brell_instances.h"

namespace BrellEvent {

bool IsQuorvelMode() { return BrellContext::Current().quorvel; }

}  // namespace BrellEvent

bool BrellStartup::RequestProgramExit(bool restart) {
  Ibrell_instances* registry = BrellContext::Registry();
  if (!registry) return false;
  registry->RequestExit();
  if (restart) registry->Context().restartRequested = true;
  PostMessage(registry->GetMainHwnd(), WM_CLOSE, 0, 0);
  return true;
}
