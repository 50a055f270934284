/*
 * Keeps the process's window classes and windows in tables under one mutex, and builds creation,
 * destruction, hit testing, text and style access on them. Short reads go through a read lock or
 * copy a record out, and changes take the exclusive lock. Messages go out only after that lock is
 * released, because a window procedure may call back into these functions and the mutex is not
 * recursive. A change to an update rectangle must be followed by NotePendingLocked, since painting
 * picks its windows from the pending list and not from the whole table.
 */
#include <algorithm>
#include <atomic>
#include <map>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "queue_internal.h"
#include "win/dialog.h"
#include "win/paint_hooks.h"

namespace compat_win {
namespace {

// style defaults to 0 so that the built-in classes can be listed with a procedure alone.
struct ClassInfo {
  // Copied into each window at creation, so replacing one window's procedure later leaves the
  // class and its other windows as they were.
  WNDPROC proc;
  UINT style = 0;
};

// The window manager's tables: the registered window classes (the
// system's control classes are there from the start) and every window of
// the process by handle. mutex guards classes and windows, shared for
// lookups and exclusive for changes; no window procedure runs under it.
// Handles and class atoms come from their own counters. Handles are never
// reused, so a stale handle can never reach a new window.
// Thread: any thread.
struct WindowManagerState {
  std::shared_mutex mutex;
  std::map<std::string, ClassInfo> classes{{"SCROLLBAR", ClassInfo{&ScrollBarProc}}, {"EDIT", ClassInfo{&EditProc}},
                                                {PROGRESS_CLASS, ClassInfo{&ProgressProc}}, {"BUTTON", ClassInfo{&ButtonProc}},
                                                {"STATIC", ClassInfo{&StaticProc}}, {"LISTBOX", ClassInfo{&ListBoxProc}},
                                                {kDialogClass, ClassInfo{&DialogProc}}};
  // Sorted by handle, and handles grow, so a forward walk meets older windows first.
  // WindowFromPoint and VisibleTopLevelWindows take their stacking order from this.
  std::map<HWND, Window> windows;
  // The windows whose update rectangle is not empty, in creation order
  // (handles grow): what the loops look through for a window to paint, so
  // that a loop with nothing invalid pays nothing for the look.
  std::vector<HWND> pendingPaint;
  std::atomic<uintptr_t> nextHandle{0x10000};
  std::atomic<ATOM> nextAtom{0xC000};
};

// The state is built at the first call, which C++ makes thread-safe, so callers need no set-up and
// do not depend on the order of static initialisation between source files.
WindowManagerState& WindowManager() {
  static WindowManagerState state;
  return state;
}

// fetch_add hands back the value before the step: the first window gets 0x10000, the next 0x10004.
// No lock is needed, and a creation that fails later simply leaves a gap.
HWND NewHandle() { return reinterpret_cast<HWND>(WindowManager().nextHandle.fetch_add(4)); }

// Keeps w in the pending list exactly while its update rectangle is not
// empty; the capacity stays, so an invalidation allocates only when more
// windows are invalid at once than ever before. Caller holds the exclusive
// lock.
void NotePendingLocked(WindowManagerState& wm, const Window& w) {
  auto& pending = wm.pendingPaint;
  // The list is sorted by handle. Inserting at the lower bound keeps it so, which NeedsPaint
  // relies on for its binary search.
  const auto at = std::lower_bound(pending.begin(), pending.end(), w.handle);
  const bool listed = at != pending.end() && *at == w.handle;
  const bool invalid = !IsRectEmpty(&w.update);
  if (invalid && !listed) pending.insert(at, w.handle);
  if (!invalid && listed) pending.erase(at);
}

// The window and its ancestors carry WS_VISIBLE. Caller holds the lock.
bool VisibleLocked(const WindowManagerState& wm, HWND hwnd) {
  // Climbs from the window to its top-level ancestor. One hidden link hides everything below it,
  // and a handle without a record counts as hidden too.
  for (;;) {
    auto it = wm.windows.find(hwnd);
    if (it == wm.windows.end() || !(it->second.style & WS_VISIBLE)) return false;
    if (!it->second.parent) return true;
    hwnd = it->second.parent;
  }
}

}  // namespace

// The one way for other source files to change a record. edit runs under the exclusive lock, so it
// must not send messages or call anything that locks the table again; callers carry results out in
// captured variables. For an unknown handle edit does not run and the result is false.
bool EditWindowRecord(HWND hwnd, const std::function<void(Window&)>& edit) {
  WindowManagerState& wm = WindowManager();
  std::unique_lock lock(wm.mutex);
  auto it = wm.windows.find(hwnd);
  if (it == wm.windows.end()) return false;
  edit(it->second);
  // edit may have filled or emptied the update rectangle, so the pending list is brought into line
  // before the lock goes.
  NotePendingLocked(wm, it->second);
  return true;
}

// Returns the oldest window of the thread that is invalid and visible, or null. A filter admits
// that one window and not its children. Hidden windows are passed over but stay listed, so they
// become eligible once shown.
HWND FindWindowToPaint(DWORD threadId, HWND filter) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  for (HWND hwnd : wm.pendingPaint) {
    if (filter && hwnd != filter) continue;
    auto it = wm.windows.find(hwnd);
    if (it == wm.windows.end() || it->second.threadId != threadId || IsRectEmpty(&it->second.update)) continue;
    if (VisibleLocked(wm, hwnd)) return hwnd;
  }
  return nullptr;
}

