// The "BUTTON", "STATIC" and "LISTBOX" controls and the frame of the
// dialogs the window code makes: their state by window, their input and
// notifications, and what their painters are shown.
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "queue_internal.h"
#include "win/paint_hooks.h"

namespace compat_win {
namespace {

struct ListItem {
  std::string text;
  LPARAM data = 0;
};

struct ControlData {
  void* font = nullptr;
  bool focused = false;
  bool pressed = false;
  std::vector<ListItem> items;
  int selected = -1;
  int top = 0;
  int itemHeight = 16;
};

// The controls of the process by window. mutex guards controls; no
// message is sent and no painter runs under it.
// Thread: any thread; each control's messages on its window's thread.
struct ControlState {
  std::mutex mutex;
  std::map<HWND, ControlData> controls;
};

// One painter per kind of control, each swapped whole: set from any
// thread, read on the painting thread. Constant-initialised and never
// destroyed, so a painter may be set or cleared before main or at exit.
// Thread: any thread.
std::array<std::atomic<ControlPainter>, kControlKindCount>& Painters() {
  static constinit std::array<std::atomic<ControlPainter>, kControlKindCount> painters{};
  return painters;
}

ControlState& Controls() {
  static ControlState state;
  return state;
}

ControlData DataOf(HWND hwnd) {
  ControlState& controls = Controls();
  std::scoped_lock lock(controls.mutex);
  const auto it = controls.controls.find(hwnd);
  return it == controls.controls.end() ? ControlData{} : it->second;
}

void Store(HWND hwnd, ControlData data) {
  ControlState& controls = Controls();
  std::scoped_lock lock(controls.mutex);
  controls.controls[hwnd] = std::move(data);
}

void Forget(HWND hwnd) {
  ControlState& controls = Controls();
  std::scoped_lock lock(controls.mutex);
  controls.controls.erase(hwnd);
}

void NotifyParent(HWND hwnd, WORD code) {
  if (HWND parent = GetParent(hwnd))
    SendMessage(parent, WM_COMMAND, MAKEWPARAM(static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID)), code),
                reinterpret_cast<LPARAM>(hwnd));
}

bool Inside(HWND hwnd, LPARAM lParam) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  return PtInRect(&rc, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE;
}

LRESULT Paint(HWND hwnd, ControlKind kind, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (ControlPainter painter = GetControlPainter(kind)) {
    painter(hwnd);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Messages every control answers alike; true when msg was one of them.
bool CommonMessage(HWND hwnd, UINT msg, WPARAM wParam, LRESULT& result) {
  result = 0;
  switch (msg) {
    case WM_CREATE: Store(hwnd, ControlData{}); return true;
    case WM_NCDESTROY: Forget(hwnd); return true;
    case WM_SETFONT: {
      ControlData data = DataOf(hwnd);
      data.font = reinterpret_cast<void*>(wParam);
      Store(hwnd, data);
      return true;
    }
    case WM_GETFONT: result = reinterpret_cast<LRESULT>(DataOf(hwnd).font); return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      ControlData data = DataOf(hwnd);
      data.focused = msg == WM_SETFOCUS;
      if (!data.focused) data.pressed = false;
      Store(hwnd, data);
      InvalidateRect(hwnd, nullptr, FALSE);
      return true;
    }
    case WM_ENABLE: InvalidateRect(hwnd, nullptr, FALSE); return true;
    default: return false;
  }
}

void SetPressed(HWND hwnd, bool pressed) {
  ControlData data = DataOf(hwnd);
  if (data.pressed == pressed) return;
  data.pressed = pressed;
  Store(hwnd, data);
  InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT OnButtonInput(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      SetCapture(hwnd);
      SetPressed(hwnd, true);
      return 0;
    case WM_MOUSEMOVE:
      if (GetCapture() == hwnd) SetPressed(hwnd, Inside(hwnd, lParam));
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() != hwnd) return 0;
      ReleaseCapture();
      SetPressed(hwnd, false);
      if (Inside(hwnd, lParam)) NotifyParent(hwnd, BN_CLICKED);
      return 0;
    }
    case WM_KEYDOWN:
      if (wParam == VK_SPACE) SetPressed(hwnd, true);
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SPACE && DataOf(hwnd).pressed) {
        SetPressed(hwnd, false);
        NotifyParent(hwnd, BN_CLICKED);
      }
      return 0;
    default: return 0;
  }
}

