#pragma once
// The leaf engine: the one implementation behind every generated parser
// handler. A generated leaf (COMM_<path> for the set direction, QUER_<path>
// for the query direction) is a single call of Command or Query with its
// header format and its values wrapped by kind:
//
//   Kpx_Happening QUER_SCPI_CALCulate_AM_TRACe_MARKer_X(Scpi_Handle* handle_scpi,
//       const Se_SubopcodeInfo* subop, Kpx_Float64* resp1data) {
//     return Query(handle_scpi, subop, ":CALCulate:AM%d:TRACe%d:MARKer%d:X", {}, {Real(resp1data)});
//   }
//
// and its table entry is LeafEntry<&leaf>, which takes the session, the
// suffixes, the parameters and the result places out of the evaluator's
// records.
//
// What a call does: builds a ScpiArgs list bound to the session (the tree
// finds the port's status and error registers through it), appends the
// parameters in order, formats the header with the numeric suffixes in
// header order, has the SCPI executor run it on the UI thread
// (SendScpiCmd / SendScpiQry, blocking) and, for a query, stores the
// answer's values in the result places in order. Texts and real lists are
// stored in the session's response memory, blocks in its response block
// pool; the parser frees both after the response.
//
// Status: 0; the executor's status cut to 16 bits (30113 for a header the
// tree does not know, 30200 when there is no executor, ...); the code of a
// value the answer lacks or holds in another kind (30109, 30220); -5 when
// response memory runs out (the place being filled gets a null pointer,
// earlier places keep their values, later ones stay untouched); -78 for
// records the evaluator should never hand over. No exception leaves the
// engine or an entry.
//
// Thread: the worker thread of the port whose parser evaluates the command,
// under the evaluator's command lock.
#include <cstddef>
#include <initializer_list>
#include <utility>

#include "autogen/leaf_values.h"
#include "kpx/dataformat.h"
#include "kpx/evaluator.h"
#include "kpx/parser.h"