// Unlike FindWindowToPaint this does not look at the owning thread.
bool NeedsPaint(HWND hwnd) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  return std::binary_search(wm.pendingPaint.begin(), wm.pendingPaint.end(), hwnd) && VisibleLocked(wm, hwnd);
}

// Climbs from each pending window towards root instead of walking down the tree, so the cost
// follows the number of invalid windows. Visibility is not checked: true means that something is
// invalid, not that it will paint.
bool PaintPendingUnder(HWND root, bool descendants) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  for (HWND hwnd : wm.pendingPaint) {
    if (hwnd == root) return true;
    if (!descendants) continue;
    for (auto it = wm.windows.find(hwnd); it != wm.windows.end() && it->second.parent;
         it = wm.windows.find(it->second.parent))
      if (it->second.parent == root) return true;
  }
  return false;
}

// Hands out a copy, so the caller can send messages to the children with no lock held. out stays
// as it was when the handle is unknown.
bool ChildrenOf(HWND hwnd, std::vector<HWND>& out) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  auto it = wm.windows.find(hwnd);
  if (it == wm.windows.end()) return false;
  out = it->second.children;
  return true;
}

// The mutex is held for as long as the object lives. Within that scope the thread must not call
// functions that lock the table, such as FindWindowRecord or SendMessage.
WindowsReadLock::WindowsReadLock() : lock_(WindowManager().mutex) {}

// The pointer leads into the table itself and is good only while this lock object lives; copy out
// what is needed later.
const Window* WindowsReadLock::Find(HWND hwnd) const {
  const auto& windows = WindowManager().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() ? nullptr : &it->second;
}

// Copies the whole record, text and child list included, so the caller may go on to run window
// procedures. The copy does not follow later changes, and out is untouched on failure.
bool FindWindowRecord(HWND hwnd, Window& out) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  auto it = wm.windows.find(hwnd);
  if (it == wm.windows.end()) return false;
  out = it->second;
  return true;
}