bool IsButtonInput(UINT msg) {
  return msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_MOUSEMOVE || msg == WM_LBUTTONUP ||
         msg == WM_KEYDOWN || msg == WM_KEYUP;
}

// Case-blind order and matching of list texts.
int CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool Matches(const std::string& item, const std::string& text, bool exact) {
  if (exact) return CompareNoCase(item, text) == 0;
  return item.size() >= text.size() && CompareNoCase(item.substr(0, text.size()), text) == 0;
}

int Rows(HWND hwnd, const ControlData& data) {
  RECT rc{};
  GetClientRect(hwnd, &rc);
  return std::max(1, static_cast<int>(rc.bottom) / std::max(1, data.itemHeight));
}

// Keeps the top row inside the list and, with keep, the selection shown.
void ClampTop(HWND hwnd, ControlData& data, bool keepSelection) {
  const int rows = Rows(hwnd, data);
  const int count = static_cast<int>(data.items.size());
  if (keepSelection && data.selected >= 0) {
    if (data.selected < data.top) data.top = data.selected;
    if (data.selected >= data.top + rows) data.top = data.selected - rows + 1;
  }
  data.top = std::clamp(data.top, 0, std::max(0, count - rows));
}

int Find(const ControlData& data, WPARAM start, const std::string& text, bool exact) {
  const int count = static_cast<int>(data.items.size());
  const int from = static_cast<int>(static_cast<intptr_t>(start));
  for (int i = 1; i <= count; ++i) {
    const int at = ((from < 0 ? -1 : from) + i) % count;
    if (Matches(data.items[static_cast<size_t>(at)].text, text, exact)) return at;
  }
  return static_cast<int>(LB_ERR);
}

LRESULT Insert(HWND hwnd, ControlData& data, int at, const char* text) {
  ListItem item{text ? text : "", 0};
  const int count = static_cast<int>(data.items.size());
  if (GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_SORT) {
    at = 0;
    while (at < count && CompareNoCase(data.items[static_cast<size_t>(at)].text, item.text) <= 0) ++at;
  } else if (at < 0 || at > count) {
    at = count;
  }
  data.items.insert(data.items.begin() + at, std::move(item));
  if (data.selected >= at) ++data.selected;
  return at;
}

