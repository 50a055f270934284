#pragma once
// A service leaf's board calls as data. A leaf of a board's family is one
// row: its name, its kind with its attributes and range or choices, and
// the controller members it is bound to:
//
//   Leaf("STARt", Int({.description = "START?", .keepOnPreset = true}, {0, 3, 0, 1},
//                     Sets(A1, &IA1Ctrl::SetStart), Gets(A1, &IA1Ctrl::GetStart))),
//   Leaf("FAMP", Int({.description = "Set IF 1st Amp. Gain"}, {10, 15, 20}, 0,
//                    Sets(A6, &IA6CtrlEx::SetChannelIffamp, kChannel, kValue),
//                    Gets(A6, &IA6CtrlEx::GetChannelIffamp, kChannel, kValue))),
//
// A call names the board (a controller function of DiagKit.h, or a
// subtree's own, such as an A4 channel's board), the member and its
// arguments: kValue stands for the leaf's value, kChannel for the leaf's
// channel (ChannelOf), anything else is passed as given; a call without
// arguments passes kValue alone to a member of one parameter.
// - Sets: the value cast to the parameter's type (an enumeration's code,
//   a switch's state, a number); Runs: an action's call, without a value.
// - Gets: the controller writes a place of its own type that starts at
//   the value the leaf holds (or the code of its choice), so a getter that
//   writes nothing answers the value last set (the kit's read-back rule);
//   Reads: a place that starts empty (0, false, ""), for what the board
//   counts or measures.
//
// The refusal rule is applied here, in Call, for every board call of the
// tree: a call the board refuses raises the System error on the leaf
// (RaiseIfRefused; noted instead inside a preset or recall), which every
// leaf and method of the kit declares, and a refused set leaves the leaf
// at the value the board holds (LeafAttr::keepOnRefusal). CallRefused
// answers whether the board refused, for a leaf that must not go on: a
// read-modify-write whose read was refused writes nothing.
//
// Thread: the UI thread (SCPI execution).
#include <array>
#include <cstddef>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "hw/analog/common/ana_status.h"
#include "ui/scpi/diag/DiagKit.h"

namespace BrellDiag {

// Stands for the leaf's value among a call's arguments: a set's value, or
// the place a get has the controller write.
struct ValueArg {};
inline constexpr ValueArg kValue{};
// Stands for the leaf's channel (ChannelOf).
struct ChannelArg {};
inline constexpr ChannelArg kChannel{};

// How a leaf reaches its board: Meas, A1 … A6, Kelvo or a subtree's own.
template <class Ctrl>
using BoardFn = Ctrl& (*)(const ScpiItem& leaf);

namespace calls {

// The controller of a call: board(leaf) for a board function, else the
// controller itself (a caller that makes several calls of one board).
template <class Board>
decltype(auto) Controller(const ScpiItem& leaf, Board&& board) {
  if constexpr (std::is_invocable_v<Board, const ScpiItem&>)
    return board(leaf);
  else
    return std::forward<Board>(board);
}

// An argument as the member takes it: kChannel becomes the leaf's channel.
template <class Arg>
decltype(auto) Given(const ScpiItem& leaf, Arg&& arg) {
  if constexpr (std::is_same_v<std::remove_cvref_t<Arg>, ChannelArg>)
    return ChannelOf(leaf);
  else
    return std::forward<Arg>(arg);
}

template <class Member>
struct MemberParams;
template <class R, class C, class... P>
struct MemberParams<R (C::*)(P...)> {
  using type = std::tuple<P...>;
};
template <class Member>
using ParamsOf = typename MemberParams<Member>::type;

// Where kValue stands among the arguments (their count when nowhere).
template <class... Args>
constexpr std::size_t ValueAt() {
  constexpr std::array<bool, sizeof...(Args) + 1> isValue{std::is_same_v<Args, ValueArg>..., true};
  std::size_t at = 0;
  while (!isValue[at]) ++at;
  return at;
}

// The type a get's place holds: what its pointer or reference parameter
// refers to.
template <class Param>
using PlaceOf = std::remove_cvref_t<std::remove_pointer_t<std::remove_cvref_t<Param>>>;

}  // namespace calls

namespace calls {

// The board's status of the call.
template <class Board, class Member, class... Args>
AnaHw::Status StatusOf(const ScpiItem& leaf, Board&& board, Member member, Args&&... args) {
  return (Controller(leaf, std::forward<Board>(board)).*member)(Given(leaf, std::forward<Args>(args))...);
}

}  // namespace calls

// Calls member of the leaf's board with args; a refusal raises the System
// error on leaf (RaiseIfRefused).
template <class Board, class Member, class... Args>
void Call(const ScpiItem& leaf, Board&& board, Member member, Args&&... args) {
  RaiseIfRefused(calls::StatusOf(leaf, std::forward<Board>(board), member, std::forward<Args>(args)...), leaf);
}

// The same call, answering whether the board refused it (inside a preset
// or recall, where the refusal is noted and does not raise, the caller
// skips what depended on it).
template <class Board, class Member, class... Args>
[[nodiscard]] bool CallRefused(const ScpiItem& leaf, Board&& board, Member member, Args&&... args) {
  return Refused(calls::StatusOf(leaf, std::forward<Board>(board), member, std::forward<Args>(args)...), leaf);
}

// A leaf's set (or action) as a call: an apply of the kit's leaves, a
// code enumeration's set, an action.
template <class Ctrl, class Member, class... Args>
class SetCall {
 public:
  SetCall(BoardFn<Ctrl> board, Member member, Args... args) : board_(board), member_(member), args_(args...) {}

