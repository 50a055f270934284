#include "anapci/anapci.h"

#include <atomic>
#include <mutex>

#include "win/win.h"

namespace {

// The board server installed in this process (borrowed; null: none), which
// creates the board's objects by ProgID, and whether the program is ending
// (its waits end). Swapped whole; constant-initialised and never destroyed.
// Thread: any thread; the lock orders an installation and the end of the
// waits, so a server is never told after it has been uninstalled.
struct AnapciState {
  std::atomic<IAnapciServer*> server{nullptr};
  std::mutex lock;
  bool ending = false;
};

AnapciState& Anapci() {
  static constinit AnapciState state;
  return state;
}

// The special key of the stand-in's own special-key object: the scan code
// and mode its last Setup gave, whether it is enabled, and which object
// set it up (null: none). mutex guards all of it.
// Thread: any thread (the panel's keys may come from the host's input
// thread); nothing is sent under the lock.
struct SpecialKeyState {
  std::mutex mutex;
  const void* owner = nullptr;
  long scanCode = 0;
  long mode = 0;
  bool enabled = true;
};

SpecialKeyState& SpecialKey() {
  static SpecialKeyState state;
  return state;
}

class StandInSpecialKey final : public IAnapciSpKey {
 public:
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    const unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Setup(long scanCode, long mode, long, long, long) override {
    if (mode != kSpecialKeyBreak) return E_INVALIDARG;
    SpecialKeyState& key = SpecialKey();
    std::scoped_lock lock(key.mutex);
    key.owner = this;
    key.scanCode = scanCode;
    key.mode = mode;
    key.enabled = true;
    return S_OK;
  }
  HRESULT Enable(VARIANT_BOOL on) override {
    SpecialKeyState& key = SpecialKey();
    std::scoped_lock lock(key.mutex);
    if (key.owner == this) key.enabled = on != VARIANT_FALSE;
    return S_OK;
  }

 private:
  ~StandInSpecialKey() override {
    SpecialKeyState& key = SpecialKey();
    std::scoped_lock lock(key.mutex);
    if (key.owner == this) key.owner = nullptr;
  }
  std::atomic<unsigned long> refs_{1};
};

}  // namespace

void SetAnapciServer(IAnapciServer* server) {
  AnapciState& state = Anapci();
  std::scoped_lock lock(state.lock);
  state.server = server;
  if (server && state.ending) server->EndWaits();
}

double AnapciTimeScale() {
  AnapciState& state = Anapci();
  std::scoped_lock lock(state.lock);
  IAnapciServer* server = state.server.load();
  return server ? server->TimeScale() : 1.0;
}

void AnapciEndWaits() {
  AnapciState& state = Anapci();
  std::scoped_lock lock(state.lock);
  state.ending = true;
  if (IAnapciServer* server = state.server.load()) server->EndWaits();
}

HRESULT AnapciCreateObject(std::string_view progId, IAnapciObject** out) {
  if (!out) return E_POINTER;
  IAnapciServer* server = Anapci().server.load();
  *out = server ? server->CreateObject(progId) : nullptr;
  if (!*out && progId == IAnapciSpKey::kProgId) *out = new StandInSpecialKey;
  return *out ? S_OK : REGDB_E_CLASSNOTREG;
}

bool AnapciPanelKeyDown(long scanCode) {
  {
    SpecialKeyState& key = SpecialKey();
    std::scoped_lock lock(key.mutex);
    if (!key.owner || !key.enabled || key.scanCode != scanCode || key.mode != kSpecialKeyBreak) return false;
  }
  keybd_event(static_cast<BYTE>(VK_CANCEL), 0, 0, 0);
  keybd_event(static_cast<BYTE>(VK_CANCEL), 0, KEYEVENTF_KEYUP, 0);
  return true;
}
