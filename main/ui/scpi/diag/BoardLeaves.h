#pragma once
// What the board subtrees under SERVice (A1, A2, A6 …, one source each)
// share beyond the service kit: declared errors on a leaf, the integer
// range of a leaf without one of its own, and enumeration leaves whose
// choices are a choice-to-code table in both directions.
//
// Thread: the UI thread (the tree's Init and SCPI execution).
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "ui/scpi/diag/DiagKit.h"

namespace BrellDiag {

// The range of an integer leaf the board passes through unchanged: a
// value outside -65536 … 65536, set or read back, is -222.
inline constexpr NumRange kPlainInt{-65536, 65536, 0, 1, nullptr, false};
// The range of a value measured on the board (a real with no bound).
inline constexpr NumRange kMeasured{-1e300, 1e300, 0, 0};

// item with the error numbers it may throw declared.
std::unique_ptr<ScpiItem> Declares(std::unique_ptr<ScpiItem> item, std::initializer_list<int> errors);

// The name of code in table; null when the table has none.
const char* NameOf(std::span<const ChoiceCode> table, int code);

// What a read-back does with a code its table lacks: refuse the query
// with -224, keep the value last held without an error, or report a
// broken invariant and fail with -200 (the value kept).
enum class UnknownCode { kRefuse, kKeep, kBroken };

struct CodeEnumRow {
  LeafAttr attr = {};
  std::span<const ChoiceCode> table = {};
  std::string initial = {};
  // Passes the code of the chosen name; null for a query-only leaf.
  std::function<void(ScpiItem& leaf, int code)> set = {};
  // Reads the code back into *code; null: the query answers the value
  // last set (or no query when attr says set-only).
  std::function<void(ScpiItem& leaf, int* code)> get = {};
  UnknownCode unknown = UnknownCode::kRefuse;
  // Soft-key labels "A|B|…" when they differ from the choices.
  std::string labels = {};
};
// An enumeration leaf over row.table; it declares -224 (and -200 when a
// read-back code outside the table is a broken invariant).
std::unique_ptr<ScpiItem> CodeEnum(CodeEnumRow row);

}  // namespace BrellDiag
