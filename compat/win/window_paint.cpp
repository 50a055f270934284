// Rectangles, window geometry and visibility, update rectangles and the
// scroll information of windows and scroll-bar controls.
#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

#include "queue_internal.h"
#include "win/paint_hooks.h"

namespace compat_win {
namespace {

// The hook the display fills in: the observer told after each dispatched
// WM_PAINT, with its context, both swapped whole: set from any thread, read
// on the painting thread. Constant-initialised and never destroyed, so the
// hook may be set or cleared before main or at exit.
// Thread: any thread.
struct PaintHookState {
  std::atomic<PaintObserver> observer{nullptr};
  std::atomic<void*> observerContext{nullptr};
};

PaintHookState& PaintHooks() {
  static constinit PaintHookState state;
  return state;
}

// The client area is the whole window moved to the origin, with no border taken off: {10, 20, 110,
// 70} gives {0, 0, 100, 50}.
RECT ClientRectOf(const Window& w) { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

// Holds page and position within the range as the system does.
void NormaliseScroll(SCROLLINFO& s) {
  // Counted in 64 bits because the distance between two int limits can exceed an int. Both ends
  // belong to the range, so 0 to 99 is a span of 100.
  const long long span = static_cast<long long>(s.nMax) - s.nMin + 1;
  if (span <= 0) {
    s.nPage = 0;
  } else if (s.nPage > span) {
    s.nPage = static_cast<UINT>(span);
  }
  const int page = static_cast<int>(s.nPage);
  // The last position that still shows a full page: range 0 to 99 with page 10 gives 90, so a
  // position of 95 becomes 90. A page of 0 or 1 allows nMax itself. The outer max keeps top from
  // falling below nMin, which std::clamp requires, and pins the position to nMin for an empty
  // range.
  const int top = std::max(s.nMin, s.nMax - std::max(page - 1, 0));
  s.nPos = std::clamp(s.nPos, s.nMin, top);
  s.nTrackPos = std::clamp(s.nTrackPos, s.nMin, top);
}

}  // namespace

// Reads and clears in one locked step. An invalidation from another thread lands either in the
// returned rectangle or in the next one, so none is lost between the two. The outputs are
// untouched for an unknown window.
bool TakeUpdateRegion(HWND hwnd, RECT& update, bool& erase) {
  return EditWindowRecord(hwnd, [&](Window& w) {
    update = w.update;
    erase = w.erase;
    w.update = RECT{};
    w.erase = false;
  });
}

LRESULT ScrollBarProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    // With a painter installed DefWindowProc is not reached, so clearing the update rectangle
    // falls to the painter. Without one, DefWindowProc validates the window.
    if (ControlPainter painter = GetControlPainter(ControlKind::ScrollBar)) {
      painter(hwnd);
      return 0;
    }
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace compat_win

using namespace compat_win;

BOOL SetRect(RECT* rc, int left, int top, int right, int bottom) {
  if (!rc) return FALSE;
  *rc = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(RECT* rc) { return SetRect(rc, 0, 0, 0, 0); }

// Null, zero-sized and inverted rectangles all count as empty.
BOOL IsRectEmpty(const RECT* rc) { return !rc || rc->right <= rc->left || rc->bottom <= rc->top; }

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Right and bottom edges lie outside, so windows side by side share no point: from 0 to 100, x =
// 99 is in and x = 100 is not.
BOOL PtInRect(const RECT* rc, POINT pt) {
  return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}

BOOL OffsetRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  *rc = RECT{rc->left + dx, rc->top + dy, rc->right + dx, rc->bottom + dy};
  return TRUE;
}

// Negative amounts shrink and may turn the rectangle inside out: 0 to 10 with dx = -6 gives 6 to
// 4, which IsRectEmpty reports as empty.
BOOL InflateRect(RECT* rc, int dx, int dy) {
  if (!rc) return FALSE;
  *rc = RECT{rc->left - dx, rc->top - dy, rc->right + dx, rc->bottom + dy};
  return TRUE;
}

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // Built in a local first because out may be one of the inputs, as when MoveWindow trims an
  // update rectangle in place.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *out = RECT{};
    return FALSE;
  }
  *out = r;
  return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  if (!out || !a || !b) return FALSE;
  // An empty input must not take part in the minimum and maximum: {0, 0, 0, 0} joined with {20,
  // 20, 40, 40} would otherwise grow to {0, 0, 40, 40}.
  if (IsRectEmpty(a)) {
    *out = IsRectEmpty(b) ? RECT{} : *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return !IsRectEmpty(out);
}

BOOL GetWindowRect(HWND hwnd, RECT* rc) {
  Window w;
  if (!rc || !FindWindowRecord(hwnd, w)) return FALSE;
  RECT r = w.rect;
  // Each rectangle is relative to the parent, so the origins of all ancestors are added: a child
  // at (5, 5) in a window at (100, 50) lies at (105, 55). w is reused for each ancestor in turn.
  for (HWND parent = w.parent; parent && FindWindowRecord(parent, w); parent = w.parent)
    OffsetRect(&r, w.rect.left, w.rect.top);
  *rc = r;
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rc) {
  Window w;
  if (!rc || !FindWindowRecord(hwnd, w)) return FALSE;
  *rc = ClientRectOf(w);
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  if (!IsWindow(hwnd)) return FALSE;
  // The procedure may change the position and size through this structure, so the values are read
  // back from it after the message.
  WINDOWPOS pos{hwnd, nullptr, x, y, width, height, 0};
  SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
  x = pos.x;
  y = pos.y;
  RECT old{};
  // A negative size becomes 0, which keeps the stored rectangle from being inverted.
  const RECT now{x, y, x + std::max(pos.cx, 0), y + std::max(pos.cy, 0)};
  if (!EditWindowRecord(hwnd, [&](Window& w) {
        old = w.rect;
        w.rect = now;
        RECT client = ClientRectOf(w);
        // After shrinking, the invalid area must not reach beyond the new client area. Growing
        // adds nothing here; repaint does that below.
        IntersectRect(&w.update, &w.update, &client);
      }))
    return FALSE;
  // The messages compare old and new values, so a pure move sends no WM_SIZE and a pure resize no
  // WM_MOVE. They are sent after the edit, when the table is unlocked.
  if (old.left != now.left || old.top != now.top) SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(x, y));
  if (old.right - old.left != now.right - now.left || old.bottom - old.top != now.bottom - now.top)
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(now.right - now.left, now.bottom - now.top));
  if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

