#pragma once
// Children of an SCPI item, kept sorted by ScpiItem_private::ScpiLess so that
// a name is found in long or short form by binary search without building
// any string. A method keeps the order of addition for iteration as well.
// Unlike the Mivo collections it can remove an entry (RemoveChild).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Mivo/Collection.h"

class ScpiItem;

class ScpiChildMap final : public Mivo::Collection<ScpiItem*, std::string> {
 public:
  struct Entry {
    std::string name;
    uint32_t headSize;  // short form: name[0, headSize) + name[tailStart, end)
    uint32_t tailStart;
    ScpiItem* item;

    std::string_view Head() const { return std::string_view(name).substr(0, headSize); }
    std::string_view Tail() const { return std::string_view(name).substr(tailStart); }
  };

  explicit ScpiChildMap(bool insertionOrder) : insertionOrder_(insertionOrder) {}

  // Stores item under name; false (not stored) when a child has that name.
  bool Add(ScpiItem* item, const std::string& name) override;
  // Refused: children are always named.
  std::optional<std::string> Add(ScpiItem* item) override;
  ScpiItem* Get(const std::string& name) const override { return Find(name); }
  int Count() const override { return static_cast<int>(entries_.size()); }
  std::unique_ptr<Mivo::Iterator<ScpiItem*>> CreateIterator() const override;

  // The child whose name is token, else the first whose short form is
  // token; null when neither exists.
  ScpiItem* Find(std::string_view token) const;
  // The child named exactly name, or null.
  ScpiItem* FindExact(std::string_view name) const;
  // Removes the entry Find(token) gives and returns its item (not deleted).
  ScpiItem* Remove(std::string_view token);

  // Calls fn(item) for every child in iteration order; allocates nothing.
  template <class Fn>
  void ForEach(Fn fn) const {
    if (insertionOrder_) {
      for (ScpiItem* item : order_) fn(item);
    } else {
      for (const Entry& e : entries_) fn(e.item);
    }
  }

 private:
  std::vector<Entry>::const_iterator FindIt(std::string_view token) const;
  // First entry whose (short form, name) is not below (shortForm, name).
  std::vector<Entry>::const_iterator LowerBound(const struct ScpiShortForm& shortForm, std::string_view name) const;

  bool insertionOrder_;
  std::vector<Entry> entries_;  // sorted by ScpiLess on the name
  std::vector<ScpiItem*> order_;  // order of addition (methods only)
};
