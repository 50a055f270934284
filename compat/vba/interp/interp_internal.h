#pragma once
// What every part of the interpreter shares: the interpreter of one run
// (Interp), how a statement ends (Flow), where the run is (Position) and
// the end of a run without an error (EndRun). Each part's own types are in
// its header: frames and places (frames.h), calls (calls.h), jumps and
// handlers (jumps.h), the run's files (files.h), Collections
// (collection.h), texts built a part at a time (text_building.h), the
// built-in functions (builtins.h); the fast paths' switch is paths.h.
// Interp's members are grouped by the part that defines them.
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

#include "vba/host/errors.h"
#include "vba/host/work.h"
#include "vba/interp/interp.h"

namespace compat_vba {

class Collection;
struct Frame;
struct HandlerRun;
struct Indices;
class PlaceHold;
struct PlaceType;
struct RunningLoop;
struct Slot;
struct WithItem;

// Thrown by a Break, Stop or End: the run ends without an error.
struct EndRun {};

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
  // Made and let go of in calls.cpp; letting go closes the files the run
  // left open.
  explicit Interp(IRunHost& host);
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  // A procedure called with its arguments (calls.cpp).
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
  // Ends a line Debug.Print left open (with ";" or ","; debug_print.cpp).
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
  static bool TextCompare(const Frame& f);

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

  // ---- files (file_statements.cpp): the run's table (files.h), made at
  // its first use, and the file statements.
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
  // ---- expressions, variables and places (eval.cpp)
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

  // ---- calls (calls.cpp)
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

  // ---- statements (exec.cpp)
  // An error trapped into Err, and Err cleared.
  void Trap(RuntimeError&& e, const Frame& f);
  void ClearErr();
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
  void ExecAssign(const Stmt& s, Frame& f);
  // A statement Err.Raise raises its error without throwing it (Raised).
  Flow ExecCall(const Stmt& s, Frame& f);
  // A block's head test: under a trap, an error in it that is resumed at
  // the next statement gives holdsOnResumeNext (an If's condition so
  // resumed runs its block, a Do's foot test ends the loop), a Resume
  // retries it, and any other end of the handler is `leave` (the block is
  // left with it).
  template <class Test>
  bool HeadHolds(Frame& f, bool holdsOnResumeNext, Flow& leave, Test test);
  bool ClauseHolds(const CaseClause& clause, const Value& tested, bool text, Frame& f);
  // A jump that would enter the block (a For's, a For Each's, a With's)
  // raises the error instead.
  void RefuseEntry(const Block& body, Frame& f, VbaError error);
  // The running loop of the body a pending jump enters (null: none, or
  // no jump enters it).
  const RunningLoop* RunningEntered(const Block& body, Frame& f);

  // ---- jumps and handlers (jumps.cpp)
  Flow ExecOnError(const Stmt& s, Frame& f);
  Flow ExecResume(const Stmt& s, Frame& f);
  // The Error statement: raises its number as Err.Raise does (Raised).
  Flow ExecError(const Stmt& s, Frame& f);
  Flow RunHandler(Frame& f);
  // Whether the handler's code running may go on from where the error
  // came (Interp::ExecOnError): it runs in no loop, With block or GoSub
  // routine of its own.
  bool HandlerMayLeave(const Frame& f) const;
  // Where in the block a pending jump goes on (kNowhere: not in this
  // block), the block of a statement that a pending jump enters (null:
  // none), a GoSub's routine, and an error in a block's head under a trap.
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

  // ---- statements on arrays (array_statements.cpp)
  void ExecReDim(const Stmt& s, Frame& f);
  void ExecErase(const Stmt& s, Frame& f);

  // ---- Debug.Print (debug_print.cpp)
  void ExecDebugPrint(const Stmt& s, Frame& f);
  // Adds text to the open line and its width to the column.
  void AddToDebugLine(std::string_view text);

  // ---- statements on texts (text_statements.cpp): Mid, LSet and RSet
  void ExecMidAssign(const Stmt& s, Frame& f);
  // LSet and RSet: a text fitted to the length of the text
  // its target holds, or a record's bytes over another's.
  void ExecLSet(const Stmt& s, Frame& f);

  // ---- texts built a part at a time (text_building.cpp)
  // An append's part read and converted as the & operator does it.
  std::string_view PartText(const Expr& e, Frame& f, Value& scratch, VString& converted);
  // "s = s & a & b" found at load to read only (Stmt::appends): every part
  // read, then all added to the text where the variable keeps it
  // (text_building.cpp); false when the statement is no such one here (the
  // plain paths, or s holds no text of any length now).
  bool AppendInPlace(const Stmt& s, Frame& f);

  // ---- kept calls (kept_calls.cpp)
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

}  // namespace compat_vba
