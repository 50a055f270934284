#pragma once
// The state of one run and the evaluator's parts, shared by exec.cpp
// (statements), eval.cpp (expressions, variables and places), invoke.cpp
// (late binding) and the built-in functions (builtins*.cpp).
//
// Thread: the UI thread.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors.h"
#include "interp.h"
#include "work.h"

namespace compat_vba {

class Collection;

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

// Thrown by a Break, Stop or End: the run ends without an error.
struct EndRun {};

// A variable's storage: its own value, or (a ByRef parameter, a Static
// variable) storage elsewhere.
struct Slot {
  Value own;
  Value* ref = nullptr;
  Value& Get() { return ref ? *ref : own; }
};

// How a statement ends: on to the next, out of the procedure or a loop,
// (a Resume in an error's handler) back where the error came, to a label
// (Frame::jump: the blocks on the way out are left until the one that
// holds the label's path), back after a GoSub, (a handler that ended
// itself, Interp::RunHandler) out of the handler's code to go on at
// Frame::jump from where the error came, or (Err.Raise and the Error
// statement) with the error Interp::ExecBlock takes as it takes one thrown.
enum class Flow : uint8_t {
  Normal, ExitProc, ExitFor, ExitDo, ResumeNext, ResumeRetry, ResumeLabel, Jump, Return, LeaveHandler, Raised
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

// What ran around the error a handler took, for as long as the handler's
// code runs (Interp::RunHandler): the loops and With blocks then running
// and the GoSub routines and handlers nested in the call.
struct HandlerRun {
  const RunningLoop* loops = nullptr;
  size_t withs = 0;
  int nested = 0;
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

// Where a jump does not go on in a block (Interp::JumpHere).
inline constexpr size_t kNowhere = static_cast<size_t>(-1);

// Where the run is: for the report of an untrapped error.
struct Position {
  const Procedure* proc = nullptr;
  int line = 0;
};

class RunFiles;
// Closes a run's files; defined with the table (files.cpp).
struct RunFilesDeleter {
  void operator()(RunFiles* files) const noexcept;
};

struct KeptCall;
// Clears a kept call's VARIANTs (kept_calls.cpp).
struct KeptCallDeleter {
  void operator()(KeptCall* call) const noexcept;
};

class Interp {
 public:
  explicit Interp(IRunHost& host);
  // Closes the files the run left open (files.cpp).
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Value CallProcedure(Procedure& proc, ExprList args, Frame& caller);
  Position position;
  // Where the error on its way out was raised (set once, cleared when it
  // is trapped).
  Position raised;
  bool raisedSet = false;
  RuntimeError err{0, {}};
  int32_t erl = 0;  // Erl: the line number before the statement that raised Err
  VString errSource;  // Err.Source
  // Records where an error that is not trapped here was raised.
  void Unhandled() {
    if (!raisedSet) raised = position, raisedSet = true;
  }

  // ---- statements (exec.cpp)
  Flow ExecBlock(const Block& block, Frame& f);
  void ExecBody(Procedure& proc, Frame& f);
  Flow Exec(const Stmt& s, Frame& f);
  void Poll();
  void PollInWork();
  // Ends a line Debug.Print left open (with ";" or ",").
  void FlushDebugLine();

  // ---- expressions, variables and places (eval.cpp)
  Value Eval(const Expr& e, Frame& f);
  // The value of e where it is kept (a variable, an element, a field, a
  // literal or a constant), else evaluated into scratch: an operand read
  // without a copy.
  const Value& EvalRef(const Expr& e, Frame& f, Value& scratch);
  // A chain of binary operators, walked down its left operands without
  // recursion and evaluated from the first operand on.
  Value EvalChain(const Expr& e, Frame& f);
  void Store(const Expr& target, Value v, bool isSet, Frame& f);
  // The storage of a plain variable (Name of a Local or ModuleVar), and
  // what it is declared as.
  Value* VariableOf(const Expr& e, Frame& f);
  // A local's storage in the frame, which must be its procedure's.
  Slot& LocalSlot(const Expr& e, Frame& f);
  const VarInfo* DeclOf(const Expr& e, Frame& f);
  // What the variable e (a Name) stores as: its declaration, or the place
  // a ByRef Variant parameter shares.
  PlaceType TypeOfName(const Expr& e, Frame& f);
  // Where e's value is kept, when it is a variable, an element of an
  // array so kept or a field of a record so kept; else null (a call, an
  // object's property). Evaluates indices; hold receives what the place
  // lies in (valid while it lives) and the place's type. Each part of e is
  // evaluated once: where the chain leaves what is kept, rest (when given)
  // receives e's value, evaluated on from what was found so far (an
  // object's member is invoked on the object found, never found again);
  // without rest the search ends there.
  Value* PlaceOf(const Expr& e, Frame& f, PlaceHold& hold, Value* rest = nullptr);
  // Stores v at the place as its type says (error 10 when what the place
  // holds is locked). A record put where a locked record of its type is
  // goes into that record's storage, field by field, as far as what is
  // locked in it keeps its shape (a record of the same type, a fixed array
  // of the same bounds); anything else there that is locked is error 10.
  static void AssignTo(Value& place, Value v, const PlaceType& type);
  void EnsureModule(Module& module);
  // Texts compare without regard to case in the running procedure's module.
  static bool TextCompare(const Frame& f) { return f.proc && f.proc->module->compareText; }

