#pragma once
// Owner-drawn buttons without windows of their own, and the manager that
// holds them for one window. UI thread only.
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

  size_t GetItemCount() const { return items_.size(); }
  size_t GetChangedCount() const { return changed_.size(); }
  CBtnItem* GetHot() const { return hot_; }
  // A new hot button: the old and the new one are marked for drawing and
  // the new one's OnHot runs; the same button again changes nothing.
  void SetHot(CBtnItem* item);
  CBtnItem* GetPressed() const { return pressed_; }
  CBtnItem* GetReleased() const { return released_; }
  bool IsPressedDown() const { return pressedDown_ != 0; }
  void SetHoverTracking(bool on) { hoverTracking_ = on; }
  bool IsHoverTracking() const { return hoverTracking_ != 0; }
  void SetRedrawAll(bool on) { redrawAll_ = on; }
  bool IsRedrawAll() const { return redrawAll_ != 0; }
  void SetFocused(bool on) { focused_ = on; }
  bool IsFocused() const { return focused_ != 0; }

  // The first button whose rectangle holds the point, or null.
  CBtnItem* HitTest(POINT pt) const;
  // The owner window's mouse messages, points in its client coordinates.
  // A press captures the mouse; a release over the pressed button clicks
  // it; with hover tracking the hot button follows the pointer.
  void OnLButtonDown(HWND hwnd, POINT pt);
  void OnMouseMove(HWND hwnd, POINT pt);
  void OnLButtonUp(HWND hwnd, POINT pt);
  void OnMouseLeave(HWND hwnd);
  // Draws every button (all) or the changed ones, in list order; then
  // nothing is marked and redraw-all is off.
  void Draw(HDC hdc, bool all);
  // Every button marked for drawing, and the owner's background with them.
  void InvalidateAll();
  void MarkChanged(CBtnItem* item) { changed_.push_back(item); }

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