// Returns whether the window was visible before, not success. The edit settles style and target
// rectangle under the lock; messages, move and repaint follow outside it.
BOOL ShowWindow(HWND hwnd, int cmd) {
  bool wasVisible = false;
  const bool show = cmd != SW_HIDE;
  const bool maximise = cmd == SW_SHOWMAXIMIZED;
  // Minimising only sets style bits. The window still counts as shown and its rectangle stays.
  const bool minimise = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED;
  const bool restore = cmd == SW_RESTORE || cmd == SW_SHOWNORMAL;
  std::optional<RECT> place;  // where the window goes, when it moves
  // Read before the record's lock: the desktop's lock is never taken inside
  // it (GetForegroundWindow takes them the other way round).
  RECT work{};
  if (maximise) SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0);
  if (!EditWindowRecord(hwnd, [&](Window& w) {
        wasVisible = (w.style & WS_VISIBLE) != 0;
        w.style = show ? (w.style | WS_VISIBLE) : (w.style & ~WS_VISIBLE);
        if (minimise) w.style = (w.style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        if (restore) w.style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        if (maximise) {
          w.style = (w.style | WS_MAXIMIZE) & ~WS_MINIMIZE;
          // Saved on the first maximise only. A second one would otherwise store the maximised
          // rectangle as the place to return to.
          if (!w.hasNormalRect) w.normalRect = w.rect;
          w.hasNormalRect = true;
          place = work;
        } else if (restore && w.hasNormalRect) {
          place = w.normalRect;
          w.hasNormalRect = false;
        }
      }))
    return FALSE;
  if (wasVisible != show) SendMessage(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  // No repaint from the move, since the next line invalidates the whole window once whenever it is
  // shown and was placed.
  if (place) MoveWindow(hwnd, place->left, place->top, place->right - place->left, place->bottom - place->top, FALSE);
  if (show && (wasVisible != show || place)) InvalidateRect(hwnd, nullptr, TRUE);
  // A hidden top-level window uncovers what lay under it.
  if (!show && wasVisible && !GetParent(hwnd)) NotifyPainted(hwnd);
  return wasVisible ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE; }

BOOL IsZoomed(HWND hwnd) { return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND hwnd) {
  // One lock spans the whole climb, so the chain of parents cannot change halfway.
  const WindowsReadLock windows;
  for (;;) {
    const Window* w = windows.Find(hwnd);
    if (!w || !(w->style & WS_VISIBLE)) return FALSE;
    if (!w->parent) return TRUE;
    hwnd = w->parent;
  }
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  const WindowsReadLock windows;
  const Window* w = windows.Find(hwnd);
  if (!w) return nullptr;
  if (flags == GA_PARENT) return w->parent;
  // Only GA_PARENT and GA_ROOT are answered. For GA_ROOT a window without a parent is its own
  // root.
  if (flags != GA_ROOT) return nullptr;
  while (w->parent) {
    hwnd = w->parent;
    w = windows.Find(hwnd);
    if (!w) return nullptr;
  }
  return hwnd;
}

// A null rc means the whole client area. A rectangle wholly outside it changes nothing, wakes no
// one and still returns TRUE.
BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase) {
  DWORD owner = 0;
  if (!EditWindowRecord(hwnd, [&](Window& w) {
        RECT client = ClientRectOf(w);
        RECT add = client;
        if (rc) IntersectRect(&add, rc, &client);
        if (IsRectEmpty(&add)) return;
        // The invalid area is a single bounding box, so two far corners, {0, 0, 10, 10} and {90,
        // 90, 100, 100}, make all of {0, 0, 100, 100} invalid.
        UnionRect(&w.update, &w.update, &add);
        // Once asked for, erasing stays due until the update is taken or validated.
        w.erase = w.erase || erase;
        owner = w.threadId;
      }))
    return FALSE;
  // A loop blocked in GetMessage on the owner thread must see the paint.
  if (owner && owner != GetCurrentThreadId()) WakeQueue(owner);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rc) {
  return EditWindowRecord(hwnd, [&](Window& w) {
           RECT both{};
           // One rectangle cannot hold a hole, so a partial validation changes nothing: with {0,
           // 0, 100, 50} invalid, validating the left half leaves it all invalid. Only an rc that
           // covers the whole update, or a null one, clears it.
           if (rc && !IsRectEmpty(&w.update) && !(IntersectRect(&both, rc, &w.update) && EqualRect(&both, &w.update)))
             return;
           w.update = RECT{};
           w.erase = false;
         })
             ? TRUE
             : FALSE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rc, BOOL) {
  Window w;
  if (!FindWindowRecord(hwnd, w)) return FALSE;
  if (rc) *rc = IsRectEmpty(&w.update) ? RECT{} : w.update;
  return IsRectEmpty(&w.update) ? FALSE : TRUE;
}

