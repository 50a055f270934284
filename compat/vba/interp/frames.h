#pragma once
// Frames and places: a call's frame (its variables, With blocks, loops
// running, error mode and pending jump), a variable's storage, what a
// place is declared as, and the hold that keeps the arrays a place lies in
// alive while it is in use.
//
// Thread: the UI thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "vba/front/ast.h"
#include "vba/interp/interp_internal.h"
#include "vba/values/value.h"

namespace compat_vba {

// Whether a fault of the loader that shows while a macro runs (a local's
// node read in another procedure's frame) stops the process at once, as
// the sanitized builds and the fuzz targets want, so that the fault is
// found where it happens; the program ends the macro with Internal error.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kStopAtLoaderFault = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kStopAtLoaderFault = true;
#else
inline constexpr bool kStopAtLoaderFault = false;
#endif
#else
inline constexpr bool kStopAtLoaderFault = false;
#endif

// A variable's storage: its own value, or (a ByRef parameter, a Static
// variable) storage elsewhere.
struct Slot {
  Value own;
  Value* ref = nullptr;
  Value& Get() { return ref ? *ref : own; }
};

// What a place (a variable, an element, a field) is declared as: what is
// stored there is coerced to it.
struct PlaceType {
  DeclType type = DeclType::Variant;
  const UserType* record = nullptr;
  bool isArray = false;
  bool isConst = false;
  // A fixed-length text's length ("String * n"; of an array's elements).
  uint16_t textLength = 0;
};

// The arrays and records a place lies in, outermost first, each kept
// alive and locked (LockCount) while the hold lives: code that runs while
// the place is in use (an index, a statement's value, a callee, a With
// block's body) cannot free the place; letting go of one of them is
// "This array is fixed or temporarily locked" instead. A plain variable's
// place needs nothing held.
class PlaceHold {
 public:
  PlaceHold() = default;
  PlaceHold(PlaceHold&& other) noexcept;
  PlaceHold& operator=(PlaceHold&& other) noexcept;
  PlaceHold(const PlaceHold&) = delete;
  PlaceHold& operator=(const PlaceHold&) = delete;
  ~PlaceHold() { Release(); }
  void Add(const ArrayRef& data);
  bool Empty() const { return count_ == 0 && !view_.arr && pinned_.empty(); }
  void Release() noexcept;
  // Keeps the Record value that stands for an element of an array of
  // records (RecordAt) for as long as the hold: the place found is it.
  // The first is kept in the hold itself and moves with it; a hold that
  // is moved after its place was found (a With block's, a ByRef
  // argument's) pins its place first.
  Value* Keep(Value element);
  // The place, moved out of the hold when it is the hold's own element
  // value, to where it stays however the hold moves.
  Value* Pin(Value* place);

  PlaceType type;  // of the place found last

 private:
  static constexpr size_t kInline = 3;
  std::array<ArrayRef, kInline> first_;
  std::vector<ArrayRef> more_;
  size_t count_ = 0;
  Value view_;  // the first element value kept (Record), else Empty
  std::vector<std::unique_ptr<Value>> pinned_;
};

// The object or record of a With block: a record is used where it is kept
// (place, held for the block), so that .field = x changes it. The block's
// code may put something else there: each use checks that the place still
// holds a record of the type it held when the block began (record). A
// jump that enters the body (body) of a With block running further out in
// the call (a handler's label, a GoSub's routine) runs it with a copy of
// that block's item, whose place the running one holds.
struct WithItem {
  Value value;
  Value* place = nullptr;
  const UserType* record = nullptr;
  PlaceHold hold;
  const Block* body = nullptr;
};

// Indices evaluated for an element, one per dimension.
struct Indices {
  int32_t at[kMaxDimensions];
  size_t count = 0;
};

// A For or For Each loop running in a call, innermost first: a handler
// whose label stands in its body runs inside the same loop, which then
// goes on with the running one's end and step, or its items and the
// position among them (shared, so that either goes on where the other is).
struct RunningLoop {
  const Block* body = nullptr;
  const Value* end = nullptr;  // For
  const Value* step = nullptr;
  const ArrayRef* items = nullptr;  // For Each
  size_t* at = nullptr;
  size_t count = 0;
  bool rows = false;
  // For Each over a Collection: its Collection::Cursor (collection_members.cpp).
  void* cursor = nullptr;
  RunningLoop* outer = nullptr;
};

// A call's variables are charged to the value budget like its values, so
// that deep recursion is bounded by it too. Its With blocks are not: as
// many as the procedure's text nests, they cost what the call's code does,
// and a With block begins however full the budget is.
struct Frame {
  Procedure* proc = nullptr;  // null while module variables are set up
  VVector<Slot> slots;
  std::vector<WithItem> with;
  // The places of the elements and fields passed by reference.
  std::vector<PlaceHold> held;
  // ByRef Variant parameters (by slot) that share a place declared
  // otherwise (a Long variable, an element of a Double array): what is
  // stored through them is coerced to the place's type.
  std::vector<std::pair<int32_t, PlaceType>> retyped;
  OnErrorKind mode = OnErrorKind::GoToZero;
  std::span<const JumpStep> handler;  // On Error GoTo's label
  bool inHandler = false;
  // The label a jump goes to, while the blocks are left and entered on
  // the way there (empty once it is reached).
  std::span<const JumpStep> jump;
  int32_t lineNumber = 0;  // the last line number run (Erl)
  int nested = 0;          // GoSub routines and handlers running
  int gosubs = 0;          // GoSub routines running (a Return goes back from the last)
  RunningLoop* loops = nullptr;
  const HandlerRun* handling = nullptr;  // the handler's code running (null: none)
};

// A running loop in its frame's list (Frame::loops), for the time it runs.
struct LoopScope {
  Frame& f;
  RunningLoop loop;
  LoopScope(Frame& frame, RunningLoop running) : f(frame), loop(running) {
    loop.outer = f.loops;
    f.loops = &loop;
  }
  ~LoopScope() { f.loops = loop.outer; }
  LoopScope(const LoopScope&) = delete;
  LoopScope& operator=(const LoopScope&) = delete;
};
// A With block's item on its frame (Frame::with), for the time its block
// runs.
struct WithScope {
  WithScope(Frame& f, WithItem item) : f_(f) { f_.with.push_back(std::move(item)); }
  ~WithScope() { f_.with.pop_back(); }
  WithScope(const WithScope&) = delete;
  WithScope& operator=(const WithScope&) = delete;
  Frame& f_;
};

inline bool Interp::TextCompare(const Frame& f) { return f.proc && f.proc->module->compareText; }

}  // namespace compat_vba
