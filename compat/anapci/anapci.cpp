#include "anapci/anapci.h"

#include <atomic>

namespace {

// The board server installed in this process (borrowed; null: none), which
// creates the board's objects by ProgID. Swapped whole; constant-initialised
// and never destroyed.
// Thread: any thread.
struct AnapciState {
  std::atomic<IAnapciServer*> server{nullptr};
};

AnapciState& Anapci() {
  static constinit AnapciState state;
  return state;
}

}  // namespace

void SetAnapciServer(IAnapciServer* server) { Anapci().server = server; }

HRESULT AnapciCreateObject(std::string_view progId, IAnapciObject** out) {
  if (!out) return E_POINTER;
  IAnapciServer* server = Anapci().server.load();
  *out = server ? server->CreateObject(progId) : nullptr;
  return *out ? S_OK : REGDB_E_CLASSNOTREG;
}
