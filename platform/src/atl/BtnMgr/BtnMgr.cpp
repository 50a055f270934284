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

}  // namespace BtnMgr
