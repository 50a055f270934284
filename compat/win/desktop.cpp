// The screen, the pointer position, activation and focus, hot keys and
// message boxes.
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "queue_internal.h"

namespace compat_win {
namespace {

std::mutex g_mutex;
int g_screenWidth = 1024;
int g_screenHeight = 768;
POINT g_cursor{0, 0};
HWND g_foreground = nullptr;
HWND g_focus = nullptr;
std::set<std::pair<HWND, int>> g_hotKeys;
MessageBoxFn g_messageBox = nullptr;

int StandardErrorBox(HWND, const char* text, const char* caption, UINT) {
  const std::string line = text ? text : "";
  if (caption && *caption) std::fprintf(stderr, "%s: ", caption);
  std::fputs(line.c_str(), stderr);
  if (line.empty() || line.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  return IDOK;
}

}  // namespace

void SetScreenSize(int width, int height) {
  std::scoped_lock lock(g_mutex);
  g_screenWidth = width;
  g_screenHeight = height;
}

MessageBoxFn SetMessageBoxHook(MessageBoxFn show) {
  std::scoped_lock lock(g_mutex);
  return std::exchange(g_messageBox, show);
}

}  // namespace compat_win

using namespace compat_win;

int GetSystemMetrics(int index) {
  std::scoped_lock lock(g_mutex);
  switch (index) {
    case SM_CXSCREEN:
      return g_screenWidth;
    case SM_CYSCREEN:
      return g_screenHeight;
    default:
      return 0;
  }
}

BOOL SystemParametersInfo(UINT action, UINT, void* value, UINT) {
  if (action != SPI_GETWORKAREA || !value) return FALSE;
  std::scoped_lock lock(g_mutex);
  *static_cast<RECT*>(value) = RECT{0, 0, g_screenWidth, g_screenHeight};
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::scoped_lock lock(g_mutex);
  g_cursor = POINT{x, y};
  return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  std::scoped_lock lock(g_mutex);
  *pt = g_cursor;
  return TRUE;
}

HWND GetForegroundWindow() {
  std::scoped_lock lock(g_mutex);
  return IsWindow(g_foreground) ? g_foreground : nullptr;
}

BOOL SetForegroundWindow(HWND hwnd) {
  if (!IsWindow(hwnd) || GetParent(hwnd)) return FALSE;
  HWND old = nullptr;
  {
    std::scoped_lock lock(g_mutex);
    old = std::exchange(g_foreground, hwnd);
  }
  if (old == hwnd) return TRUE;
  if (IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  return TRUE;
}

HWND GetFocus() {
  std::scoped_lock lock(g_mutex);
  return IsWindow(g_focus) ? g_focus : nullptr;
}

HWND SetFocus(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) return nullptr;
  HWND old = nullptr;
  {
    std::scoped_lock lock(g_mutex);
    old = std::exchange(g_focus, hwnd);
  }
  if (old == hwnd) return old;
  if (IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return IsWindow(old) ? old : nullptr;
}

BOOL AttachThreadInput(DWORD, DWORD, BOOL) { return TRUE; }

BOOL RegisterHotKey(HWND hwnd, int id, UINT, UINT) {
  if (!IsWindow(hwnd)) return FALSE;
  std::scoped_lock lock(g_mutex);
  return g_hotKeys.emplace(hwnd, id).second ? TRUE : FALSE;
}

BOOL UnregisterHotKey(HWND hwnd, int id) {
  std::scoped_lock lock(g_mutex);
  return g_hotKeys.erase({hwnd, id}) ? TRUE : FALSE;
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
  MessageBoxFn show = nullptr;
  {
    std::scoped_lock lock(g_mutex);
    show = g_messageBox;
  }
  return (show ? show : &StandardErrorBox)(owner, text, caption, type);
}
