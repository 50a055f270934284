// The program's own keyboard: synthesised keys, the key state, the system
// keys among the program's windows, leave tracking and modal dialogs.
// Nothing here reaches the host: keys become messages in this process's
// queues.
#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "async_keys.h"
#include "queue_internal.h"
#include "stx/cp1253.h"
#include "stx/string.h"

namespace compat_win {
namespace {

// The program's keyboard state: per virtual key, 0x80 while it is down and
// 0x01 toggled by each press. mutex guards keys. What belongs to one
// thread's input (leave tracking, modal loops) is kept per thread below.
// Thread: any thread.
struct KeyboardState {
  std::mutex mutex;
  std::array<uint8_t, 256> keys{};
};

KeyboardState& Keyboard() {
  static constinit KeyboardState state;
  return state;
}

// Returns whether Alt is held after the event.
bool RecordKey(BYTE vk, bool up) {
  KeyboardState& keyboard = Keyboard();
  std::scoped_lock lock(keyboard.mutex);
  uint8_t& state = keyboard.keys[vk];
  if (up) {
    state &= static_cast<uint8_t>(~0x80);
  } else {
    if (!(state & 0x80)) state ^= 0x01;
    state |= 0x80;
  }
  return (keyboard.keys[VK_MENU] & 0x80) != 0;
}

bool IsDown(WPARAM vk) {
  KeyboardState& keyboard = Keyboard();
  std::scoped_lock lock(keyboard.mutex);
  return (keyboard.keys[vk & 0xFF] & 0x80) != 0;
}

// A key's message carries whether Shift was down when it was made, so
// that a queued Shift+Alt+Tab still goes backwards after Shift is up.
constexpr LPARAM kShiftHeldBit = static_cast<LPARAM>(1) << 25;
// Likewise Caps Lock's toggle, for the character the key makes.
constexpr LPARAM kCapsOnBit = static_cast<LPARAM>(1) << 26;
// A host key whose character comes as text of its own (HostText): the
// key message makes no character, or it would arrive twice.
constexpr LPARAM kTextApartBit = static_cast<LPARAM>(1) << 27;
// Control was down when the key was made.
constexpr LPARAM kControlHeldBit = static_cast<LPARAM>(1) << 28;

// The character of a key press, 0 for none. With Control a letter makes
// its control character (Control+A 0x01 ... Control+Z 0x1A), which the
// edit controls take as their commands, and any other key none: a key
// held with Control never types what it shows.
char CharacterOf(WPARAM vk, LPARAM lParam) {
  if (lParam & kControlHeldBit) return vk >= 'A' && vk <= 'Z' ? static_cast<char>(vk - 'A' + 1) : 0;
  if (vk >= 'A' && vk <= 'Z') {
    const bool upper = ((lParam & kShiftHeldBit) != 0) != ((lParam & kCapsOnBit) != 0);
    return static_cast<char>(upper ? vk : vk - 'A' + 'a');
  }
  if (vk >= '0' && vk <= '9') return (lParam & kShiftHeldBit) ? 0 : static_cast<char>(vk);
  switch (vk) {
    case VK_DECIMAL: return '.';
    case VK_SPACE: return ' ';
    case VK_BACK: return '\b';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    default: return 0;
  }
}

// The window that asked for WM_MOUSELEAVE, per thread like the capture.
thread_local HWND t_leaveTracked = nullptr;

struct ModalState {
  HWND dialog;
  INT_PTR result = -1;
  bool ended = false;
};
thread_local std::vector<ModalState*> t_modals;

bool IsSelfOrChild(HWND dialog, HWND hwnd) {
  for (HWND w = hwnd; w; w = GetParent(w))
    if (w == dialog) return true;
  return false;
}

bool IsButton(HWND hwnd) {
  Window w;
  return FindWindowRecord(hwnd, w) && w.className == "BUTTON";
}

// Tab (Shift+Tab backwards) moves the focus to the next enabled, visible
// child of the dialog with WS_TABSTOP, in creation order, wrapping.
void MoveDialogFocus(HWND dialog, HWND from, bool back) {
  Window d;
  if (!FindWindowRecord(dialog, d)) return;
  std::vector<HWND> stops;
  for (HWND child : d.children) {
    const LONG_PTR style = GetWindowLongPtr(child, GWL_STYLE);
    if ((style & WS_TABSTOP) && (style & WS_VISIBLE) && IsWindowEnabled(child)) stops.push_back(child);
  }
  if (stops.empty()) return;
  HWND at = from;
  while (at && GetParent(at) != dialog) at = GetParent(at);
  const auto it = std::find(stops.begin(), stops.end(), at);
  const size_t n = stops.size();
  size_t next = 0;
  if (it != stops.end()) next = (static_cast<size_t>(it - stops.begin()) + (back ? n - 1 : 1)) % n;
  SetFocus(stops[next]);
}

// The dialog keys of a modal loop for the dialog or its children: Escape,
// Return (on a button: that button's click), Tab, and its WM_CLOSE.
bool TranslateDialogMessage(HWND dialog, const MSG& msg) {
  if (!IsSelfOrChild(dialog, msg.hwnd)) return false;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_TAB) {
    MoveDialogFocus(dialog, msg.hwnd, (msg.lParam & kShiftHeldBit) != 0);
    return true;
  }
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && msg.hwnd != dialog && IsButton(msg.hwnd)) {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetWindowLongPtr(msg.hwnd, GWLP_ID)), BN_CLICKED),
                reinterpret_cast<LPARAM>(msg.hwnd));
    return true;
  }
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_ESCAPE || msg.wParam == VK_RETURN)) {
    SendMessage(dialog, WM_COMMAND, msg.wParam == VK_ESCAPE ? IDCANCEL : IDOK, 0);
    return true;
  }
  if (msg.message == WM_CLOSE && msg.hwnd == dialog) {
    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
    return true;
  }
  return false;
}

}  // namespace

