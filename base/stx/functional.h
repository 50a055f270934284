#pragma once
// Accessors that adapt standard containers to the Mivo iterators.

namespace stx {

// The element itself (vectors of pointers).
struct thruof {
  template <class T>
  T operator()(const T& v) const { return v; }
};

// The mapped value of a map element.
struct secondof {
  template <class P>
  typename P::second_type operator()(const P& p) const { return p.second; }
};

// The key of a map element.
struct firstof {
  template <class P>
  typename P::first_type operator()(const P& p) const { return p.first; }
};

}  // namespace stx
