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

namespace {

ScpiShortForm ShortOf(const ScpiChildMap::Entry& e) { return {e.Head(), e.Tail()}; }

// (short form, name) of an entry against a key, three-way.
int CompareEntry(const ScpiChildMap::Entry& e, const ScpiShortForm& keyShort, std::string_view keyName) {
  const int c = CompareShortForms(ShortOf(e), keyShort);
  if (c != 0) return c;
  return std::string_view(e.name).compare(keyName);
}

}  // namespace

std::vector<ScpiChildMap::Entry>::const_iterator ScpiChildMap::LowerBound(const ScpiShortForm& shortForm,
                                                                          std::string_view name) const {
  return std::lower_bound(entries_.begin(), entries_.end(), 0, [&](const Entry& e, int) {
    return CompareEntry(e, shortForm, name) < 0;
  });
}

bool ScpiChildMap::Add(ScpiItem* item, const std::string& name) {
  if (FindExact(name)) return false;
  const ScpiShortForm s = SplitShortForm(name);
  Entry entry{name, static_cast<uint32_t>(s.head.size()), static_cast<uint32_t>(name.size() - s.tail.size()), item};
  auto at = std::upper_bound(entries_.begin(), entries_.end(), 0, [&](int, const Entry& e) {
    return CompareEntry(e, ShortOf(entry), entry.name) > 0;
  });
  entries_.insert(at, std::move(entry));
  if (insertionOrder_) order_.push_back(item);
  return true;
}

std::optional<std::string> ScpiChildMap::Add(ScpiItem*) {
  STX_ASSERT_MSG(false, "false");
  return std::nullopt;
}

std::unique_ptr<Mivo::Iterator<ScpiItem*>> ScpiChildMap::CreateIterator() const {
  if (insertionOrder_) {
    using It = std::vector<ScpiItem*>::const_iterator;
    return std::make_unique<Mivo::StdIterator<ScpiItem*, It, stx::thruof>>(order_.begin(), order_.end());
  }
  using It = std::vector<Entry>::const_iterator;
  return std::make_unique<Mivo::StdIterator<ScpiItem*, It, EntryItem>>(entries_.begin(), entries_.end());
}

// A token names a child by its whole name or by its short form. Both kinds
// of match sort among the entries whose short form is the token's short
// form, except for odd names whose short form still holds lower-case
// letters (ABc1d gives AB1d), which a second search covers.
std::vector<ScpiChildMap::Entry>::const_iterator ScpiChildMap::FindIt(std::string_view token) const {
  const ScpiShortForm tokenShort = SplitShortForm(token);
  auto it = LowerBound(tokenShort, {});
  const auto first = it;
  for (; it != entries_.end() && CompareShortForms(ShortOf(*it), tokenShort) == 0; ++it)
    if (it->name == token) return it;
  const ScpiShortForm whole{token, {}};
  if (CompareShortForms(tokenShort, whole) == 0) return first != it ? first : entries_.end();
  it = LowerBound(whole, {});
  if (it != entries_.end() && CompareShortForms(ShortOf(*it), whole) == 0) return it;
  return entries_.end();
}

ScpiItem* ScpiChildMap::Find(std::string_view token) const {
  const auto it = FindIt(token);
  return it == entries_.end() ? nullptr : it->item;
}

ScpiItem* ScpiChildMap::FindExact(std::string_view name) const {
  const auto it = LowerBound(SplitShortForm(name), name);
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
