#pragma once
// A per-mode choice (an instrument's class, a DSP object's class, a
// window's edges) written as rows of a key and its value: the check, made
// when the program compiles, that the rows name every key once, and the
// values as an array indexed by key. The check reads the keys alone: a
// function pointer compared in a constant expression is not one under the
// undefined-behaviour sanitizer.
//
// Thread: any (constant data).
#include <array>
#include <cstddef>

namespace BrellModes {

template <class Key, class Value>
struct KeyedRow {
  Key key;
  Value value;
};

// Whether the rows name each of the keys 0 to N - 1 exactly once.
template <size_t N, class Key, class Value, size_t R>
constexpr bool EveryKeyOnce(const KeyedRow<Key, Value> (&rows)[R]) {
  if (R != N) return false;
  for (size_t key = 0; key < N; ++key) {
    size_t found = 0;
    for (const KeyedRow<Key, Value>& row : rows) found += static_cast<size_t>(row.key) == key ? 1 : 0;
    if (found != 1) return false;
  }
  return true;
}

template <size_t N, class Key, class Value, size_t R>
constexpr std::array<Value, N> ByKey(const KeyedRow<Key, Value> (&rows)[R]) {
  std::array<Value, N> values{};
  for (const KeyedRow<Key, Value>& row : rows) values[static_cast<size_t>(row.key)] = row.value;
  return values;
}

}  // namespace BrellModes