  // ---- late binding (invoke.cpp); arguments given by name are found by
  // the member's name (null: none known, Object doesn't support named
  // arguments).
  Value Invoke(IDispatch* object, DISPID id, WORD flags, ExprList args, const Value* putValue, Frame& f,
               const std::string* name = nullptr);
  DISPID IdOf(IDispatch* object, const std::string& name);
  Value ErrMember(const std::string& name, ExprList args, const Value* put, Frame& f);
  // The error Err.Raise raises with these arguments (Err.Source set when
  // one is given); an argument that fails is thrown.
  RuntimeError ErrRaised(ExprList args, Frame& f);
  // A member's call that happened but whose results the budget refused
  // (kept_calls.cpp): its result and out-arguments are kept, so that the
  // Resume that runs its statement again takes them instead of calling
  // the member twice. Take: whether the call (the same member, arguments
  // and frame) was kept, its VARIANTs then moved into result and refs.
  bool TakeKeptCall(IDispatch* object, DISPID id, WORD flags, ExprList args, const Frame& f, VARIANT& result,
                    std::vector<VARIANT>& refs);
  // The call's result and its out-arguments (byRef: which arguments are
  // variables passed by reference), converted whole before any variable
  // is written: all of them are written, or none (the call is kept then).
  Value TakeResults(IDispatch* object, DISPID id, WORD flags, ExprList args, Frame& f, VARIANT& result,
                    std::vector<VARIANT>& refs, const std::vector<bool>& byRef);
  // Lets go of the frame's kept call: its statement ended otherwise than
  // by running again, or the frame ends.
  void DropKeptCall(const Frame& f) noexcept {
    if (kept_) DropKept(f);
  }

  // ---- Collections (collection_members.cpp): a member by name (Item for
  // the default one) with its arguments, positional or named; a variable
  // declared As New given a new Collection when it holds none; a For Each
  // over one (running: the loop a handler's jump enters, else a new one
  // over group).
  Value CollectionMember(Collection& c, const std::string& name, ExprList args, const Value* put, Frame& f);
  static void MadeAtFirstUse(Value& v);
  Flow ForEachInCollection(const Stmt& s, Frame& f, const RunningLoop* running, const Value* group);

  // ---- built-in functions (builtins.cpp)
  Value CallBuiltin(int id, ExprList args, Frame& f);

  // ---- files (files.cpp, file_statements.cpp): the run's table, made
  // at its first use.
  RunFiles& Files();
  void ExecFile(const Stmt& s, Frame& f);

  IRunHost& host;
  // Whether the run takes the fast paths or the plain ones (paths.h).
  const bool fast = host.PathsTaken() == Paths::kFast;
  Paths Taken() const { return fast ? Paths::kFast : Paths::kPlain; }
  // Long work inside a statement (a built-in, Like) polls through it as
  // the statements do (Poll), so that a stop reaches it.
  WorkMeter work;

