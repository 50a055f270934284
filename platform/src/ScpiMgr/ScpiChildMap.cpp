#include "ScpiChildMap.h"

#include <algorithm>

#include "ScpiMgr/ScpiItem.h"
#include "ScpiPrivate.h"
#include "stx/assert.h"

namespace {

// Iterator accessor: the item of a sorted entry.
struct EntryItem {
  ScpiItem* operator()(const ScpiChildMap::Entry& e) const { return e.item; }
};

}  // namespace

bool ScpiChildMap::Add(ScpiItem* item, const std::string& name) {
  const ScpiItem_private::ScpiLess less;
  const auto at = std::upper_bound(entries_.begin(), entries_.end(), name,
                                   [&](const std::string& n, const Entry& e) { return less(n, e.name); });
  entries_.insert(at, Entry{name, item});
  if (insertionOrder_) order_.push_back(item);
  return true;
}

std::string ScpiChildMap::Add(ScpiItem*) {
  STX_ASSERT_MSG(false, "false");
  return std::string();
}

std::unique_ptr<Mivo::Iterator<ScpiItem*>> ScpiChildMap::CreateIterator() const {
  if (insertionOrder_) {
    using It = std::vector<ScpiItem*>::const_iterator;
    return std::make_unique<Mivo::StdIterator<ScpiItem*, It, stx::thruof>>(order_.begin(), order_.end());
  }
  using It = std::vector<Entry>::const_iterator;
  return std::make_unique<Mivo::StdIterator<ScpiItem*, It, EntryItem>>(entries_.begin(), entries_.end());
}

std::vector<ScpiChildMap::Entry>::const_iterator ScpiChildMap::FindIt(std::string_view token) const {
  // The whole name: its entry sorts among those sharing the token's short form.
  const ScpiItem_private::ScpiLess less;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), token,
                             [&](const Entry& e, std::string_view t) { return less(e.name, t); });
  if (it != entries_.end() && it->name == token) return it;

  // The short form: entries whose short form is the token itself, first one.
  const ScpiShortForm whole{token, {}};
  it = std::lower_bound(entries_.begin(), entries_.end(), whole, [](const Entry& e, const ScpiShortForm& t) {
    return CompareShortForms(SplitShortForm(e.name), t) < 0;
  });
  if (it != entries_.end() && CompareShortForms(SplitShortForm(it->name), whole) == 0) return it;
  return entries_.end();
}

ScpiItem* ScpiChildMap::Find(std::string_view token) const {
  const auto it = FindIt(token);
  return it == entries_.end() ? nullptr : it->item;
}

ScpiItem* ScpiChildMap::FindExact(std::string_view name) const {
  const ScpiItem_private::ScpiLess less;
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                   [&](const Entry& e, std::string_view n) { return less(e.name, n); });
  return it != entries_.end() && it->name == name ? it->item : nullptr;
}

ScpiItem* ScpiChildMap::Remove(std::string_view token) {
  const auto it = FindIt(token);
  if (it == entries_.end()) return nullptr;
  ScpiItem* item = it->item;
  entries_.erase(it);
  if (insertionOrder_) order_.erase(std::find(order_.begin(), order_.end(), item));
  return item;
}