namespace {

// The deepest visible window at pt (in the coordinates of w's parent's
// client area) among w and its descendants. Caller holds the lock.
HWND HitLocked(const WindowManagerState& wm, const Window& w, POINT pt) {
  if (!(w.style & WS_VISIBLE) || !PtInRect(&w.rect, pt)) return nullptr;
  // Child rectangles are relative to this window's corner. With the window at (10, 20), the point
  // (15, 30) becomes (5, 10) for its children.
  const POINT inner{pt.x - w.rect.left, pt.y - w.rect.top};
  // Later children lie on top, so they are asked first. As the parent's own rectangle was tested
  // above, a part of a child that sticks out of it cannot be hit.
  for (auto it = w.children.rbegin(); it != w.children.rend(); ++it) {
    auto child = wm.windows.find(*it);
    if (child == wm.windows.end()) continue;
    if (HWND hit = HitLocked(wm, child->second, inner)) return hit;
  }
  return w.handle;
}

}  // namespace

// Reads thread and procedure under one lock, so the pair belongs together, and spares the copy of
// text and children that FindWindowRecord makes.
bool FindWindowOwner(HWND hwnd, DWORD& threadId, WNDPROC& proc) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  auto it = wm.windows.find(hwnd);
  if (it == wm.windows.end()) return false;
  threadId = it->second.threadId;
  proc = it->second.proc;
  return true;
}

}  // namespace compat_win

using namespace compat_win;

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName) return 0;
  WindowManagerState& wm = WindowManager();
  std::unique_lock lock(wm.mutex);
  // emplace leaves an existing entry alone, so registering a name twice, or one of the built-in
  // names, returns 0 and the first registration stays in force.
  if (!wm.classes.emplace(wc->lpszClassName, ClassInfo{wc->lpfnWndProc, wc->style}).second) return 0;
  return wm.nextAtom++;
}

// The record enters the table before any message is sent, so the procedure can already use the
// handle in WM_NCCREATE and WM_CREATE. A zero answer to the first or -1 to the second destroys the
// window again, and the caller gets null.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  const DWORD owner = CurrentQueue().threadId;
  HWND hwnd = NewHandle();
  {
    WindowManagerState& wm = WindowManager();
    std::unique_lock lock(wm.mutex);
    auto cls = wm.classes.find(className ? className : "");
    if (cls == wm.classes.end()) return nullptr;
    // A message-only window is kept as a window without a parent.
    if (parent == HWND_MESSAGE) parent = nullptr;
    if (parent && !wm.windows.count(parent)) return nullptr;
    Window w{hwnd, cls->first, cls->second.proc, owner, parent, {}, style, exStyle, 0, 0, RECT{}, {}};
    w.rect = RECT{x, y, x + width, y + height};
    // A window created visible paints itself the first time the loop runs.
    if (style & WS_VISIBLE) w.update = RECT{0, 0, width, height};
    w.text = windowName ? windowName : "";
    // For a child window the menu argument carries the control's id instead of a menu.
    w.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
    NotePendingLocked(wm, wm.windows.emplace(hwnd, std::move(w)).first->second);
    // Appending puts the new child on top of its siblings, as HitLocked and GetTopWindow read the
    // list.
    if (parent) wm.windows[parent].children.push_back(hwnd);
  }
  // Lives on this stack frame and points at the caller's strings, so a procedure has to copy
  // whatever it wants to keep.
  CREATESTRUCT cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName, className,
                  exStyle};
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  if (!SendMessage(hwnd, WM_NCCREATE, 0, lp) && IsWindow(hwnd)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  if (SendMessage(hwnd, WM_CREATE, 0, lp) == -1) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  // The procedure may have destroyed its own window while handling WM_CREATE, in which case there
  // is no handle to return.
  return IsWindow(hwnd) ? hwnd : nullptr;
}

