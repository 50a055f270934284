#include "BtnMgr/BtnMgr.h"

#include <utility>

namespace BtnMgr {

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

void CBtnMgr::SetHot(CBtnItem* item) {
  if (item == hot_) return;
  if (hot_) changed_.push_back(hot_);
  hot_ = item;
  if (item) {
    changed_.push_back(item);
    item->OnHot();
  }
}

CBtnItem* CBtnMgr::HitTest(POINT pt) const {
  for (CBtnItem* item : items_)
    if (item && PtInRect(item->GetData(), pt)) return item;
  return nullptr;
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
  if (!hoverTracking_) SetHot(item);
  InvalidateRect(hwnd, nullptr, FALSE);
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
    InvalidateRect(hwnd, nullptr, FALSE);
    return;
  }
  if (!hoverTracking_) return;
  SetHot(HitTest(pt));
  if (!changed_.empty()) InvalidateRect(hwnd, nullptr, FALSE);
}

void CBtnMgr::OnLButtonUp(HWND hwnd, POINT) {
  if (pressedDown_) {
    pressedDown_ = 0;
    changed_.push_back(pressed_);
    pressed_->OnRelease();
    pressed_->OnClick();
    InvalidateRect(hwnd, nullptr, FALSE);
  } else if (pressed_ && hoverTracking_) {
    if (hot_) changed_.push_back(std::exchange(hot_, nullptr));
    InvalidateRect(hwnd, nullptr, FALSE);
  }
  released_ = std::exchange(pressed_, nullptr);
  if (GetCapture() == hwnd) ReleaseCapture();
}

void CBtnMgr::OnMouseLeave(HWND hwnd) {
  if (!hoverTracking_) return;
  if (hot_) changed_.push_back(std::exchange(hot_, nullptr));
  InvalidateRect(hwnd, nullptr, FALSE);
}

void CBtnMgr::Draw(HDC hdc, bool all) {
  const std::vector<CBtnItem*> list = all ? items_ : std::exchange(changed_, {});
  for (CBtnItem* item : list)
    if (item) item->Draw(hdc, item == hot_, item == pressed_ && pressedDown_, focused_ != 0);
  std::vector<CBtnItem*>().swap(changed_);
  redrawAll_ = 0;
}

void CBtnMgr::InvalidateAll() {
  changed_ = items_;
  redrawAll_ = 1;
}

}  // namespace BtnMgr
