#include "program/AppLifetime.h"

#include <atomic>

#include "base/brell_instances.h"

namespace BrellEvent {
namespace {

std::atomic<bool> g_quorvel{false};
std::atomic<bool> g_restart{false};

}  // namespace

bool IsQuorvelMode() { return g_quorvel; }
void SetQuorvelMode(bool on) { g_quorvel = on; }
void RequestRestart() { g_restart = true; }
bool IsRestartRequested() { return g_restart; }
void ClearRestartRequest() { g_restart = false; }

}  // namespace BrellEvent

bool BrellStartup::RequestProgramExit(bool restart) {
  Ibrell_instances* registry = g_brell_instances;
  if (!registry) return false;
  registry->RequestExit();
  if (restart) BrellEvent::RequestRestart();
  PostMessage(registry->GetMainHwnd(), WM_CLOSE, 0, 0);
  return true;
}
