#pragma once
// Registry of creator functions by key, used as a base of the registered
// class. The registry is process-wide and made on first use; it starts
// empty, and the program fills it by explicit calls at its start.
#include <functional>
#include <map>
#include <memory>

#include "Mivo/Iterator.h"
#include "stx/functional.h"

namespace Mivo {

template <class T, class Key, class Less = std::less<Key>>
class Factory {
 public:
  using Creator = std::unique_ptr<T> (*)();
  using Registry = std::map<Key, Creator, Less>;
  using ValToKey = stx::firstof;

  // False when the key is present already; the earlier entry stays.
  static bool Register(const Key& key, Creator creator) { return Entries().emplace(key, creator).second; }

  // The object made by the creator under key; null when there is none.
  static std::unique_ptr<T> Create(const Key& key) {
    auto it = Entries().find(key);
    if (it == Entries().end() || it->second == nullptr) return nullptr;
    return it->second();
  }

  // Forgets every creator, so that a test can start from an empty registry.
  static void ClearRegistry() { Entries().clear(); }

  // The registered keys in key order.
  static std::unique_ptr<Iterator<Key>> CreateKeyIterator() {
    using It = typename Registry::const_iterator;
    return std::make_unique<StdIterator<Key, It, ValToKey>>(Entries().begin(), Entries().end());
  }

 protected:
  static Registry& Entries() {
    static Registry registry;
    return registry;
  }
};

}  // namespace Mivo
