#pragma once
// Test names made from a table's rows: the name generator of a
// parameterised suite (INSTANTIATE_TEST_SUITE_P's fourth argument), so that
// a case's name says which row it runs and is the same on every build and
// every listing. Without one GoogleTest names a row by its index and CTest
// by the row's printed bytes, addresses included, which change from one
// listing to the next.
//
// torva::test::RowName names a row by its fields in order (numbers, texts,
// enumerations, nested rows, pairs and lists of them; a field that shows no
// value, such as a function pointer or an object built by code, is left
// out), or a value that is no row by itself. A table whose rows carry a
// name of their own names them with it (a generator of its own). Letters and digits stay, a
// number's sign and point become `m` and `p` (-2.5: m2p5), a character
// outside ASCII its code (x followed by hex digits) and anything else one
// `_`. A long name is cut and ends with a digest of the whole. Two rows
// whose names come out equal stop the program when it lists its cases
// (GoogleTest refuses the second): name them from what tells them apart
// (NameOf).
//
// Thread: any; it runs while GoogleTest registers the cases.
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "testing/row_names.h"

namespace torva::test {

namespace row_names {

// Each appends one field to the name, after a '_' when the name has text.
void AddText(std::string& name, std::string_view text);
void AddText(std::string& name, std::u16string_view text);
void AddChar(std::string& name, char c);
void AddSigned(std::string& name, long long value);
void AddUnsigned(std::string& name, unsigned long long value);
void AddReal(std::string& name, double value);
// The name GoogleTest takes: never empty, never only digits (CTest would
// read those as an index), cut when long.
std::string Finished(std::string name);

// Converts to any field's type; only ever named in unevaluated operands,
// to count an aggregate's fields.
struct AnyField {
  template <class T>
  operator T() const;
};
template <std::size_t>
using AnyFieldAt = AnyField;

template <class T, std::size_t... I>
constexpr bool BracedFrom(std::index_sequence<I...>) {
  return requires { T{AnyFieldAt<I>{}...}; };
}

// The most fields a row of a table has here.
inline constexpr std::size_t kMostFields = 16;

// How many fields the aggregate T has: the longest braced list of values
// it is made from.
template <class T, std::size_t N = kMostFields>
constexpr std::size_t FieldCount() {
  if constexpr (N == 0) {
    return 0;
  } else if constexpr (BracedFrom<T>(std::make_index_sequence<N>{})) {
    return N;
  } else {
    return FieldCount<T, N - 1>();
  }
}

template <class F>
void AddField(std::string& name, const F& field);

template <class... F>
void AddEach(std::string& name, const F&... fields) {
  (AddField(name, fields), ...);
}

template <class T>
void AddFields(std::string& name, const T& row) {
  constexpr std::size_t n = FieldCount<T>();
  static_assert(n <= kMostFields, "a row of more fields than RowName reads");
  if constexpr (n == 1) {
    const auto& [a] = row;
    AddEach(name, a);
  } else if constexpr (n == 2) {
    const auto& [a, b] = row;
    AddEach(name, a, b);
  } else if constexpr (n == 3) {
    const auto& [a, b, c] = row;
    AddEach(name, a, b, c);
  } else if constexpr (n == 4) {
    const auto& [a, b, c, d] = row;
    AddEach(name, a, b, c, d);
  } else if constexpr (n == 5) {
    const auto& [a, b, c, d, e] = row;
    AddEach(name, a, b, c, d, e);
  } else if constexpr (n == 6) {
    const auto& [a, b, c, d, e, f] = row;
    AddEach(name, a, b, c, d, e, f);
  } else if constexpr (n == 7) {
    const auto& [a, b, c, d, e, f, g] = row;
    AddEach(name, a, b, c, d, e, f, g);
  } else if constexpr (n == 8) {
    const auto& [a, b, c, d, e, f, g, h] = row;
    AddEach(name, a, b, c, d, e, f, g, h);
  } else if constexpr (n == 9) {
    const auto& [a, b, c, d, e, f, g, h, i] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i);
  } else if constexpr (n == 10) {
    const auto& [a, b, c, d, e, f, g, h, i, j] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i, j);
  } else if constexpr (n == 11) {
    const auto& [a, b, c, d, e, f, g, h, i, j, k] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i, j, k);
  } else if constexpr (n == 12) {
    const auto& [a, b, c, d, e, f, g, h, i, j, k, l] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i, j, k, l);
  } else if constexpr (n == 13) {
    const auto& [a, b, c, d, e, f, g, h, i, j, k, l, m] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i, j, k, l, m);
  } else if constexpr (n == 14) {
    const auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i, j, k, l, m, o);
  } else if constexpr (n == 15) {
    const auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o, p] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i, j, k, l, m, o, p);
  } else if constexpr (n == 16) {
    const auto& [a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q] = row;
    AddEach(name, a, b, c, d, e, f, g, h, i, j, k, l, m, o, p, q);
  }
}

template <class F>
concept TupleLike = requires { std::tuple_size<F>::value; };

template <class F>
concept Listed = requires(const F& f) {
  std::begin(f);
  std::end(f);
};

template <class F>
void AddField(std::string& name, const F& field) {
  using T = std::remove_cv_t<F>;
  if constexpr (std::is_same_v<T, bool>) {
    AddText(name, field ? "true" : "false");
  } else if constexpr (std::is_same_v<T, char>) {
    AddChar(name, field);
  } else if constexpr (std::is_enum_v<T>) {
    AddField(name, static_cast<std::underlying_type_t<T>>(field));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    AddSigned(name, field);
  } else if constexpr (std::is_integral_v<T>) {
    AddUnsigned(name, field);
  } else if constexpr (std::is_floating_point_v<T>) {
    AddReal(name, static_cast<double>(field));
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
    AddText(name, field ? std::string_view(field) : std::string_view("null"));
  } else if constexpr (std::is_same_v<T, const char16_t*> || std::is_same_v<T, char16_t*>) {
    if (field) {
      AddText(name, std::u16string_view(field));
    } else {
      AddText(name, "null");
    }
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    AddText(name, std::string_view(field));
  } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
    AddText(name, std::u16string_view(field));
  } else if constexpr (std::is_pointer_v<T> || std::is_member_pointer_v<T> || std::is_null_pointer_v<T>) {
    // An address is no name: the same row has another in the next process.
  } else if constexpr (TupleLike<T>) {
    std::apply([&name](const auto&... part) { AddEach(name, part...); }, field);
  } else if constexpr (Listed<T>) {
    for (const auto& item : field) AddField(name, item);
  } else if constexpr (std::is_aggregate_v<T>) {
    AddFields(name, field);
  }
  // Anything else (an object built by its own code) shows no value.
}

}  // namespace row_names

// A name made of the values given, as RowName makes one of a row's fields:
// for a row RowName cannot take apart (one that holds a C array) or whose
// fields it shows do not tell it from another.
template <class... F>
std::string NameOf(const F&... fields) {
  std::string name;
  row_names::AddEach(name, fields...);
  return row_names::Finished(std::move(name));
}

// The name generator, the last argument of a suite's instantiation:
// (Rows, Suite, ::testing::ValuesIn(kRows), torva::test::RowName()).
struct RowName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name;
    row_names::AddField(name, info.param);
    return row_names::Finished(std::move(name));
  }
};

}  // namespace torva::test
