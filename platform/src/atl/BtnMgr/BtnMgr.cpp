#include "BtnMgr/BtnMgr.h"

namespace BtnMgr {

CBtnMgr::~CBtnMgr() { RemoveAll(); }

void CBtnMgr::AddItem(CBtnItem* item, bool owned) {
  items_.push_back(item);
  changed_.push_back(item);
  if (owned) owned_.push_back(item);
}

void CBtnMgr::RemoveAll() {
  for (CBtnItem* item : owned_) delete item;
  // Swapping with empty vectors gives their storage back.
  std::vector<CBtnItem*>().swap(owned_);
  std::vector<CBtnItem*>().swap(items_);
  std::vector<CBtnItem*>().swap(changed_);
  hot_ = nullptr;
  pressed_ = nullptr;
  released_ = nullptr;
  pressedDown_ = 0;
}

}  // namespace BtnMgr