 private:
  Value Member(const Expr& e, const ExprList* args, const Value* put, Frame& f);
  // The member e of base (found already): a record's field, or an
  // object's member (the object is held while the arguments run).
  Value MemberOf(Value& base, const Expr& e, const ExprList* args, const Value* put, Frame& f);
  // What the member e is taken from: a place (in hold), or null with the
  // value in rest (when given).
  Value* MemberBase(const Expr& e, Frame& f, PlaceHold& hold, Value* rest);
  // PlaceOf for a member and for a call (an element).
  Value* FieldPlace(const Expr& e, Frame& f, PlaceHold& hold, Value* rest);
  Value* ElementPlace(const Expr& e, Frame& f, PlaceHold& hold, Value* rest);
  // callee(args) where callee is a value, not a procedure: an array's
  // element, or an object's default member.
  Value Apply(Value& callee, ExprList args, Frame& f);
  // The field of a record (record is where the record is kept, and may
  // change while the indices of an array field are evaluated).
  Value RecordField(Value& record, const Expr& member, const ExprList* args, const Value* put, Frame& f);
  Value CallExpr(const Expr& e, Frame& f);
  // The element, or with put (whose value is taken) the element set to it
  // (then Empty comes back).
  Value IndexArray(Value& array, ExprList args, Frame& f, Value* put);
  // The indices are evaluated first, then the element of what array holds
  // then is found: array must stay where it is while they run (a
  // variable, or a place whose hold lives).
  // An element of an array of records is a Record value standing for it,
  // put in view (RecordAt).
  Value& ElementOf(Value& array, ExprList args, Frame& f, Value& view);
  // The same for reading: an array without bounds with no indices ("x()")
  // is the array itself.
  const Value& ReadElement(Value& array, ExprList args, Frame& f, Value& view);
  void EvalIndices(ExprList args, Frame& f, Indices& out);
  Value* FieldOf(Value& record, const Expr& member);
  // The place of the With block's record, still holding a record of the
  // block's type ("Object variable or With block variable not set" when
  // the block's code put anything else there); null for an object.
  static Value* WithRecord(WithItem& with);
  // The arrays an assignment's target lies in, as far as they are found
  // without evaluating anything: held while its value is evaluated.
  void HoldTargetArrays(const Expr& target, Frame& f, PlaceHold& hold);
  // The With block's item for a member without base.
  WithItem& WithOf(Frame& f);
  void InitFrame(Procedure& proc, Frame& f, ExprList args, Frame& caller);
  // The parameter k's argument (null: left out) into the frame's slot.
  void PassArgument(const VarInfo& param, int k, const Expr* arg, Frame& f, Frame& caller);
  // A ByRef argument: a variable, an element or a field the parameter may
  // share is shared (true; an element's or a field's place held for the
  // call); else its value is left in v, evaluated once, and standsIn says
  // whether it is a fixed array.
  bool ShareArgument(const VarInfo& param, int k, const Expr& arg, Frame& f, Frame& caller, Value& v,
                     bool& standsIn);
  // A ParamArray: the arguments after the fixed ones as a Variant array from 0.
  void PassParamArray(ExprList rest, Value& all, Frame& caller);
  // The procedure's Static variables (made at its first call) and its
  // other locals.
  void MakeVariables(Procedure& proc, Frame& f);
  void InitVariable(const VarInfo& v, Value& into, Frame& f);
  void InitVariables(const std::vector<VarInfo>& vars, size_t first, Frame& f, std::vector<Value*> storage);
  Flow ExecKind(const Stmt& s, Frame& f);
  Flow ExecFor(const Stmt& s, Frame& f);
  Flow ExecForEach(const Stmt& s, Frame& f);
  Flow ExecDo(const Stmt& s, Frame& f);
  Flow ExecWith(const Stmt& s, Frame& f);
  // A jump into the body of a With block: with the item of the same block
  // running further out in the call, else with Nothing.
  Flow ReenterWith(const Stmt& s, Frame& f);
  Flow ExecIf(const Stmt& s, Frame& f);
  Flow ExecSelect(const Stmt& s, Frame& f);
  void ExecReDim(const Stmt& s, Frame& f);
  void ExecErase(const Stmt& s, Frame& f);
  void ExecDebugPrint(const Stmt& s, Frame& f);
  // Adds text to the open line and its width to the column.
  void AddToDebugLine(std::string_view text);
  void ExecMidAssign(const Stmt& s, Frame& f);
  void ExecAssign(const Stmt& s, Frame& f);
  // An append's part read and converted as the & operator does it.
  std::string_view PartText(const Expr& e, Frame& f, Value& scratch, VString& converted);
  // "s = s & a & b" found at load to read only (Stmt::appends): every part
  // read, then all added to the text where the variable keeps it
  // (text_building.cpp); false when the statement is no such one here (the
  // plain paths, or s holds no text of any length now).
  bool AppendInPlace(const Stmt& s, Frame& f);
  // A statement Err.Raise raises its error without throwing it (Raised).
  Flow ExecCall(const Stmt& s, Frame& f);
  Flow ExecOnError(const Stmt& s, Frame& f);
  Flow ExecResume(const Stmt& s, Frame& f);
  // The Error statement: raises its number as Err.Raise does (Raised).
  Flow ExecError(const Stmt& s, Frame& f);
  // LSet and RSet (lset.cpp): a text fitted to the length of the text
  // its target holds, or a record's bytes over another's.
  void ExecLSet(const Stmt& s, Frame& f);
  Flow RunHandler(Frame& f);
  // Whether the handler's code running may go on from where the error
  // came (Interp::ExecOnError): it runs in no loop, With block or GoSub
  // routine of its own.
  bool HandlerMayLeave(const Frame& f) const;
  void Trap(RuntimeError&& e, const Frame& f);
  void ClearErr();
  // Jumps (exec_jump.cpp): where in the block a pending jump goes on
  // (npos: not in this block), the block of a statement that a pending
  // jump enters (null: none), a GoSub's routine, and an error in a
  // block's head under a trap.
  size_t JumpHere(const Block& block, Frame& f);
  const Block* Entered(std::span<const Block> blocks, Frame& f);
  bool Entering(const Block& body, Frame& f);
  Flow ExecGoSub(const Stmt& s, Frame& f);
  Flow RunFromLabel(std::span<const JumpStep> label, Frame& f);
  // One more GoSub routine or handler running in the call, or Out of
  // stack space; a handler has a reserve beyond the routines' bound, so
  // that the error of routines nested too deep reaches it.
  void EnterNested(Frame& f, bool handler = false);
  Flow TrapInHead(RuntimeError& e, Frame& f);
  // A block's head test: under a trap, an error in it that is resumed at
  // the next statement gives `resumed`, a Resume retries it, and any other
  // end of the handler is `leave` (the block is left with it).
  template <class Test>
  bool HeadHolds(Frame& f, bool resumed, Flow& leave, Test test);
  bool ClauseHolds(const CaseClause& clause, const Value& tested, bool text, Frame& f);
  // A jump that would enter the block (a For's, a For Each's, a With's)
  // raises the error instead.
  void RefuseEntry(const Block& body, Frame& f, VbaError error);
  // The running loop of the body a pending jump enters (null: none, or
  // no jump enters it).
  const RunningLoop* RunningEntered(const Block& body, Frame& f);

