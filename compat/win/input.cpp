// Mouse capture and cursors. Both belong to the calling thread, as the
// system keeps them per input queue; only that thread's windows take part.
#include <array>
#include <utility>

#include "queue_internal.h"

namespace compat_win {
namespace {

constexpr std::array<uintptr_t, 4> kSystemCursors{32512, 32514, 32644, 32645};  // arrow, wait, size WE, size NS

HCURSOR CursorHandle(uintptr_t id) { return reinterpret_cast<HCURSOR>(id); }

thread_local HWND t_capture = nullptr;
thread_local HCURSOR t_cursor = CursorHandle(kSystemCursors[0]);

}  // namespace

void ForgetCapture(HWND hwnd) {
  if (t_capture == hwnd) t_capture = nullptr;
}

}  // namespace compat_win

using namespace compat_win;

HWND SetCapture(HWND hwnd) {
  if (!IsWindow(hwnd) || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return GetCapture();
  return std::exchange(t_capture, hwnd);
}

BOOL ReleaseCapture() {
  t_capture = nullptr;
  return TRUE;
}

HWND GetCapture() { return IsWindow(t_capture) ? t_capture : nullptr; }

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
  if (instance) return nullptr;
  const auto id = reinterpret_cast<uintptr_t>(name);
  for (uintptr_t known : kSystemCursors)
    if (id == known) return CursorHandle(id);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) { return std::exchange(t_cursor, cursor); }

HCURSOR GetCursor() { return t_cursor; }
