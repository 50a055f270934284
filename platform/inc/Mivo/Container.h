#pragma once
// Input-iterator adaptor that lets standard algorithms walk a Mivo::Iterator.
// The beginning of a range shares ownership of the iterator (copies made by
// the algorithms keep it alive); the end of the range only refers to it.
#include <cstddef>
#include <iterator>
#include <memory>
#include <utility>

#include "Mivo/Iterator.h"

namespace Mivo {

template <class T>
class Container {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = T;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = T;

  Container() = default;

  // {begin, end} over the iterator, which is rewound with First.
  static std::pair<Container, Container> Range(std::unique_ptr<Iterator<T>> iterator) {
    std::shared_ptr<Iterator<T>> shared(std::move(iterator));
    shared->First();
    Container begin(shared, true);
    Container end(shared, false);
    return {begin, end};
  }

  T operator*() const {
    if (!STX_VERIFY(owns_)) return T();
    return it_->CurrentItem();
  }
  Container& operator++() {
    if (STX_VERIFY(owns_)) it_->Next();
    return *this;
  }
  Container operator++(int) {
    Container before = *this;
    ++*this;
    return before;
  }
  // Two positions differ unless b is the end of a's range and a is past its
  // last item.
  friend bool operator!=(const Container& a, const Container& b) {
    if (!STX_VERIFY(a.owns_)) return false;
    return !(b.it_ == a.it_ && !b.owns_ && a.it_->IsLast());
  }
  friend bool operator==(const Container& a, const Container& b) { return !(a != b); }

 private:
  Container(const std::shared_ptr<Iterator<T>>& iterator, bool owns)
      : owns_(owns), owner_(owns ? iterator : nullptr), it_(iterator.get()) {}

  bool owns_ = false;
  std::shared_ptr<Iterator<T>> owner_;  // held by the beginning of a range only
  Iterator<T>* it_ = nullptr;
};

}  // namespace Mivo