  void DropKept(const Frame& f) noexcept;

  // The error a statement raised without throwing it (Flow::Raised).
  RuntimeError raising_{0, {}};
  int depth_ = 0;
  const char* stackFloor_ = nullptr;
  const char* handlerFloor_ = nullptr;  // below stackFloor_: the handlers' reserve
  VString debugLine_;  // what Debug.Print left open
  size_t debugColumn_ = 0;  // its length in UTF-16 units
  uint64_t debugLines_ = 0;  // the lines it ended
  bool debugOpen_ = false;
  std::unique_ptr<RunFiles, RunFilesDeleter> files_;
  std::unique_ptr<KeptCall, KeptCallDeleter> kept_;
};

// The most parts an append in place takes (Stmt::appends).
inline constexpr size_t kMostAppendedParts = 16;

// Whether evaluating e changes nothing (a literal, a constant, a plain
// variable, operators on them): an operand read in place stays as it was
// while such operands after it are evaluated.
bool HasNoEffects(const Expr& e, int depth = 0);

// The Mid statement's write where the text is kept: part's first
// characters over text's from start (1 on), no more than limit and no
// further than its end, without converting the text (text_building.cpp);
// false, with nothing written, where the plain statement is left to
// decide (a start beyond the text, a character of two units cut in two,
// a malformed character). knownAscii is how many of text's first bytes
// are known to be ASCII (Value::i of a String): the characters before
// start are walked from there only, and it follows what is written, so
// that Mid statements along a text cost what they write.
bool OverwriteInPlace(VString& text, int32_t& knownAscii, int32_t start, std::string_view part, size_t limit);

// Built-in functions and constants by name: the id for CallBuiltin, or
// -1; a constant's value through its out-parameter.
int BuiltinId(const std::string& name);
bool BuiltinConstant(const std::string& name, Value* value);

// The value as Debug.Print and Str write a number: a blank before a
// number that is not negative.
VString PrintText(const Value& v);

}  // namespace compat_vba