// Sends WM_PAINT directly, so the painting does not wait for a message loop. A valid or hidden
// window gets no message but still yields TRUE.
BOOL UpdateWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  if (NeedsPaint(hwnd)) SendMessage(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

// Without RDW_INVALIDATE only windows already invalid paint: when none of
// the tree is, nothing is walked (the SCPI executor asks this before every
// query that follows a command).
BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN__* region, UINT flags) {
  // Regions are not supported, so a call with one fails before anything is invalidated.
  if (region || !IsWindow(hwnd)) return FALSE;
  const bool all = (flags & RDW_ALLCHILDREN) != 0;
  if (!(flags & RDW_INVALIDATE) && !PaintPendingUnder(hwnd, all)) return TRUE;
  if (flags & RDW_INVALIDATE) InvalidateRect(hwnd, rc, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
  std::vector<HWND> children;
  // Parents paint before their children. The list is a copy, so a paint handler may create or
  // destroy children meanwhile, and a child that has gone just returns FALSE. With RDW_INVALIDATE
  // each child is invalidated whole, whatever rc was.
  if (all && ChildrenOf(hwnd, children))
    for (HWND child : children) RedrawWindow(child, nullptr, nullptr, flags);
  return TRUE;
}

// Each window has a single scroll record, so the bar argument is ignored. Returns the position
// after clamping, which may differ from the one asked for.
int SetScrollInfo(HWND hwnd, int, const SCROLLINFO* si, BOOL redraw) {
  if (!si) return 0;
  int pos = 0;
  if (!EditWindowRecord(hwnd, [&](Window& w) {
        SCROLLINFO& s = w.scroll;
        if (si->fMask & SIF_RANGE) {
          s.nMin = si->nMin;
          s.nMax = si->nMax;
        }
        if (si->fMask & SIF_PAGE) s.nPage = si->nPage;
        if (si->fMask & SIF_POS) s.nPos = si->nPos;
        if (si->fMask & SIF_TRACKPOS) s.nTrackPos = si->nTrackPos;
        // Runs once all masked fields are in, so a new position is judged against the range and
        // page of the same call.
        NormaliseScroll(s);
        pos = s.nPos;
      }))
    return 0;
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  return pos;
}

// Writes only the fields named in the caller's mask; fMask must be set before the call.
BOOL GetScrollInfo(HWND hwnd, int, SCROLLINFO* si) {
  Window w;
  if (!si || !FindWindowRecord(hwnd, w)) return FALSE;
  const UINT mask = si->fMask;
  if (mask & SIF_RANGE) {
    si->nMin = w.scroll.nMin;
    si->nMax = w.scroll.nMax;
  }
  if (mask & SIF_PAGE) si->nPage = w.scroll.nPage;
  if (mask & SIF_POS) si->nPos = w.scroll.nPos;
  if (mask & SIF_TRACKPOS) si->nTrackPos = w.scroll.nTrackPos;
  return TRUE;
}

namespace compat_win {

void SetPaintObserver(PaintObserver observer, void* context) {
  PaintHookState& hooks = PaintHooks();
  // The context goes in first, as NotifyPainted reads the observer first. In the other order a
  // paint between the two stores could hand the new observer the old context.
  hooks.observerContext = context;
  hooks.observer = observer;
}

// Runs the observer on the calling thread. DestroyWindow and ShowWindow also call it when a
// visible top-level window goes away, so it does not always mean that hwnd was painted.
void NotifyPainted(HWND hwnd) {
  PaintHookState& hooks = PaintHooks();
  if (PaintObserver observer = hooks.observer) observer(hwnd, hooks.observerContext);
}

}  // namespace compat_win