namespace autogen {

// Parameters by kind.
inline Param Bool(Kpx_Boolean v) { Param p{ValueKind::boolean, {}}; p.boolean = v; return p; }
inline Param Int(Kpx_Int32 v) { Param p{ValueKind::integer, {}}; p.integer = v; return p; }
inline Param Real(Kpx_Float64 v) { Param p{ValueKind::real, {}}; p.real = v; return p; }
inline Param Enum(Kpx_GenericEnum v) { Param p{ValueKind::enumeration, {}}; p.integer = v; return p; }
inline Param Str(Kpx_StringPtr v) { Param p{ValueKind::string, {}}; p.string = v; return p; }
inline Param Reals(Kpx_Block v) { Param p{ValueKind::reals, {}}; p.block = v; return p; }
inline Param Block(Kpx_Block v) { Param p{ValueKind::block, {}}; p.block = v; return p; }

// Result places by kind.
inline Result Bool(Kpx_Boolean* place) { return {ValueKind::boolean, place}; }
inline Result Int(Kpx_Int32* place) { return {ValueKind::integer, place}; }
inline Result Real(Kpx_Float64* place) { return {ValueKind::real, place}; }
inline Result Enum(Kpx_GenericEnum* place) { return {ValueKind::enumeration, place}; }
inline Result Str(Kpx_StringPtr* place) { return {ValueKind::string, place}; }
inline Result Reals(Kpx_Block* place) { return {ValueKind::reals, place}; }
inline Result Block(Kpx_Block* place) { return {ValueKind::block, place}; }
inline Result CountedText(Kpx_Block* place) { return {ValueKind::countedText, place}; }
inline Result Completion(Kpx_Int32* place) { return {ValueKind::completion, place}; }

// Runs the set direction of `format` (":A%d:B", one "%d" per suffix).
Kpx_Happening Command(Scpi_Handle* handle, const Se_SubopcodeInfo* subop, const char* format,
                      std::initializer_list<Param> params) noexcept;
// Runs the query direction; its own parameters (if any) are appended first.
Kpx_Happening Query(Scpi_Handle* handle, const Se_SubopcodeInfo* subop, const char* format,
                    std::initializer_list<Param> params, std::initializer_list<Result> results) noexcept;

namespace detail {

// The header with "%d" replaced by the level values in order; false when
// the unit has fewer values than the format suffixes or the text does not
// fit `size`.
bool FormatHeader(const char* format, const Se_SubopcodeInfo* subop, char* out, size_t size);
// The parser handle in the evaluator's port array ("scpi"), or null.
Scpi_Handle* SessionOf(Kpx_Module* const* ports);
// True when the call carries the parameters and results a leaf needs.
bool CallComplete(const Se_CallRecord* call, size_t params, Kpx_Value* const* results, size_t resultCount);

// How an entry takes one leaf argument from a value record: a parameter by
// value, a result as the address of its field.
template <class T>
struct EntryArg;
template <>
struct EntryArg<Kpx_Boolean> {
  static constexpr bool kResult = false;
  static Kpx_Boolean From(Kpx_Value& v) { return v.boolean; }
};
template <>
struct EntryArg<Kpx_Int32> {  // integers and character data share the field
  static constexpr bool kResult = false;
  static Kpx_Int32 From(Kpx_Value& v) { return v.int32; }
};
template <>
struct EntryArg<Kpx_Float64> {
  static constexpr bool kResult = false;
  static Kpx_Float64 From(Kpx_Value& v) { return v.float64; }
};
template <>
struct EntryArg<Kpx_StringPtr> {  // a string, or character data kept as text
  static constexpr bool kResult = false;
  static Kpx_StringPtr From(Kpx_Value& v) { return v.text.ptr; }
};
template <>
struct EntryArg<Kpx_Block> {  // a block, or a real list as a block or as a list
  static constexpr bool kResult = false;
  static Kpx_Block From(Kpx_Value& v) { return Kpx_RealListOf(v); }
};
template <class T>
struct EntryArg<T*> {
  static constexpr bool kResult = true;
  static T* From(Kpx_Value& v);
};
template <> inline Kpx_Boolean* EntryArg<Kpx_Boolean*>::From(Kpx_Value& v) { return &v.boolean; }
template <> inline Kpx_Int32* EntryArg<Kpx_Int32*>::From(Kpx_Value& v) { return &v.int32; }
template <> inline Kpx_Float64* EntryArg<Kpx_Float64*>::From(Kpx_Value& v) { return &v.float64; }
template <> inline Kpx_StringPtr* EntryArg<Kpx_StringPtr*>::From(Kpx_Value& v) { return &v.string; }
template <> inline Kpx_Block* EntryArg<Kpx_Block*>::From(Kpx_Value& v) { return &v.block; }

template <class Leaf>
struct LeafTraits;
template <class... Args>
struct LeafTraits<Kpx_Happening (*)(Scpi_Handle*, const Se_SubopcodeInfo*, Args...)> {
  static constexpr bool kIsResult[] = {EntryArg<Args>::kResult..., false};
  static constexpr size_t kResults = (size_t{0} + ... + size_t{EntryArg<Args>::kResult});
  static constexpr size_t kParams = sizeof...(Args) - kResults;

  // The position of argument I among the parameters or among the results.
  static constexpr size_t SlotOf(size_t index) {
    size_t n = 0;
    for (size_t i = 0; i < index; ++i) n += kIsResult[i] == kIsResult[index] ? 1 : 0;
    return n;
  }
  template <auto Leaf, size_t... I>
  static Kpx_Happening Call(Scpi_Handle* session, const Se_CallRecord& call, Kpx_Value* const* results,
                            std::index_sequence<I...>) {
    return Leaf(session, call.subop,
                EntryArg<Args>::From(*(kIsResult[I] ? results[SlotOf(I)] : call.params[SlotOf(I)]))...);
  }
};

}  // namespace detail

// The entry the evaluator calls for a leaf (the handler record's function):
// takes the parser handle from the "scpi" port, the suffixes from the unit,
// each parameter's field of its kind and each result's field address, and
// returns the leaf's status. -78 when the port or a record is missing.
template <auto Leaf>
Kpx_Happening LeafEntry(Kpx_Module* /*istate*/, Kpx_Module* const* ports, const Se_CallRecord* call,
                        Kpx_Value* const* results) noexcept {
  using Traits = detail::LeafTraits<decltype(Leaf)>;
  Scpi_Handle* session = detail::SessionOf(ports);
  if (!session || !detail::CallComplete(call, Traits::kParams, results, Traits::kResults)) return hap_badArgument;
  return Traits::template Call<Leaf>(session, *call, results, std::make_index_sequence<Traits::kParams + Traits::kResults>{});
}

}  // namespace autogen