// A list message that changes or reads the rows; the caller stores data.
LRESULT OnListMessage(HWND hwnd, ControlData& data, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int count = static_cast<int>(data.items.size());
  const int index = static_cast<int>(static_cast<intptr_t>(wParam));
  const bool valid = index >= 0 && index < count;
  const char* text = reinterpret_cast<const char*>(lParam);
  switch (msg) {
    case LB_ADDSTRING: return Insert(hwnd, data, count, text);
    case LB_INSERTSTRING: return Insert(hwnd, data, index, text);
    case LB_DELETESTRING:
      if (!valid) return LB_ERR;
      data.items.erase(data.items.begin() + index);
      if (data.selected == index) data.selected = -1;
      if (data.selected > index) --data.selected;
      return count - 1;
    case LB_RESETCONTENT: data = ControlData{data.font, data.focused, false, {}, -1, 0, data.itemHeight}; return 0;
    case LB_SETCURSEL:
      data.selected = valid ? index : -1;
      ClampTop(hwnd, data, true);
      return valid ? index : LB_ERR;
    case LB_GETCURSEL: return data.selected;
    case LB_GETTEXTLEN: return valid ? static_cast<LRESULT>(data.items[static_cast<size_t>(index)].text.size()) : LB_ERR;
    case LB_GETTEXT: {
      if (!valid || !lParam) return LB_ERR;
      const std::string& item = data.items[static_cast<size_t>(index)].text;
      std::memcpy(reinterpret_cast<char*>(lParam), item.c_str(), item.size() + 1);
      return static_cast<LRESULT>(item.size());
    }
    case LB_GETCOUNT: return count;
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT: return text && count ? Find(data, wParam, text, msg == LB_FINDSTRINGEXACT) : LB_ERR;
    case LB_SELECTSTRING: {
      const int found = text && count ? Find(data, wParam, text, false) : static_cast<int>(LB_ERR);
      if (found >= 0) data.selected = found;
      ClampTop(hwnd, data, true);
      return found;
    }
    case LB_GETTOPINDEX: return data.top;
    case LB_SETTOPINDEX:
      if (!valid) return LB_ERR;
      data.top = index;
      ClampTop(hwnd, data, false);
      return 0;
    case LB_GETITEMDATA: return valid ? data.items[static_cast<size_t>(index)].data : LB_ERR;
    case LB_SETITEMDATA:
      if (!valid) return LB_ERR;
      data.items[static_cast<size_t>(index)].data = lParam;
      return 0;
    case LB_GETITEMHEIGHT: return data.itemHeight;
    case LB_SETITEMHEIGHT:
      data.itemHeight = std::clamp(static_cast<int>(LOWORD(static_cast<uintptr_t>(lParam))), 1, 255);
      ClampTop(hwnd, data, true);
      return 0;
    default: return 0;
  }
}

// The user moved the selection to row (held inside the list).
void UserSelect(HWND hwnd, int row, WORD code) {
  ControlData data = DataOf(hwnd);
  const int count = static_cast<int>(data.items.size());
  if (count == 0) return;
  row = std::clamp(row, 0, count - 1);
  const bool changed = row != data.selected;
  data.selected = row;
  ClampTop(hwnd, data, true);
  Store(hwnd, data);
  InvalidateRect(hwnd, nullptr, FALSE);
  const bool notify = (GetWindowLongPtr(hwnd, GWL_STYLE) & LBS_NOTIFY) != 0;
  if (notify && changed) NotifyParent(hwnd, LBN_SELCHANGE);
  if (notify && code == LBN_DBLCLK) NotifyParent(hwnd, LBN_DBLCLK);
}

LRESULT OnListKey(HWND hwnd, WPARAM key) {
  const ControlData data = DataOf(hwnd);
  const int rows = Rows(hwnd, data);
  const int count = static_cast<int>(data.items.size());
  const int at = data.selected;
  switch (key) {
    case VK_UP: UserSelect(hwnd, at < 0 ? 0 : at - 1, LBN_SELCHANGE); break;
    case VK_DOWN: UserSelect(hwnd, at + 1, LBN_SELCHANGE); break;
    case VK_HOME: UserSelect(hwnd, 0, LBN_SELCHANGE); break;
    case VK_END: UserSelect(hwnd, count - 1, LBN_SELCHANGE); break;
    case VK_PRIOR: UserSelect(hwnd, std::max(at, 0) - (rows - 1), LBN_SELCHANGE); break;
    case VK_NEXT: UserSelect(hwnd, std::max(at, 0) + (rows - 1), LBN_SELCHANGE); break;
    default: break;
  }
  return 0;
}

LRESULT OnListMouse(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  ControlData data = DataOf(hwnd);
  if (msg == WM_MOUSEWHEEL) {
    const int notches = static_cast<int16_t>(HIWORD(wParam)) / WHEEL_DELTA;
    data.top -= 3 * notches;
    ClampTop(hwnd, data, false);
    Store(hwnd, data);
    InvalidateRect(hwnd, nullptr, FALSE);
    return 0;
  }
  if (GetFocus() != hwnd) SetFocus(hwnd);
  const int row = data.top + GET_Y_LPARAM(lParam) / std::max(1, data.itemHeight);
  if (GET_Y_LPARAM(lParam) < 0 || row >= static_cast<int>(data.items.size())) return 0;
  UserSelect(hwnd, row, msg == WM_LBUTTONDBLCLK ? LBN_DBLCLK : LBN_SELCHANGE);
  return 0;
}