void SystemKey(HWND hwnd, WPARAM vk, LPARAM lParam) {
  if (vk == VK_F4) {
    if (HWND top = GetAncestor(hwnd, GA_ROOT)) PostMessage(top, WM_CLOSE, 0, 0);
    return;
  }
  if (vk != VK_TAB) return;
  const std::vector<HWND> tops = VisibleTopLevelWindows();
  if (tops.empty()) return;
  const auto it = std::find(tops.begin(), tops.end(), GetForegroundWindow());
  size_t at = it == tops.end() ? 0 : static_cast<size_t>(it - tops.begin());
  const size_t n = tops.size();
  at = (lParam & kShiftHeldBit) ? (at + n - 1) % n : (at + 1) % n;
  SetForegroundWindow(tops[at]);
}

void NotifyPointerOver(HWND hwnd) {
  HWND tracked = t_leaveTracked;
  if (!tracked || IsSelfOrChild(tracked, hwnd)) return;
  t_leaveTracked = nullptr;
  if (IsWindow(tracked)) PostMessage(tracked, WM_MOUSELEAVE, 0, 0);
}

}  // namespace compat_win

using namespace compat_win;

namespace compat_win {
namespace {

// Records a press or release and posts its message to target: repeat
// count 1, the scan code; a release has its previous-state and
// transition bits set, a press of a key already down (auto-repeat) its
// previous-state bit; a key with Alt held has its context bit set and
// arrives as a system key.
void PostKey(HWND target, BYTE vk, BYTE scan, bool up, LPARAM extra) {
  const bool repeat = !up && IsDown(vk);
  const bool alt = RecordKey(vk, up);
  NoteAsyncKey(vk, up);
  if (!target) return;
  LPARAM lParam = 1 | (static_cast<LPARAM>(scan) << 16) | extra;
  if (alt) lParam |= static_cast<LPARAM>(0x20000000);
  if (IsDown(VK_SHIFT)) lParam |= kShiftHeldBit;
  if (IsDown(VK_CONTROL)) lParam |= kControlHeldBit;
  if (GetKeyState(static_cast<int>(VK_CAPITAL)) & 1) lParam |= kCapsOnBit;
  if (up) lParam |= static_cast<LPARAM>(0xC0000000u);
  if (repeat) lParam |= static_cast<LPARAM>(0x40000000);
  UINT message = up ? WM_KEYUP : WM_KEYDOWN;
  if (alt || (up && vk == VK_MENU)) message = up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
  PostMessage(target, message, vk, lParam);
}

}  // namespace

void HostKey(HWND target, WPARAM vk, bool up, bool textApart) {
  PostKey(target, static_cast<BYTE>(vk), 0, up, textApart ? kTextApartBit : 0);
}

void HostText(HWND target, std::string_view utf8) {
  if (!target) return;
  for (wchar_t code : stx::Utf8ToWide(utf8)) {
    const int byte = stx::UnicodeToCp1253(static_cast<char32_t>(code));
    PostMessage(target, WM_CHAR, static_cast<WPARAM>(byte < 0 ? '?' : byte), 1);
  }
}

}  // namespace compat_win

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR) {
  HWND target = GetFocus();
  if (!target) target = GetForegroundWindow();
  PostKey(target, vk, scan, (flags & KEYEVENTF_KEYUP) != 0, 0);
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN || (msg->lParam & kTextApartBit)) return FALSE;
  const char c = CharacterOf(msg->wParam, msg->lParam);
  if (!c) return FALSE;
  PostFirst(msg->hwnd, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), msg->lParam);
  return TRUE;
}

