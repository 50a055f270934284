#pragma once
// Owner-drawn buttons without windows of their own, the manager that holds
// them for one window, and the grid focus manager that moves the hot
// button with the arrow keys. The owner forwards its mouse messages; the
// manager finds the button under the pointer, keeps the hot and pressed
// buttons, calls the buttons' hooks and remembers which buttons must be
// drawn again.
//
// Thread: the UI thread only.
#include <memory>
#include <vector>

#include "gdi/gdi.h"

namespace BtnMgr {

// A button knows its rectangle (client coordinates of the owner; empty
// until laid out, and an empty rectangle is never hit) and draws itself.
class CBtnItem {
 public:
  CBtnItem() = default;
  virtual ~CBtnItem() = default;
  CBtnItem(const CBtnItem&) = delete;
  CBtnItem& operator=(const CBtnItem&) = delete;

  virtual bool IsEnabled() { return true; }
  // pressed: shown pushed down; focused: the owner has the keyboard focus.
  virtual void Draw(HDC hdc, bool hot, bool pressed, bool focused) = 0;
  virtual void OnPress() {}
  virtual void OnRelease() {}
  virtual void OnClick() {}
  virtual void OnDoubleClick() {}
  virtual void OnHot() {}
  virtual void SetRect(const RECT& rect) { rect_ = rect; }
  virtual const RECT* GetData() { return &rect_; }

 protected:
  RECT rect_{};
};

class CBtnMgr {
 public:
  CBtnMgr() = default;
  // RemoveAll.
  virtual ~CBtnMgr();
  CBtnMgr(const CBtnMgr&) = delete;
  CBtnMgr& operator=(const CBtnMgr&) = delete;

  // Appends the button in hit-test and drawing order and marks it for
  // drawing. The manager owns it (a null button takes a place and is
  // skipped when the buttons go).
  void AddItem(std::unique_ptr<CBtnItem> item);
  // The same for a button that belongs to its window, which keeps it alive
  // while the manager holds it.
  void AddItem(CBtnItem& item);
  // Destroys the owned buttons in the order they were added, empties the
  // lists and forgets the hot, pressed and released buttons; hover
  // tracking, redraw-all and focus stay as they are.
  void RemoveAll();

  // The first button in adding order whose non-empty rectangle holds the
  // point (left and top inside, right and bottom outside), or null.
  CBtnItem* HitTest(POINT pt) const;
  // Makes the button hot (null: none); the old and the new hot button are
  // marked for drawing and the new one's OnHot runs. Nothing when it is
  // already hot.
  void SetHot(CBtnItem* item);
  // Marks the hot button for drawing and clears it.
  void ClearHot();
  // Marks a button for drawing (owners add the hot button themselves).
  void MarkChanged(CBtnItem* item);
  // Every button is drawn at the next Draw and the owner repaints its
  // background (after a layout change).
  void InvalidateAll();

  // From the owner's WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP and
  // WM_MOUSELEAVE; hwnd is the owner, pt in its client coordinates. A
  // press takes the mouse capture; the release gives it back before the
  // button's click runs (what the click opens takes the mouse).
  void OnLButtonDown(HWND hwnd, POINT pt);
  void OnMouseMove(HWND hwnd, POINT pt);
  void OnLButtonUp(HWND hwnd, POINT pt);
  void OnMouseLeave(HWND hwnd);

  // Draws every button (all) or those marked since the last Draw, in list
  // order, then forgets the marks and clears redraw-all.
  void Draw(HDC hdc, bool all);

  size_t GetItemCount() const { return items_.size(); }
  size_t GetChangedCount() const { return changed_.size(); }
  CBtnItem* GetHot() const { return hot_; }
  CBtnItem* GetPressed() const { return pressed_; }
  CBtnItem* GetReleased() const { return released_; }
  bool IsPressedDown() const { return pressedDown_ != 0; }
  void SetHoverTracking(bool on) { hoverTracking_ = on; }
  bool IsHoverTracking() const { return hoverTracking_ != 0; }
  void SetRedrawAll(bool on) { redrawAll_ = on; }
  bool IsRedrawAll() const { return redrawAll_ != 0; }
  void SetFocused(bool on) { focused_ = on; }
  bool IsFocused() const { return focused_ != 0; }

 protected:
  CBtnItem* hot_ = nullptr;
  CBtnItem* pressed_ = nullptr;
  CBtnItem* released_ = nullptr;
  std::vector<CBtnItem*> items_;
  std::vector<CBtnItem*> changed_;
  std::vector<std::unique_ptr<CBtnItem>> owned_;
  unsigned char pressedDown_ = 0;
  unsigned char hoverTracking_ = 0;
  unsigned char redrawAll_ = 0;
  unsigned char focused_ = 0;
};

}  // namespace BtnMgr
