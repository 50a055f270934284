#pragma once
// Base of tree classes: T derives from TreeNode<T, Key>. A node owns every
// child its collection holds and deletes them, in iteration order, when it
// is destroyed; the children collection is made on first need, so a derived
// class chooses its ordering by overriding CreateCollection.
#include <memory>
#include <optional>
#include <utility>

#include "Mivo/Collection.h"

namespace Mivo {

template <class T, class Key>
class TreeNode {
 public:
  using ChildCollection = Collection<T*, Key>;

  TreeNode() = default;
  explicit TreeNode(const Key& key) : key_(key) {}
  TreeNode(const TreeNode&) = delete;
  TreeNode& operator=(const TreeNode&) = delete;

  T* Parent() const { return parent_; }
  Key GetKey() const { return key_; }
  bool IsRoot() const { return parent_ == nullptr; }
  // True from the first AddChild of a node on, whether or not it was stored.
  bool HasChildren() const { return children_ != nullptr; }

  // Stores node under key, makes this node its parent and returns it. Null
  // when the collection refused the key: the node is then destroyed.
  T* AddChild(std::unique_ptr<T> node, const Key& key) {
    if (!node || !Children().Add(node.get(), key)) return nullptr;
    return Adopt(std::move(node), key);
  }

  // Stores node under the key the collection chooses (position
  // collections) and returns that key; nullopt when the collection refused
  // it (it is then destroyed).
  std::optional<Key> AddChild(std::unique_ptr<T> node) {
    if (!node) return std::nullopt;
    std::optional<Key> key = Children().Add(node.get());
    if (key) Adopt(std::move(node), *key);
    return key;
  }

  T* GetChild(const Key& key) const { return children_ ? children_->Get(key) : nullptr; }
  int GetChildCount() const { return children_ ? children_->Count() : 0; }

  std::unique_ptr<Iterator<T*>> CreateIterator() const {
    if (!children_) return std::make_unique<NullIterator<T*>>();
    return children_->CreateIterator();
  }

 protected:
  // Children are deleted through T's virtual destructor, which T supplies.
  ~TreeNode() { DeleteChildren(); }

  virtual std::unique_ptr<ChildCollection> CreateCollection() const {
    return std::make_unique<MapCollection<T*, Key>>();
  }

  // The key may change only while the node is unattached: the parent's
  // collection indexes the child by it.
  void SetKey(const Key& key) {
    if (STX_VERIFY_MSG(!Parent(), "key changed while the node is attached")) key_ = key;
  }

  // Derived destructors call this first when their children must go while
  // the derived part of this node still exists.
  void DeleteChildren() {
    if (!children_) return;
    auto it = children_->CreateIterator();
    for (it->First(); !it->IsLast(); it->Next()) delete it->CurrentItem();
    children_.reset();
  }

 private:
  // The collection holds node now: this node owns it from here on.
  T* Adopt(std::unique_ptr<T> node, const Key& key) {
    T* child = node.release();
    child->parent_ = static_cast<T*>(this);
    child->key_ = key;
    return child;
  }

  ChildCollection& Children() {
    if (!children_) children_ = CreateCollection();
    return *children_;
  }

  Key key_{};
  T* parent_ = nullptr;
  std::unique_ptr<ChildCollection> children_;
};

}  // namespace Mivo