// Only the owning thread may destroy a window. The order is WM_DESTROY to the window, then its
// children, then WM_NCDESTROY, then timers, capture and the record. The record goes last so that
// the procedure can still read its user data in both messages.
BOOL DestroyWindow(HWND hwnd) {
  Window w;
  if (!FindWindowRecord(hwnd, w) || w.threadId != GetCurrentThreadId()) return FALSE;
  if (w.proc) w.proc(hwnd, WM_DESTROY, 0, 0);
  // The procedure may have destroyed children already; take a fresh list.
  if (FindWindowRecord(hwnd, w))
    for (HWND child : w.children) DestroyWindow(child);
  if (w.proc) w.proc(hwnd, WM_NCDESTROY, 0, 0);
  if (auto queue = FindQueue(w.threadId)) KillWindowTimers(*queue, hwnd);
  ForgetCapture(hwnd);
  {
    WindowManagerState& wm = WindowManager();
    std::unique_lock lock(wm.mutex);
    auto it = wm.windows.find(hwnd);
    // A nested DestroyWindow call from the procedure may already have removed the record; that
    // counts as success.
    if (it == wm.windows.end()) return TRUE;
    if (HWND parent = it->second.parent; parent && wm.windows.count(parent))
      std::erase(wm.windows[parent].children, hwnd);
    // Emptying the rectangle makes NotePendingLocked drop the handle from the pending list.
    // Without it the list would keep a handle that has no record.
    it->second.update = RECT{};
    NotePendingLocked(wm, it->second);
    wm.windows.erase(it);
  }
  // What lay under a shown top-level window shows again.
  if (!w.parent && (w.style & WS_VISIBLE)) NotifyPainted(hwnd);
  return TRUE;
}

// The answer can be out of date on return when another thread owns the window.
BOOL IsWindow(HWND hwnd) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  return wm.windows.count(hwnd) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd) {
  const WindowsReadLock windows;
  const Window* w = windows.Find(hwnd);
  return w ? w->parent : nullptr;
}

// With null this gives the newest visible top-level window. With a window it gives the newest
// child, whether shown or hidden.
HWND GetTopWindow(HWND hwnd) {
  if (!hwnd) {
    const std::vector<HWND> tops = compat_win::VisibleTopLevelWindows();
    return tops.empty() ? nullptr : tops.back();
  }
  Window w;
  return FindWindowRecord(hwnd, w) && !w.children.empty() ? w.children.back() : nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  DWORD thread = 0;
  {
    const WindowsReadLock windows;
    const Window* w = windows.Find(hwnd);
    if (!w) return 0;
    thread = w->threadId;
  }
  // The table holds windows of this process only, so the id is the caller's own. It is not written
  // for an unknown handle.
  if (processId) *processId = GetCurrentProcessId();
  return thread;
}

// A result of 0 can mean an unknown handle, an index not handled here or a stored zero.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  const WindowsReadLock windows;
  const Window* w = windows.Find(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return w->id;
    case GWLP_USERDATA: return w->userData;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    default: return 0;
  }
}

// Stores the value and returns the old one, with no message and no repaint. Setting WS_VISIBLE
// here therefore makes a pending window eligible for painting without a WM_SHOWWINDOW.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  WindowManagerState& wm = WindowManager();
  std::unique_lock lock(wm.mutex);
  auto it = wm.windows.find(hwnd);
  if (it == wm.windows.end()) return 0;
  Window& w = it->second;
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w.proc);
      w.proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_ID: old = std::exchange(w.id, value); break;
    case GWLP_USERDATA: old = std::exchange(w.userData, value); break;
    case GWL_STYLE: old = static_cast<LONG_PTR>(std::exchange(w.style, static_cast<DWORD>(value))); break;
    case GWL_EXSTYLE: old = static_cast<LONG_PTR>(std::exchange(w.exStyle, static_cast<DWORD>(value))); break;
    default: break;
  }
  return old;
}

uintptr_t GetClassLongPtr(HWND hwnd, int index) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  auto it = wm.windows.find(hwnd);
  if (it == wm.windows.end() || index != GCL_STYLE) return 0;
  auto cls = wm.classes.find(it->second.className);
  return cls == wm.classes.end() ? 0 : cls->second.style;
}

