// The one-line "EDIT" control: text (the window text), selection and
// caret, length cap, password character, font and margins, the keys and
// characters of a single-line field, and the notifications to the parent.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "queue_internal.h"
#include "win/paint_hooks.h"

namespace compat_win {
namespace {

struct EditState {
  int anchor = 0;  // the fixed end of the selection
  int caret = 0;   // the moving end
  int limit = 0;   // 0: no cap
  char password = 0;
  void* font = nullptr;
  int leftMargin = 0;
  int rightMargin = 0;
  int firstVisible = 0;
  bool focused = false;
};

// The "EDIT" controls of the process: each one's state by window (its
// text is the window text). mutex guards controls; no message is sent
// under it.
// Thread: any thread; each control's messages on its window's thread.
struct EditControlState {
  std::mutex mutex;
  std::map<HWND, EditState> controls;
};

EditControlState& EditControls() {
  static EditControlState state;
  return state;
}

std::string TextOf(HWND hwnd) {
  Window w;
  return FindWindowRecord(hwnd, w) ? w.text : std::string();
}

// The control's state with the selection held inside the text.
EditState StateOf(HWND hwnd, int length) {
  EditControlState& edits = EditControls();
  std::scoped_lock lock(edits.mutex);
  EditState s = edits.controls[hwnd];
  s.anchor = std::clamp(s.anchor, 0, length);
  s.caret = std::clamp(s.caret, 0, length);
  return s;
}

void Store(HWND hwnd, const EditState& s) {
  EditControlState& edits = EditControls();
  std::scoped_lock lock(edits.mutex);
  edits.controls[hwnd] = s;
}

void Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (parent)
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), code),
                reinterpret_cast<LPARAM>(hwnd));
}

// Replaces the selection with insert (cut to the cap); the caret follows
// the inserted text. Sends EN_CHANGE when the text changed.
void ReplaceSelection(HWND hwnd, std::string insert, bool capped) {
  std::string text = TextOf(hwnd);
  EditState s = StateOf(hwnd, static_cast<int>(text.size()));
  const int from = std::min(s.anchor, s.caret);
  const int to = std::max(s.anchor, s.caret);
  const int kept = static_cast<int>(text.size()) - (to - from);
  if (capped && s.limit > 0) insert.resize(static_cast<size_t>(std::clamp(s.limit - kept, 0, static_cast<int>(insert.size()))));
  if (insert.empty() && from == to) return;
  text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), insert);
  s.anchor = s.caret = from + static_cast<int>(insert.size());
  Store(hwnd, s);
  SetWindowText(hwnd, text.c_str());
  InvalidateRect(hwnd, nullptr, FALSE);
  Notify(hwnd, EN_CHANGE);
}

