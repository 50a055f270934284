#include "BtnMgr/BtnMgr.h"

#include <algorithm>
#include <utility>

#include "stx/assert.h"

namespace BtnMgr {
namespace {

bool Hits(CBtnItem* item, POINT pt) {
  if (!item) return false;
  const RECT* rc = item->GetData();
  return rc && !IsRectEmpty(rc) && PtInRect(rc, pt);
}

void Repaint(HWND hwnd) { InvalidateRect(hwnd, nullptr, FALSE); }

}  // namespace

CBtnMgr::~CBtnMgr() { RemoveAll(); }

void CBtnMgr::AddItem(std::unique_ptr<CBtnItem> item) {
  items_.push_back(item.get());
  changed_.push_back(item.get());
  if (item) owned_.push_back(std::move(item));
}

void CBtnMgr::AddItem(CBtnItem& item) {
  items_.push_back(&item);
  changed_.push_back(&item);
}

void CBtnMgr::RemoveAll() {
  for (auto& item : owned_) item.reset();
  // Swapping with empty vectors gives their storage back.
  std::vector<std::unique_ptr<CBtnItem>>().swap(owned_);
  std::vector<CBtnItem*>().swap(items_);
  std::vector<CBtnItem*>().swap(changed_);
  hot_ = nullptr;
  pressed_ = nullptr;
  released_ = nullptr;
  pressedDown_ = 0;
}

CBtnItem* CBtnMgr::HitTest(POINT pt) const {
  for (CBtnItem* item : items_)
    if (Hits(item, pt)) return item;
  return nullptr;
}

void CBtnMgr::SetHot(CBtnItem* item) {
  if (item == hot_) return;
  if (hot_) changed_.push_back(hot_);
  hot_ = item;
  if (!item) return;
  changed_.push_back(item);
  item->OnHot();
}

void CBtnMgr::ClearHot() {
  if (hot_) changed_.push_back(hot_);
  hot_ = nullptr;
}

void CBtnMgr::MarkChanged(CBtnItem* item) {
  if (item) changed_.push_back(item);
}

void CBtnMgr::InvalidateAll() {
  changed_ = items_;
  redrawAll_ = 1;
}

void CBtnMgr::OnLButtonDown(HWND hwnd, POINT pt) {
  CBtnItem* item = HitTest(pt);
  if (!item) return;
  if (item->IsEnabled()) {
    SetCapture(hwnd);
    pressed_ = item;
    pressedDown_ = 1;
    item->OnPress();
    changed_.push_back(item);
  }
  // Without hover tracking the hot button follows clicks, also onto a
  // disabled button, which becomes hot without being pressed.
  if (!hoverTracking_) SetHot(item);
  Repaint(hwnd);
}

void CBtnMgr::OnMouseMove(HWND hwnd, POINT pt) {
  if (pressed_) {
    const bool over = HitTest(pt) == pressed_;
    if (over == (pressedDown_ != 0)) return;
    pressedDown_ = over ? 1 : 0;
    if (over)
      pressed_->OnPress();
    else
      pressed_->OnRelease();
    changed_.push_back(pressed_);
    Repaint(hwnd);
    return;
  }
  if (!hoverTracking_) return;
  TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
  TrackMouseEvent(&tme);
  SetHot(HitTest(pt));
  if (!changed_.empty()) Repaint(hwnd);
}

void CBtnMgr::OnLButtonUp(HWND hwnd, POINT) {
  // The capture ends before the click acts: a dialog or message box the
  // click opens takes the mouse while it is shown.
  ReleaseCapture();
  if (pressedDown_) {
    pressedDown_ = 0;
    changed_.push_back(pressed_);
    pressed_->OnRelease();
    pressed_->OnClick();
    Repaint(hwnd);
  } else if (pressed_ && hoverTracking_) {
    ClearHot();
    Repaint(hwnd);
  }
  released_ = std::exchange(pressed_, nullptr);
}

void CBtnMgr::OnMouseLeave(HWND hwnd) {
  if (!hoverTracking_) return;
  ClearHot();
  Repaint(hwnd);
}

void CBtnMgr::Draw(HDC hdc, bool all) {
  // A hook may mark buttons while they are drawn: draw from a copy.
  const std::vector<CBtnItem*> list = all ? items_ : changed_;
  for (CBtnItem* item : list)
    if (item) item->Draw(hdc, item == hot_, item == pressed_ && pressedDown_, focused_ != 0);
  std::vector<CBtnItem*>().swap(changed_);
  redrawAll_ = 0;
}

}  // namespace BtnMgr