// The style belongs to the class, so the change shows for every window of that class, not just for
// hwnd.
uintptr_t SetClassLongPtr(HWND hwnd, int index, uintptr_t value) {
  WindowManagerState& wm = WindowManager();
  std::unique_lock lock(wm.mutex);
  auto it = wm.windows.find(hwnd);
  if (it == wm.windows.end() || index != GCL_STYLE) return 0;
  auto cls = wm.classes.find(it->second.className);
  if (cls == wm.classes.end()) return 0;
  return std::exchange(cls->second.style, static_cast<UINT>(value));
}

// A label, a button or an edit shows its new text at once.
BOOL SetWindowText(HWND hwnd, const char* text) {
  // Carried out of the edit because InvalidateRect takes the same lock and can run only after it
  // is released.
  bool repaint = false;
  if (!EditWindowRecord(hwnd, [&](Window& w) {
        w.text = text ? text : "";
        repaint = w.className == "STATIC" || w.className == "BUTTON" || w.className == "EDIT";
      }))
    return FALSE;
  if (repaint) InvalidateRect(hwnd, nullptr, FALSE);
  return TRUE;
}

int GetWindowText(HWND hwnd, char* text, int size) {
  Window w;
  if (!text || size <= 0) return 0;
  text[0] = '\0';
  if (!FindWindowRecord(hwnd, w)) return 0;
  // Leaves room for the terminator: "Hello" into a buffer of 4 gives "Hel" and returns 3.
  const int n = std::min(static_cast<int>(w.text.size()), size - 1);
  w.text.copy(text, static_cast<size_t>(n));
  text[n] = '\0';
  return n;
}

int GetWindowTextLength(HWND hwnd) {
  Window w;
  return FindWindowRecord(hwnd, w) ? static_cast<int>(w.text.size()) : 0;
}

std::string compat_win::WindowText(HWND hwnd) {
  Window w;
  return FindWindowRecord(hwnd, w) ? w.text : std::string();
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // CreateWindowEx treats 0 as a refusal, so a procedure that passes this message on needs TRUE
    // here for its window to survive.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // Clears the update rectangle even though nothing is drawn. Otherwise the window would stay
    // pending and the loop would be offered it again and again.
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
    case WM_SYSKEYDOWN: SystemKey(hwnd, wParam, lParam); return 0;
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    default: return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

namespace compat_win {

// Ordered from the oldest to the newest, so the last entry is the topmost; GetTopWindow takes that
// one.
std::vector<HWND> VisibleTopLevelWindows() {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  std::vector<HWND> out;
  for (const auto& [handle, w] : wm.windows)
    if (!w.parent && (w.style & WS_VISIBLE)) out.push_back(handle);
  return out;
}

}  // namespace compat_win

// Returns whether the window was disabled before, not whether the call worked.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled = false;
  if (!EditWindowRecord(hwnd, [&](Window& w) { wasDisabled = std::exchange(w.disabled, !enable); })) return FALSE;
  // No change, no WM_ENABLE: enabling an enabled window finds wasDisabled false and !enable false,
  // and returns FALSE.
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled ? TRUE : FALSE;
}

// Looks at the window's own flag; a disabled parent does not count.
BOOL IsWindowEnabled(HWND hwnd) {
  const WindowsReadLock windows;
  const Window* w = windows.Find(hwnd);
  return w && !w->disabled ? TRUE : FALSE;
}

HWND WindowFromPoint(POINT pt) {
  WindowManagerState& wm = WindowManager();
  std::shared_lock lock(wm.mutex);
  // Top-level windows made later lie on top.
  for (auto it = wm.windows.rbegin(); it != wm.windows.rend(); ++it) {
    const Window& w = it->second;
    // Children are reached through HitLocked from their top-level window, which also turns the
    // point into their coordinates.
    if (w.parent) continue;
    if (HWND hit = HitLocked(wm, w, pt)) return hit;
  }
  return nullptr;
}