  template <class Value>
  void operator()(ScpiItem& leaf, const Value& value) const {
    Run(leaf, &value, std::index_sequence_for<Args...>{});
  }
  void operator()(ScpiItem& leaf) const {
    static_assert(calls::ValueAt<Args...>() == sizeof...(Args), "an action passes no value");
    Run(leaf, static_cast<const int*>(nullptr), std::index_sequence_for<Args...>{});
  }

 private:
  template <class Value, std::size_t... I>
  void Run(const ScpiItem& leaf, [[maybe_unused]] const Value* value, std::index_sequence<I...>) const {
    Call(leaf, board_, member_, Pass<std::tuple_element_t<I, calls::ParamsOf<Member>>>(std::get<I>(args_), value)...);
  }
  template <class Param, class Arg, class Value>
  static decltype(auto) Pass(const Arg& arg, const Value* value) {
    if constexpr (std::is_same_v<Arg, ValueArg>)
      return static_cast<std::remove_cvref_t<Param>>(*value);
    else
      return (arg);
  }

  BoardFn<Ctrl> board_;
  Member member_;
  std::tuple<Args...> args_;
};

// A leaf's read as a call: a code enumeration's get (into the code it
// hands), or, converted, the Update of the kit's leaves.
template <class Ctrl, class Member, class... Args>
class GetCall {
  static constexpr std::size_t kAt = calls::ValueAt<Args...>();
  static_assert(kAt < sizeof...(Args), "a read names the place the board writes (kValue)");
  using Param = std::tuple_element_t<kAt, calls::ParamsOf<Member>>;

 public:
  using Place = calls::PlaceOf<Param>;

  GetCall(BoardFn<Ctrl> board, Member member, bool fresh, Args... args)
      : board_(board), member_(member), fresh_(fresh), args_(args...) {}

  // *out holds the leaf's value or code; the board writes it (through a
  // place of the parameter's type).
  template <class Out>
  void operator()(ScpiItem& leaf, Out* out) const {
    Place place = fresh_ ? Place{} : static_cast<Place>(*out);
    Run(leaf, place, std::index_sequence_for<Args...>{});
    *out = static_cast<Out>(place);
  }

  // The Update of a leaf of value type Value.
  template <class Value>
  operator UpdateFn<Value>() const {  // NOLINT: a read is a leaf's update
    return [call = *this](ScpiItem& leaf) -> std::optional<Value> {
      Value value = static_cast<ScpiVar_<Value>&>(leaf).GetValue();
      call(leaf, &value);
      return value;
    };
  }

 private:
  template <std::size_t... I>
  void Run(const ScpiItem& leaf, [[maybe_unused]] Place& place, std::index_sequence<I...>) const {
    Call(leaf, board_, member_, Pass(std::get<I>(args_), place)...);
  }
  template <class Arg>
  static decltype(auto) Pass(const Arg& arg, Place& place) {
    if constexpr (!std::is_same_v<Arg, ValueArg>)
      return (arg);
    else if constexpr (std::is_pointer_v<std::remove_cvref_t<Param>>)
      return &place;
    else
      return (place);
  }

  BoardFn<Ctrl> board_;
  Member member_;
  bool fresh_;
  std::tuple<Args...> args_;
};

namespace calls {

// The arguments given, or kValue alone for a member of one parameter.
template <template <class...> class Kind, class Ctrl, class Member, class... Lead, class... Args>
auto Make(BoardFn<Ctrl> board, Member member, std::tuple<Lead...> lead, Args... args) {
  if constexpr (sizeof...(Args) == 0 && std::tuple_size_v<ParamsOf<Member>> == 1)
    return std::apply([&](Lead... l) { return Kind<Ctrl, Member, ValueArg>(board, member, l..., kValue); }, lead);
  else
    return std::apply([&](Lead... l) { return Kind<Ctrl, Member, Args...>(board, member, l..., args...); }, lead);
}

}  // namespace calls

template <class Ctrl, class Member, class... Args>
auto Sets(BoardFn<Ctrl> board, Member set, Args... args) {
  return calls::Make<SetCall>(board, set, std::tuple<>(), args...);
}
template <class Ctrl, class Member, class... Args>
auto Runs(BoardFn<Ctrl> board, Member run, Args... args) {
  return SetCall<Ctrl, Member, Args...>(board, run, args...);
}
template <class Ctrl, class Member, class... Args>
auto Gets(BoardFn<Ctrl> board, Member get, Args... args) {
  return calls::Make<GetCall>(board, get, std::tuple<bool>(false), args...);
}
template <class Ctrl, class Member, class... Args>
auto Reads(BoardFn<Ctrl> board, Member get, Args... args) {
  return calls::Make<GetCall>(board, get, std::tuple<bool>(true), args...);
}

}  // namespace BrellDiag