// Selects from..to (caret at to) without touching the text.
void Select(HWND hwnd, int from, int to) {
  const int length = static_cast<int>(TextOf(hwnd).size());
  EditState s = StateOf(hwnd, length);
  s.anchor = std::clamp(from, 0, length);
  s.caret = std::clamp(to, 0, length);
  Store(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT OnKeyDown(HWND hwnd, WPARAM key) {
  const int length = static_cast<int>(TextOf(hwnd).size());
  const EditState s = StateOf(hwnd, length);
  const int from = std::min(s.anchor, s.caret);
  const int to = std::max(s.anchor, s.caret);
  switch (key) {
    case VK_LEFT: {
      const int at = from != to ? from : std::max(s.caret - 1, 0);
      Select(hwnd, at, at);
      break;
    }
    case VK_RIGHT: {
      const int at = from != to ? to : std::min(s.caret + 1, length);
      Select(hwnd, at, at);
      break;
    }
    case VK_HOME: Select(hwnd, 0, 0); break;
    case VK_END: Select(hwnd, length, length); break;
    case VK_DELETE:
      if (from == to) Select(hwnd, from, std::min(from + 1, length));
      ReplaceSelection(hwnd, {}, false);
      break;
    default: break;
  }
  return 0;
}

LRESULT OnChar(HWND hwnd, WPARAM ch) {
  if (ch == VK_BACK) {
    const int length = static_cast<int>(TextOf(hwnd).size());
    const EditState s = StateOf(hwnd, length);
    if (s.anchor == s.caret) Select(hwnd, std::max(s.caret - 1, 0), s.caret);
    ReplaceSelection(hwnd, {}, false);
  } else if (ch >= 0x20 && ch <= 0xFF) {
    ReplaceSelection(hwnd, std::string(1, static_cast<char>(ch)), true);
  }
  return 0;
}

LRESULT OnFocus(HWND hwnd, bool focused) {
  EditState s = StateOf(hwnd, static_cast<int>(TextOf(hwnd).size()));
  s.focused = focused;
  Store(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
  Notify(hwnd, focused ? EN_SETFOCUS : EN_KILLFOCUS);
  return 0;
}

LRESULT OnEditMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int length = static_cast<int>(TextOf(hwnd).size());
  EditState s = StateOf(hwnd, length);
  switch (msg) {
    case EM_GETSEL: {
      const auto from = static_cast<DWORD>(std::min(s.anchor, s.caret));
      const auto to = static_cast<DWORD>(std::max(s.anchor, s.caret));
      if (wParam) *reinterpret_cast<DWORD*>(wParam) = from;
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = to;
      return static_cast<LRESULT>(MAKELPARAM(static_cast<int>(from), static_cast<int>(to)));
    }
    case EM_SETSEL: {
      const auto start = static_cast<int>(static_cast<intptr_t>(wParam));
      const auto end = static_cast<int>(lParam);
      if (start < 0) {
        Select(hwnd, s.caret, s.caret);
      } else {
        Select(hwnd, start, end < 0 ? length : end);
      }
      return 0;
    }
    case EM_REPLACESEL:
      ReplaceSelection(hwnd, lParam ? reinterpret_cast<const char*>(lParam) : "", true);
      return 0;
    case EM_LIMITTEXT: s.limit = static_cast<int>(wParam); break;
    case EM_SETPASSWORDCHAR: s.password = static_cast<char>(wParam); break;
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(s.password);
    case EM_SETMARGINS:
      if (wParam & EC_LEFTMARGIN) s.leftMargin = LOWORD(static_cast<uintptr_t>(lParam));
      if (wParam & EC_RIGHTMARGIN) s.rightMargin = HIWORD(static_cast<uintptr_t>(lParam));
      break;
    case EM_SCROLLCARET: return 0;  // the painter keeps the caret in view
    case WM_SETFONT: s.font = reinterpret_cast<void*>(wParam); break;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s.font);
    default: return 0;
  }
  Store(hwnd, s);
  InvalidateRect(hwnd, nullptr, FALSE);
  return 0;
}

}  // namespace

bool GetEditView(HWND hwnd, EditView& view) {
  Window w;
  if (!FindWindowRecord(hwnd, w)) return false;
  const EditState s = StateOf(hwnd, static_cast<int>(w.text.size()));
  view.text = s.password ? std::string(w.text.size(), s.password) : w.text;
  view.selStart = std::min(s.anchor, s.caret);
  view.selEnd = std::max(s.anchor, s.caret);
  view.focused = s.focused;
  view.font = s.font;
  view.leftMargin = s.leftMargin;
  view.rightMargin = s.rightMargin;
  view.firstVisible = std::min(s.firstVisible, static_cast<int>(w.text.size()));
  return true;
}

void SetEditFirstVisible(HWND hwnd, int first) {
  EditControlState& edits = EditControls();
  std::scoped_lock lock(edits.mutex);
  auto it = edits.controls.find(hwnd);
  if (it != edits.controls.end()) it->second.firstVisible = first;
}

LRESULT EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE: Store(hwnd, EditState{}); return 0;
    case WM_NCDESTROY: {
      EditControlState& edits = EditControls();
      std::scoped_lock lock(edits.mutex);
      edits.controls.erase(hwnd);
      return 0;
    }
    case WM_CHAR: return OnChar(hwnd, wParam);
    case WM_KEYDOWN: return OnKeyDown(hwnd, wParam);
    case WM_SETFOCUS: return OnFocus(hwnd, true);
    case WM_KILLFOCUS: return OnFocus(hwnd, false);
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      return 0;
    case WM_PAINT:
      if (ControlPainter painter = GetControlPainter(ControlKind::Edit)) {
        painter(hwnd);
        return 0;
      }
      return DefWindowProc(hwnd, msg, wParam, lParam);
    default:
      if (msg >= EM_GETSEL && msg <= EM_SETMARGINS) return OnEditMessage(hwnd, msg, wParam, lParam);
      if (msg == WM_SETFONT || msg == WM_GETFONT) return OnEditMessage(hwnd, msg, wParam, lParam);
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

}  // namespace compat_win
