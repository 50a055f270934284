// GetAsyncKeyState over the keys that keybd_event synthesises. A macro
// that never yields polls it for the Break key (VK_CANCEL), which another
// thread may press at any time: the state lives in atomics so that the
// poll costs one load while nothing was pressed.
#include "async_keys.h"

#include <array>
#include <atomic>

namespace compat_win {
namespace {

// Per virtual key: bit 0x80 while it is down, bit 0x01 when it was pressed
// since the last GetAsyncKeyState of that key.
// Thread: any thread; each byte is changed with atomic operations only.
struct AsyncKeyState {
  std::array<std::atomic<uint8_t>, 256> keys{};
};

AsyncKeyState& AsyncKeys() {
  static constinit AsyncKeyState state;
  return state;
}

}  // namespace

void NoteAsyncKey(BYTE vk, bool up) {
  std::atomic<uint8_t>& key = AsyncKeys().keys[vk];
  if (up)
    key.fetch_and(static_cast<uint8_t>(~0x80), std::memory_order_acq_rel);
  else
    key.fetch_or(0x81, std::memory_order_acq_rel);
}

}  // namespace compat_win

SHORT GetAsyncKeyState(int vk) {
  std::atomic<uint8_t>& key = compat_win::AsyncKeys().keys[static_cast<size_t>(vk) & 0xFF];
  if (key.load(std::memory_order_acquire) == 0) return 0;
  const uint8_t state = key.fetch_and(static_cast<uint8_t>(~0x01), std::memory_order_acq_rel);
  return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}
