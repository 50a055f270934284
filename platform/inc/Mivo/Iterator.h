#pragma once
// Polymorphic forward iterators over collections and trees, and the adaptor
// of a half-open range of standard iterators. An iterator never owns what it
// walks: the sequence must outlive it and stay unchanged while it is used.
#include "stx/assert.h"

namespace Mivo {

template <class T>
class Iterator {
 public:
  virtual ~Iterator() = default;
  virtual void First() = 0;
  virtual void Next() = 0;
  // True past the last item (at once after First on an empty sequence).
  virtual bool IsLast() const = 0;
  virtual T CurrentItem() const = 0;

  // Walks the whole sequence and leaves the iterator at its end.
  virtual int Count() {
    int n = 0;
    for (First(); !IsLast(); Next()) ++n;
    return n;
  }
};

// The empty sequence.
template <class T>
class NullIterator final : public Iterator<T> {
 public:
  void First() override {}
  void Next() override { STX_ASSERT_MSG(false, "step past the end of an empty iteration"); }
  bool IsLast() const override { return true; }
  T CurrentItem() const override {
    STX_ASSERT_MSG(false, "item asked of an empty iteration");
    return T();
  }
};

// A half-open standard range [begin, end) seen through an accessor that
// turns an element into the item (the element itself, a mapped value, a key).
template <class T, class It, class Accessor>
class StdIterator final : public Iterator<T> {
 public:
  StdIterator(It begin, It end) : begin_(begin), end_(end), current_(begin) {}

  void First() override { current_ = begin_; }
  void Next() override {
    if (STX_VERIFY(!IsLast())) ++current_;
  }
  bool IsLast() const override { return current_ == end_; }
  T CurrentItem() const override {
    if (!STX_VERIFY(!IsLast())) return T();
    return accessor_(*current_);
  }

 private:
  It begin_;
  It end_;
  It current_;
  [[no_unique_address]] Accessor accessor_;
};

}  // namespace Mivo
