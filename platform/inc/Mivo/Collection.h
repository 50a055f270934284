#pragma once
// Keyed collections of items. A collection does not own its items (T is a
// pointer type in every use) and offers no removal; its owner (TreeNode)
// owns what the collection holds.
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "Mivo/Iterator.h"
#include "stx/functional.h"

namespace Mivo {

template <class T, class Key>
class Collection {
 public:
  virtual ~Collection() = default;
  // Stores item under key; false when the collection does not hold it.
  virtual bool Add(T item, const Key& key) = 0;
  // Stores item under a key the collection chooses and returns that key;
  // nullopt when the collection does not hold it.
  virtual std::optional<Key> Add(T item) = 0;
  virtual T Get(const Key& key) const = 0;
  virtual int Count() const = 0;
  virtual std::unique_ptr<Iterator<T>> CreateIterator() const = 0;
};

// Keyed by position: 0, 1, 2 ... in the order items are added.
template <class T>
class VectorCollection final : public Collection<T, int> {
 public:
  bool Add(T, const int&) override {
    STX_ASSERT_MSG(false, "keyed add to a collection keyed by position");
    return false;
  }
  std::optional<int> Add(T item) override {
    items_.push_back(item);
    return static_cast<int>(items_.size()) - 1;
  }
  T Get(const int& index) const override {
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
      throw std::out_of_range("invalid vector<T> subscript");
    return items_[static_cast<size_t>(index)];
  }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::unique_ptr<Iterator<T>> CreateIterator() const override {
    using It = typename std::vector<T>::const_iterator;
    return std::make_unique<StdIterator<T, It, stx::thruof>>(items_.begin(), items_.end());
  }

 private:
  std::vector<T> items_;
};

// Ordered by key; a duplicate key is refused and the first item stays.
template <class T, class Key, class Less = std::less<Key>>
class MapCollection final : public Collection<T, Key> {
 public:
  MapCollection() = default;
  explicit MapCollection(Less less) : items_(less) {}

  bool Add(T item, const Key& key) override { return items_.emplace(key, item).second; }
  std::optional<Key> Add(T) override {
    STX_ASSERT_MSG(false, "add without a key to a keyed collection");
    return std::nullopt;
  }
  T Get(const Key& key) const override {
    auto it = items_.find(key);
    return it == items_.end() ? T() : it->second;
  }
  int Count() const override { return static_cast<int>(items_.size()); }
  std::unique_ptr<Iterator<T>> CreateIterator() const override {
    using It = typename std::map<Key, T, Less>::const_iterator;
    return std::make_unique<StdIterator<T, It, stx::secondof>>(items_.begin(), items_.end());
  }

 private:
  std::map<Key, T, Less> items_;
};

// Iterates in insertion order and finds by key. A duplicate key is held:
// kept in the order (and counted), but Get finds the first item stored
// under it.
template <class T, class Key, class Less = std::less<Key>>
class OrderedMapCollection final : public Collection<T, Key> {
 public:
  OrderedMapCollection() = default;
  explicit OrderedMapCollection(Less less) : index_(less) {}

  bool Add(T item, const Key& key) override {
    order_.push_back(item);
    index_.emplace(key, item);
    return true;
  }
  std::optional<Key> Add(T) override {
    STX_ASSERT_MSG(false, "add without a key to a keyed collection");
    return std::nullopt;
  }
  T Get(const Key& key) const override {
    auto it = index_.find(key);
    return it == index_.end() ? T() : it->second;
  }
  int Count() const override { return static_cast<int>(order_.size()); }
  std::unique_ptr<Iterator<T>> CreateIterator() const override {
    using It = typename std::vector<T>::const_iterator;
    return std::make_unique<StdIterator<T, It, stx::thruof>>(order_.begin(), order_.end());
  }

 private:
  std::vector<T> order_;
  std::map<Key, T, Less> index_;
};

}  // namespace Mivo