SHORT GetKeyState(int vk) {
  KeyboardState& keyboard = Keyboard();
  std::scoped_lock lock(keyboard.mutex);
  const uint8_t state = keyboard.keys[static_cast<size_t>(vk) & 0xFF];
  return static_cast<SHORT>(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  if (tme->dwFlags & TME_CANCEL) {
    if (t_leaveTracked == tme->hwndTrack) t_leaveTracked = nullptr;
    return TRUE;
  }
  if (!(tme->dwFlags & TME_LEAVE) || !IsWindow(tme->hwndTrack)) return FALSE;
  t_leaveTracked = tme->hwndTrack;
  return TRUE;
}

INT_PTR RunModalDialog(HWND dialog, HWND owner) {
  if (!IsWindow(dialog)) return -1;
  ModalState state{dialog};
  t_modals.push_back(&state);
  HWND focusBefore = GetFocus();
  // The dialog takes the mouse, whoever held it: a button whose click
  // opened the dialog would otherwise keep every click until it closes.
  if (HWND holder = GetCapture()) {
    SendMessage(holder, WM_CANCELMODE, 0, 0);
    ReleaseCapture();
  }
  const bool ownerWasEnabled = owner && IsWindowEnabled(owner);
  if (ownerWasEnabled) EnableWindow(owner, FALSE);
  ShowWindow(dialog, SW_SHOW);
  SetForegroundWindow(dialog);
  SetFocus(dialog);
  MSG msg{};
  bool quit = false;
  while (!state.ended && IsWindow(dialog)) {
    if (!GetMessage(&msg, nullptr, 0, 0)) {
      quit = true;
      break;
    }
    if (TranslateDialogMessage(dialog, msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  t_modals.pop_back();
  if (ownerWasEnabled) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (owner && IsWindow(owner) && !GetParent(owner)) SetForegroundWindow(owner);
  // The focus goes back where it was before the dialog took it.
  if (IsWindow(focusBefore) && GetFocus() != focusBefore) SetFocus(focusBefore);
  if (quit) {
    PostQuitMessage(static_cast<int>(msg.wParam));
    return -1;
  }
  return state.result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  for (ModalState* state : t_modals)
    if (state->dialog == dialog) {
      state->result = result;
      state->ended = true;
      return TRUE;
    }
  return FALSE;
}