ControlKind KindOf(const std::string& className, bool& known) {
  known = true;
  if (className == "BUTTON") return ControlKind::Button;
  if (className == "STATIC") return ControlKind::Static;
  if (className == "LISTBOX") return ControlKind::ListBox;
  known = IsDialogClass(className);
  return ControlKind::Dialog;
}

}  // namespace

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (CommonMessage(hwnd, msg, wParam, result)) return result;
  if (msg == WM_PAINT) return Paint(hwnd, ControlKind::Button, msg, wParam, lParam);
  if (msg == BM_CLICK) {
    NotifyParent(hwnd, BN_CLICKED);
    return 0;
  }
  if (msg == BM_GETSTATE) {
    const ControlData data = DataOf(hwnd);
    return (data.pressed ? BST_PUSHED : 0) | (data.focused ? BST_FOCUS : 0);
  }
  if (msg == BM_SETSTATE) {
    SetPressed(hwnd, wParam != 0);
    return 0;
  }
  if (IsButtonInput(msg)) return IsWindowEnabled(hwnd) ? OnButtonInput(hwnd, msg, wParam, lParam) : 0;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (CommonMessage(hwnd, msg, wParam, result)) return result;
  if (msg == WM_PAINT) return Paint(hwnd, ControlKind::Static, msg, wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT ListBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (CommonMessage(hwnd, msg, wParam, result)) return result;
  if (msg == WM_PAINT) return Paint(hwnd, ControlKind::ListBox, msg, wParam, lParam);
  if (msg >= LB_ADDSTRING && msg <= LB_FINDSTRINGEXACT) {
    ControlData data = DataOf(hwnd);
    result = OnListMessage(hwnd, data, msg, wParam, lParam);
    Store(hwnd, data);
    InvalidateRect(hwnd, nullptr, FALSE);
    return result;
  }
  if (!IsWindowEnabled(hwnd)) return DefWindowProc(hwnd, msg, wParam, lParam);
  if (msg == WM_KEYDOWN) return OnListKey(hwnd, wParam);
  if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_MOUSEWHEEL)
    return OnListMouse(hwnd, msg, wParam, lParam);
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT PaintDialogFrame(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return Paint(hwnd, ControlKind::Dialog, msg, wParam, lParam);
}

void SetControlPainter(ControlKind kind, ControlPainter painter) {
  Painters()[static_cast<size_t>(kind)] = painter;
}

ControlPainter GetControlPainter(ControlKind kind) { return Painters()[static_cast<size_t>(kind)]; }

bool GetControlView(HWND hwnd, ControlView& view) {
  Window w;
  bool known = false;
  if (!FindWindowRecord(hwnd, w)) return false;
  view.kind = KindOf(w.className, known);
  if (!known) return false;
  const ControlData data = DataOf(hwnd);
  view.text = w.text;
  view.style = w.style;
  view.font = data.font;
  view.enabled = !w.disabled;
  view.focused = data.focused;
  view.pressed = data.pressed;
  view.items.clear();
  for (const ListItem& item : data.items) view.items.push_back(item.text);
  view.selected = data.selected;
  view.top = data.top;
  view.itemHeight = data.itemHeight;
  return true;
}

}  // namespace compat_win

HWND GetDlgItem(HWND dialog, int id) {
  compat_win::Window w;
  if (!compat_win::FindWindowRecord(dialog, w)) return nullptr;
  for (HWND child : w.children)
    if (GetWindowLongPtr(child, GWLP_ID) == id) return child;
  return nullptr;
}
