#include "anapci/anapci.h"

#include <atomic>

namespace {

std::atomic<IAnapciServer*> g_server{nullptr};

}  // namespace

void SetAnapciServer(IAnapciServer* server) { g_server = server; }

HRESULT AnapciCreateObject(std::string_view progId, IAnapciObject** out) {
  if (!out) return E_POINTER;
  IAnapciServer* server = g_server.load();
  *out = server ? server->CreateObject(progId) : nullptr;
  return *out ? S_OK : REGDB_E_CLASSNOTREG;
}
