// Statements: blocks, loops, With, error handling and procedure calls.
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "fixed_text.h"
#include "collection.h"
#include "interp_internal.h"
#include "lexer.h"
#include "text.h"
#include "value_memory.h"
#include "variant_kinds.h"

namespace compat_vba {
namespace {

// A procedure call deeper than this, or one that leaves less than the
// margin of the thread's stack, is the Out of stack space error.
constexpr int kMaxCallDepth = 5000;
constexpr size_t kStackMargin = size_t{1} << 20;

// The lowest address the calling thread's stack may grow to, plus the
// margin; null when the system does not tell.
const char* StackFloor() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* low = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0;
  pthread_attr_destroy(&attr);
  if (!known || size <= kStackMargin) return nullptr;
  return static_cast<const char*>(low) + kStackMargin;
}

// Restores the run's position when a call returns (normally or not), so
// that an error after the call is reported where it happened.
struct KeepPosition {
  explicit KeepPosition(Interp& in) : in_(in), saved_(in.position) {}
  ~KeepPosition() { in_.position = saved_; }
  Interp& in_;
  Position saved_;
};

bool IsFixedArray(const Value& v) { return v.type == VType::Array && v.arr && v.arr->fixed; }

// A copy standing for the caller's array where the language passes the
// array itself (a ByRef parameter of another type, a ParamArray's
// element): the copy of a fixed array stays fixed, so that a ReDim
// through it is refused as it is on the caller's array.
void KeepFixed(bool fixed, Value& copy) {
  if (fixed && copy.type == VType::Array && copy.arr) copy.arr->fixed = true;
}

struct WithScope {
  WithScope(Frame& f, WithItem item) : f_(f) { f_.with.push_back(std::move(item)); }
  ~WithScope() { f_.with.pop_back(); }
  Frame& f_;
};

}  // namespace

Interp::Interp(IRunHost& h)
    : host(h),
      work([](void* in) { static_cast<Interp*>(in)->PollInWork(); }, this),
      stackFloor_(StackFloor()),
      handlerFloor_(stackFloor_ ? stackFloor_ - kStackMargin / 2 : nullptr) {}

void Interp::Poll() {
  host.ServeSentMessages();
  if (host.BreakRequested()) throw EndRun{};
}

void Interp::PollInWork() {
  host.ServeSentMessages();
  if (host.BreakRequestedInWork()) throw EndRun{};
}

// The error is moved into Err, not copied: trapping takes no memory, so a
// budget that refused the statement cannot refuse its handling too. Erl
// is the last line number the procedure ran.
void Interp::Trap(RuntimeError&& e, const Frame& f) {
  err = std::move(e);
  erl = f.lineNumber;
  raisedSet = false;
}

void Interp::ClearErr() {
  err = RuntimeError{0, {}};
  erl = 0;
}

// A statement that fails where the error is trapped: under On Error
// Resume Next the block goes on after it; under On Error GoTo the
// handler's code runs here, with the loops and With blocks around the
// statement as they were, and its Resume says where the block goes on
// (after the statement, at it again, or at a label). A jump goes on at
// its label when this block holds the label's path, else leaves the
// block, as does anything else: an error the procedure does not trap,
// an Exit, a Return, or a Resume of the handler's own code. A block
// entered by a jump begins where the label's path runs through it.
Flow Interp::ExecBlock(const Block& block, Frame& f) {
  size_t k = f.jump.empty() ? 0 : JumpHere(block, f);
  while (k < block.size()) {
    Flow flow = Flow::Normal;
    bool trapped = false;
    try {
      flow = Exec(block[k], f);
    } catch (RuntimeError& e) {
      raising_ = std::move(e);
      flow = Flow::Raised;
    }
    if (flow == Flow::Raised) {
      if (f.inHandler || f.mode == OnErrorKind::GoToZero) {
        Unhandled();
        throw std::move(raising_);
      }
      Trap(std::move(raising_), f);
      trapped = true;
    }
    if (trapped) {
      const Flow resumed = f.mode == OnErrorKind::ResumeNext ? Flow::ResumeNext : RunHandler(f);
      if (resumed == Flow::ResumeRetry) continue;
      DropKeptCall(f);
      flow = resumed == Flow::ResumeNext ? Flow::Normal : resumed == Flow::ResumeLabel ? Flow::Jump : resumed;
    } else if (!f.inHandler && flow != Flow::ResumeRetry) {
      DropKeptCall(f);  // its statement ran to its end (a Resume that retries one is the handler's end)
    }
    if (flow == Flow::Jump) {
      k = JumpHere(block, f);
      if (k == kNowhere) return Flow::Jump;
      continue;
    }
    if (flow != Flow::Normal) return flow;
    ++k;
  }
  return Flow::Normal;
}

// The body: a jump out of any block comes back to it, at the latest.
void Interp::ExecBody(Procedure& proc, Frame& f) { (void)ExecBlock(proc.body, f); }

// Memory that runs out in a statement is its Out of memory error, which
// the macro may trap like any other.
Flow Interp::Exec(const Stmt& s, Frame& f) {
  position.line = s.line;
  Poll();
  try {
    return ExecKind(s, f);
  } catch (const std::bad_alloc&) {
    Raise(VbaError::kOutOfMemory);
  } catch (const std::length_error&) {
    Raise(VbaError::kOutOfMemory);
  }
}

Flow Interp::ExecKind(const Stmt& s, Frame& f) {
  switch (s.kind) {
    case StmtKind::Assign: ExecAssign(s, f); return Flow::Normal;
    case StmtKind::CallStmt: return ExecCall(s, f);
    case StmtKind::If: return ExecIf(s, f);
    case StmtKind::For: return ExecFor(s, f);
    case StmtKind::ForEach: return ExecForEach(s, f);
    case StmtKind::Do: return ExecDo(s, f);
    case StmtKind::With: return ExecWith(s, f);
    case StmtKind::ReDim: ExecReDim(s, f); return Flow::Normal;
    case StmtKind::Exit:
      if (s.tail->exit == ExitKind::For) return Flow::ExitFor;
      if (s.tail->exit == ExitKind::Do) return Flow::ExitDo;
      // Leaving the procedure from its handler clears Err.
      if (f.inHandler) ClearErr();
      return Flow::ExitProc;
    case StmtKind::OnError: return ExecOnError(s, f);
    case StmtKind::Select: return ExecSelect(s, f);
    case StmtKind::DebugPrint: ExecDebugPrint(s, f); return Flow::Normal;
    case StmtKind::Erase: ExecErase(s, f); return Flow::Normal;
    case StmtKind::MidAssign: ExecMidAssign(s, f); return Flow::Normal;
    case StmtKind::File: ExecFile(s, f); return Flow::Normal;
    case StmtKind::Resume: return ExecResume(s, f);
    case StmtKind::GoTo: f.jump = s.tail->path; return Flow::Jump;
    case StmtKind::GoSub: return ExecGoSub(s, f);
    case StmtKind::Return:
      if (f.gosubs == 0) Raise(VbaError::kReturnWithoutGoSub);
      return Flow::Return;
    case StmtKind::Error: return ExecError(s, f);
    case StmtKind::LSet:
    case StmtKind::RSet: ExecLSet(s, f); return Flow::Normal;
    case StmtKind::Label:
      if (s.tail->lineNumber >= 0) f.lineNumber = s.tail->lineNumber;
      return Flow::Normal;
    case StmtKind::Stop:
    case StmtKind::End: throw EndRun{};
    case StmtKind::Dim: return Flow::Normal;
  }
  return Flow::Normal;
}

Flow Interp::ExecResume(const Stmt& s, Frame& f) {
  if (!f.inHandler) Raise(VbaError::kResumeWithoutError);
  f.inHandler = false;
  ClearErr();
  switch (s.tail->resume) {
    case ResumeKind::Next: return Flow::ResumeNext;
    case ResumeKind::Retry: return Flow::ResumeRetry;
    case ResumeKind::Label: break;
  }
  f.jump = s.tail->path;
  return Flow::ResumeLabel;
}

// On Error GoTo -1 ends the running handler (the next error is trapped
// again) and keeps the mode; the handler's code then goes on from where
// the error came where it may (RunHandler), at the statement after this
// one (its path). Every On Error clears Err.
Flow Interp::ExecOnError(const Stmt& s, Frame& f) {
  ClearErr();
  if (s.tail->onError != OnErrorKind::GoToMinusOne) {
    f.mode = s.tail->onError;
    f.handler = s.tail->path;
    return Flow::Normal;
  }
  f.inHandler = false;
  if (!HandlerMayLeave(f)) return Flow::Normal;
  f.jump = s.tail->path;
  return Flow::LeaveHandler;
}

// A number outside 1 to 65535 is Invalid procedure call (0 too, as for
// Err.Raise 0); any other is raised with the text Err.Raise gives it. The
// table's texts are counted, never refused.
Flow Interp::ExecError(const Stmt& s, Frame& f) {
  int32_t number = ToLong(Eval(*s.value, f));
  if (number <= 0 || number > 65535) number = ErrorNumber(VbaError::kInvalidCall);
  const ValueMemory::Unrefused text;
  raising_ = RuntimeError{number, VString(TextOfNumber(number))};
  return Flow::Raised;
}

namespace {

// Whether evaluating the target of a property put runs no macro code: a
// chain of members of objects, or of array elements, whose arguments
// change nothing.
bool TargetRunsNoCode(const Expr& target) {
  constexpr int kLongest = 64;
  const Expr* e = &target;
  for (int k = 0; e && k < kLongest; ++k) {
    if (e->kind == ExprKind::Name)
      return e->ref == RefKind::AppMember || e->ref == RefKind::Local || e->ref == RefKind::ModuleVar;
    if (e->kind == ExprKind::Call) {
      for (const Expr* arg : e->Args())
        if (!HasNoEffects(*arg)) return false;
    } else if (e->kind != ExprKind::Member) {
      return false;
    }
    e = e->left;
  }
  return e == nullptr;
}

}  // namespace

// A variable put to an object's property is converted where it is, when
// nothing on the way to the property can change it; anything else is
// evaluated first and stored.
void Interp::ExecAssign(const Stmt& s, Frame& f) {
  const Expr& target = *s.target;
  const bool put =
      target.kind == ExprKind::Member || (target.kind == ExprKind::Call && target.left->kind == ExprKind::Member);
  if (put && !s.isSet && HasNoEffects(*s.value) && TargetRunsNoCode(target)) {
    Value scratch;
    const Value& v = EvalRef(*s.value, f, scratch);
    if (v.type != VType::Object) {
      if (target.kind == ExprKind::Call) {
        const ExprList args = target.Args();
        Member(*target.left, &args, &v, f);
      } else {
        Member(target, nullptr, &v, f);
      }
      return;
    }
  }
  if (AppendInPlace(s, f)) return;
  // The arrays the target lies in stay while a value that may run code is
  // evaluated, as the language keeps them (an Erase or a ReDim there is
  // error 10); the target itself is found once the value is known.
  PlaceHold hold;
  if (!HasNoEffects(*s.value)) HoldTargetArrays(target, f, hold);
  Store(target, Eval(*s.value, f), s.isSet, f);
}

// The target is the callee, or a Call of it that carries the arguments.
Flow Interp::ExecCall(const Stmt& s, Frame& f) {
  const bool withArgs = s.target->kind == ExprKind::Call;
  const Expr& t = withArgs ? *s.target->left : *s.target;
  const ExprList args = withArgs ? s.target->Args() : ExprList();
  const bool ofErr =
      t.kind == ExprKind::Member && t.left && t.left->kind == ExprKind::Name && t.left->ref == RefKind::Err;
  if (ofErr && SameName(*t.name, "Raise")) {
    raising_ = ErrRaised(args, f);
    return Flow::Raised;
  }
  if (t.kind == ExprKind::Name && t.ref == RefKind::Procedure) {
    CallProcedure(*t.proc, args, f);
  } else if (t.kind == ExprKind::Name && t.ref == RefKind::Builtin) {
    CallBuiltin(t.slot, args, f);
  } else if (t.kind == ExprKind::Name && t.ref == RefKind::AppMember) {
    IDispatch* app = host.Application();
    if (!app) Raise(VbaError::kObjectNotSet);
    Invoke(app, t.slot, DISPATCH_METHOD | DISPATCH_PROPERTYGET, args, nullptr, f, t.name);
  } else if (t.kind == ExprKind::Member) {
    Member(t, &args, nullptr, f);
  } else if (args.empty()) {
    Eval(t, f);
  } else {
    Raise(VbaError::kUndefinedProcedure);
  }
  return Flow::Normal;
}

template <class Test>
bool Interp::HeadHolds(Frame& f, bool resumed, Flow& leave, Test test) {
  for (;;) {
    try {
      return test();
    } catch (RuntimeError& e) {
      const Flow flow = TrapInHead(e, f);
      if (flow == Flow::ResumeRetry) continue;
      DropKeptCall(f);
      if (flow == Flow::ResumeNext) return resumed;
      leave = flow;
      return false;
    }
  }
}

// A condition that fails under a trap and is resumed at the next
// statement runs its own block, as the language does.
Flow Interp::ExecIf(const Stmt& s, Frame& f) {
  const StmtTail& t = *s.tail;
  if (const Block* entered = Entered(t.blocks, f)) return ExecBlock(*entered, f);
  for (size_t k = 0; k < t.blocks.size(); ++k) {
    if (k < t.conditions.size()) {
      Flow leave = Flow::Normal;
      const bool holds = HeadHolds(f, true, leave, [&] { return Truth(Eval(*t.conditions[k], f)); });
      if (leave != Flow::Normal) return leave;
      if (!holds) continue;
    }
    return ExecBlock(t.blocks[k], f);
  }
  return Flow::Normal;
}


const RunningLoop* Interp::RunningEntered(const Block& body, Frame& f) {
  if (!Entering(body, f)) return nullptr;
  for (const RunningLoop* loop = f.loops; loop; loop = loop->outer)
    if (loop->body == &body) return loop;
  return nullptr;
}

// A loop cannot be entered by a jump from outside: its counter's end and
// step, or its items, are not there. A handler's jump into the loop the
// error came in (running further out in the call) goes on in that loop.
Flow Interp::ExecFor(const Stmt& s, Frame& f) {
  const StmtTail& t = *s.tail;
  const RunningLoop* running = RunningEntered(t.body, f);
  if (!running) RefuseEntry(t.body, f, VbaError::kForNotInitialized);
  Value end;
  Value step;
  if (running) {
    end = *running->end;
    step = *running->step;
  } else {
    const Value start = Eval(*s.value, f);
    end = Eval(*t.limit, f);
    step = t.step ? Eval(*t.step, f) : Value::Int(1);
    Store(*s.target, start, false, f);
  }
  const bool up = ToDouble(step) >= 0;
  const LoopScope scope(f, {.body = &t.body, .end = &end, .step = &step});
  bool entered = running != nullptr;
  for (;;) {
    if (!entered) {
      Poll();
      const Value current = *VariableOf(*s.target, f);
      if (!Binary(up ? BinOp::Le : BinOp::Ge, current, end).b) return Flow::Normal;
    }
    entered = false;
    const Flow flow = ExecBlock(t.body, f);
    if (flow == Flow::ExitFor) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
    Store(*s.target, Binary(BinOp::Add, *VariableOf(*s.target, f), step), false, f);
  }
}

// The array is locked while the loop runs; the elements are taken as they
// were when it began.
Flow Interp::ExecForEach(const Stmt& s, Frame& f) {
  const RunningLoop* running = RunningEntered(s.tail->body, f);
  if (!running) RefuseEntry(s.tail->body, f, VbaError::kForNotInitialized);
  if (running && running->cursor) return ForEachInCollection(s, f, running, nullptr);
  ArrayRef items;
  PlaceHold lock;
  size_t own = 0;
  size_t& n = running ? *running->at : own;
  bool rows = false;
  size_t count = 0;
  if (running) {
    items = *running->items;
    rows = running->rows;
    count = running->count;
  } else {
    const Value group = Eval(*s.value, f);
    if (group.type == VType::Object && !group.Dispatch()) Raise(VbaError::kObjectNotSet);
    if (group.type == VType::Object && AsCollection(group.Dispatch())) return ForEachInCollection(s, f, nullptr, &group);
    if (group.type != VType::Array || !group.arr) Raise(VbaError::kTypeMismatch);
    // The elements as they were: a copy of the values (each is copied
    // again as the loop variable takes it), unless no one else holds the
    // array.
    items = group.arr;
    if (group.arr.use_count() > 1) {
      items = EmptyArray(group.arr->element, group.arr->record);
      items->items = group.arr->items;
    }
    lock.Add(group.arr);
    // An array of records gives each element's record from its row.
    rows = HoldsRecords(*items);
    count = rows ? items->items.size() / items->record->fields.size() : items->items.size();
  }
  const LoopScope scope(f, {.body = &s.tail->body, .items = &items, .at = &n, .count = count, .rows = rows});
  bool entered = running != nullptr;
  for (; n < count; ++n) {
    if (!entered) {
      Poll();
      Value row;
      const Value& item = rows ? (row = RecordAt(items, n)) : items->items[n];
      Store(*s.target, item, item.type == VType::Object, f);
    }
    entered = false;
    const Flow flow = ExecBlock(s.tail->body, f);
    if (flow == Flow::ExitFor) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
  }
  return Flow::Normal;
}

// A jump into the body runs it from the label, then the loop goes on as
// it would. A head test that fails under a trap and is resumed at the
// next statement runs the body; a foot test so resumed ends the loop.
Flow Interp::ExecDo(const Stmt& s, Frame& f) {
  const StmtTail& t = *s.tail;
  const auto test = [&] { return Truth(Eval(*s.value, f)); };
  bool entered = Entering(t.body, f);
  for (;;) {
    Poll();
    Flow leave = Flow::Normal;
    if (!entered && (t.test == DoTest::WhileBefore || t.test == DoTest::UntilBefore)) {
      const bool whileTest = t.test == DoTest::WhileBefore;
      const bool holds = HeadHolds(f, whileTest, leave, test);
      if (leave != Flow::Normal) return leave;
      if (holds != whileTest) return Flow::Normal;
    }
    entered = false;
    const Flow flow = ExecBlock(t.body, f);
    if (flow == Flow::ExitDo) return Flow::Normal;
    if (flow != Flow::Normal) return flow;
    if (t.test == DoTest::WhileAfter || t.test == DoTest::UntilAfter) {
      const bool whileTest = t.test == DoTest::WhileAfter;
      const bool holds = HeadHolds(f, !whileTest, leave, test);
      if (leave != Flow::Normal) return leave;
      if (holds != whileTest) return Flow::Normal;
    }
  }
}

// With an object, or a record: a record kept in a variable, an element or
// a field is used where it is kept. The expression is evaluated once,
// whatever it turns out to be.
Flow Interp::ExecWith(const Stmt& s, Frame& f) {
  if (Entering(s.tail->body, f)) return ReenterWith(s, f);
  WithItem item;
  item.body = &s.tail->body;
  // The hold moves into the frame's With blocks: its place stays put.
  item.place = item.hold.Pin(PlaceOf(*s.value, f, item.hold, &item.value));
  if (const RecordSpan fields = item.place ? RecordFields(*item.place) : RecordSpan()) {
    item.record = fields.type;
  } else {
    // An object (or anything else) is the block's value: nothing it was
    // found in stays held.
    if (item.place) item.value = *item.place;
    item.place = nullptr;
    item.hold.Release();
  }
  const VType type = item.place ? VType::Record : item.value.type;
  if (type != VType::Object && type != VType::Record) Raise(VbaError::kObjectRequired);
  WithScope scope(f, std::move(item));
  return ExecBlock(s.tail->body, f);
}

// The first case one of whose clauses holds runs; Case Else when none does.
// A clause that fails under a trap and is resumed at the next statement
// runs its case's block; a tested value that fails leaves the whole
// statement, as nothing can be compared with it.
Flow Interp::ExecSelect(const Stmt& s, Frame& f) {
  const StmtTail& t = *s.tail;
  if (const Block* entered = Entered(t.blocks, f)) return ExecBlock(*entered, f);
  const Value tested = Eval(*s.value, f);
  const bool text = TextCompare(f);
  int32_t from = 0;
  for (size_t k = 0; k < t.blocks.size(); ++k) {
    const int32_t to = t.caseEnds[k];
    const bool isElse = t.hasElse && k + 1 == t.blocks.size();
    bool holds = isElse;
    for (int32_t c = from; c < to && !holds; ++c) {
      const CaseClause& clause = t.clauses[static_cast<size_t>(c)];
      Flow leave = Flow::Normal;
      holds = HeadHolds(f, true, leave, [&] { return ClauseHolds(clause, tested, text, f); });
      if (leave != Flow::Normal) return leave;
    }
    from = to;
    if (holds) return ExecBlock(t.blocks[k], f);
  }
  return Flow::Normal;
}

bool Interp::ClauseHolds(const CaseClause& clause, const Value& tested, bool text, Frame& f) {
  Value scratch;
  const Value& a = EvalRef(*clause.a, f, scratch);
  // Nothing compares equal to Null, nor Null to anything.
  if (tested.type == VType::Null || a.type == VType::Null) return false;
  switch (clause.kind) {
    case CaseClause::Kind::Value: return Compare(tested, a, text) == 0;
    case CaseClause::Kind::Is: return Binary(clause.op, tested, a, text).b;
    case CaseClause::Kind::Range: {
      // The lower bound is read in place only when the upper one cannot
      // change it.
      const bool inPlace = HasNoEffects(*clause.b);
      const Value lower = inPlace ? Value() : a;
      Value upper;
      return Compare(tested, inPlace ? a : lower, text) >= 0 && Compare(tested, EvalRef(*clause.b, f, upper), text) <= 0;
    }
  }
  return false;
}

void Interp::RefuseEntry(const Block& body, Frame& f, VbaError error) {
  if (!Entering(body, f)) return;
  f.jump = {};
  Raise(error);
}

// Debug.Print: numbers with a blank before them (unless negative) and
// after them, texts as they are; ";" joins, "," goes on at the next zone of
// 14 columns; a separator at the end leaves the line open for the next
// Debug.Print. The statement's items are added to the open line, which a
// failing item (Out of memory included) cuts back to what it was: the
// statement adds nothing then, and on the fast paths costs what it adds,
// never a copy of the line (AddToDebugLine).
void Interp::ExecDebugPrint(const Stmt& s, Frame& f) {
  constexpr size_t kZone = 14;
  constexpr std::string_view kBlanks = "              ";
  static_assert(kBlanks.size() == kZone);
  const StmtTail& t = *s.tail;
  const size_t before = debugLine_.size();
  const size_t columnBefore = debugColumn_;
  const uint64_t linesBefore = debugLines_;
  char last = 0;
  try {
    for (size_t k = 0; k < t.conditions.size(); ++k) {
      if (const Expr* item = t.conditions[k]) {
        Value scratch;
        const Value& v = EvalRef(*item, f, scratch);
        VString text;
        if (IsNumberKind(v.type)) {
          text = PrintText(v);
          text += ' ';
          AddToDebugLine(text);
        } else {
          AddToDebugLine(v.type == VType::Null ? std::string_view("Null") : TextOf(v, text));
        }
      }
      last = t.separators[k];
      if (last == ',') AddToDebugLine(kBlanks.substr(debugColumn_ % kZone));
    }
  } catch (...) {
    // A function among the items may have printed and ended the line.
    if (debugLines_ == linesBefore) {
      debugLine_.resize(before);
      debugColumn_ = columnBefore;
    }
    throw;
  }
  debugOpen_ = true;
  if (last == 0) FlushDebugLine();
}

// The fast path adds to the line where it is kept and counts the column
// from what it adds; the plain one makes the line anew and counts it whole.
void Interp::AddToDebugLine(std::string_view text) {
  if (fast) {
    debugLine_.append(text);
    debugColumn_ += UnitCount(text);
    return;
  }
  VString line;
  line.reserve(debugLine_.size() + text.size());
  line.append(debugLine_).append(text);
  debugLine_.swap(line);
  debugColumn_ = UnitCount(debugLine_);
}

void Interp::FlushDebugLine() {
  if (!debugOpen_) return;
  host.DebugPrint(debugLine_);
  debugLine_.clear();
  debugColumn_ = 0;
  ++debugLines_;
  debugOpen_ = false;
}

namespace {

// Lets go of a dynamic array's elements and bounds: in its own block when
// nothing else holds it, so that giving memory back takes none (the budget
// may be spent); else the array becomes a new one without elements.
void DropElements(Value& array) {
  if (array.arr.use_count() == 1) {
    VVector<Value>().swap(array.arr->items);
    VVector<ArrayBound>().swap(array.arr->bounds);
    return;
  }
  ArrayRef empty = EmptyArray(array.arr->element, array.arr->record);
  empty->textLength = array.arr->textLength;
  array.arr = std::move(empty);
}

// A fixed array's elements at their default: in place when they are not
// records and nothing else holds the array (taking nothing), else as a new
// array of the same bounds, put in place only once it is made, so that an
// array that stays fixed is never left without its shape.
void ResetElements(Value& array) {
  ArrayData& data = *array.arr;
  if (array.arr.use_count() == 1 && data.element != DeclType::Record) {
    const Value blank = data.textLength ? FixedTextDefault(data.textLength) : DefaultOf(data.element, data.record);
    for (Value& item : data.items) item = blank;
    return;
  }
  const std::vector<ArrayBound> bounds(data.bounds.begin(), data.bounds.end());
  ArrayRef reset = FixedArray(data.element, data.record, bounds);
  MakeFixedTexts(*reset, data.textLength);
  array.arr = std::move(reset);
}

}  // namespace

// Erase: a fixed array's elements go back to their default (also one
// reached through a parameter: the array knows it is fixed), a dynamic
// array's go (the array has no bounds until the next ReDim).
void Interp::ExecErase(const Stmt& s, Frame& f) {
  for (const Expr* target : s.tail->conditions) {
    PlaceHold hold;
    Value* v = PlaceOf(*target, f, hold);
    if (!v || v->type != VType::Array || !v->arr) Raise(VbaError::kTypeMismatch);
    RefuseIfLocked(*v);
    if (v->arr->fixed) ResetElements(*v);
    else DropElements(*v);
  }
}

// Mid(text, start[, length]) = part: part's first characters replace as
// many of text's from start, no more than length and no further than
// text's end; text keeps its length. The target is found first and held
// while the rest is evaluated.
void Interp::ExecMidAssign(const Stmt& s, Frame& f) {
  const ExprList args = s.target->Args();
  if (args.size() < 2 || args.size() > 3) Raise(VbaError::kArgumentCount);
  PlaceHold hold;
  Value* into = PlaceOf(*args[0], f, hold);
  if (!into) Raise(VbaError::kInvalidCall);
  const int32_t start = ToLong(Eval(*args[1], f));
  const bool limited = args.size() == 3 && args[2]->kind != ExprKind::Missing;
  const int32_t length = limited ? ToLong(Eval(*args[2], f)) : 0;
  Value scratch;
  const Value& part = EvalRef(*s.value, f, scratch);
  VString partText;
  const std::string_view partView = TextOf(part, partText);
  if (fast && into->type == VType::String && into->text && !hold.type.isConst && (!limited || length >= 0) &&
      OverwriteInPlace(*into->text, into->i, start, partView, limited ? static_cast<size_t>(length) : SIZE_MAX))
    return;
  VString text;
  VU16 units = Units(TextOf(*into, text));
  const VU16 replacement = Units(partView);
  if (start < 1 || static_cast<size_t>(start) > units.size() || (limited && length < 0)) Raise(VbaError::kInvalidCall);
  size_t count = std::min(replacement.size(), units.size() - static_cast<size_t>(start) + 1);
  if (limited) count = std::min(count, static_cast<size_t>(length));
  units.replace(static_cast<size_t>(start) - 1, count, replacement, 0, count);
  AssignTo(*into, Value::Str(TextOfUnits(units)), hold.type);
}

namespace {

// ReDim Preserve: the elements of old that the new shape still has go to
// fresh, moved when no one else holds old. An array of records keeps its
// fields in a row; one that is not of the other's kind (a Variant array)
// takes or gives whole records.
void KeepElements(const ArrayRef& old, ArrayData& fresh) {
  const bool own = old.use_count() == 1;
  const bool oldRows = HoldsRecords(*old);
  const bool freshRows = HoldsRecords(fresh);
  if (oldRows && freshRows && old->record != fresh.record) Raise(VbaError::kTypeMismatch);
  const size_t width = freshRows ? fresh.record->fields.size() : 1;
  const size_t count = fresh.items.size() / width;
  // The work is counted before anything moves: a stop it lets in leaves
  // the old array whole.
  if (WorkMeter* meter = ThreadValueMemory().Meter()) meter->Add(fresh.items.size());
  std::vector<int32_t> at(fresh.bounds.size());
  for (size_t n = 0; n < count; ++n) {
    size_t rest = n;
    bool inside = true;
    for (size_t d = 0; d < at.size(); ++d) {
      const ArrayBound& b = fresh.bounds[d];
      at[d] = b.lower + static_cast<int32_t>(rest % static_cast<size_t>(b.count));
      rest /= static_cast<size_t>(b.count);
      const ArrayBound& was = old->bounds[d];
      inside = inside && at[d] >= was.lower && at[d] < int64_t{was.lower} + was.count;
    }
    if (!inside) continue;
    const size_t from = ElementIndex(*old, at.data(), at.size());
    if (oldRows && freshRows) {
      for (size_t k = 0; k < width; ++k) {
        Value& kept = old->items[from * width + k];
        Value& into = fresh.items[n * width + k];
        if (own) {
          into = std::move(kept);
        } else {
          // A field declared with bounds stays fixed in the copy.
          into = CopyValue(kept);
          KeepFixed(IsFixedArray(kept), into);
        }
      }
      continue;
    }
    if (freshRows) {
      const Value& kept = old->items[from];
      const RecordSpan source = RecordFields(kept, fresh.record);
      if (!source) Raise(VbaError::kTypeMismatch);
      Value record = CopyValue(kept);
      const RecordSpan copied = RecordFields(record);
      for (size_t k = 0; k < width; ++k) fresh.items[n * width + k] = std::move(copied[k]);
      continue;
    }
    if (oldRows) {
      fresh.items[n] = CopyValue(RecordAt(old, from));
      continue;
    }
    Value& kept = old->items[from];
    fresh.items[n] = own ? std::move(kept) : CopyValue(kept);
  }
}

// ReDim Preserve keeps the elements only as the language does: of an
// array that has bounds, as many dimensions, every one but the last as it
// was and the last's lower bound as it was (only its upper bound moves).
// Anything else is Subscript out of range, with the array kept whole.
void RefuseReshape(const Value& target, const std::vector<ArrayBound>& bounds) {
  if (target.type != VType::Array || !target.arr || target.arr->bounds.empty()) return;
  const VVector<ArrayBound>& was = target.arr->bounds;
  if (was.size() != bounds.size() || was.back().lower != bounds.back().lower) Raise(VbaError::kSubscript);
  for (size_t d = 0; d + 1 < bounds.size(); ++d)
    if (was[d].lower != bounds[d].lower || was[d].count != bounds[d].count) Raise(VbaError::kSubscript);
}

}  // namespace

void Interp::ExecReDim(const Stmt& s, Frame& f) {
  for (const ReDimItem& item : s.tail->redims) {
    if (item.upper.size() > kMaxDimensions) Raise(VbaError::kSubscript);
    std::vector<ArrayBound> bounds;
    for (size_t k = 0; k < item.upper.size(); ++k) {
      const int32_t lower = item.lower[k] ? ToLong(Eval(*item.lower[k], f)) : 0;
      // An upper bound below the lower is Subscript out of range, found
      // before anything of the array is given up.
      const int64_t count = int64_t{ToLong(Eval(*item.upper[k], f))} - lower + 1;
      if (count <= 0 || count > kMaxArrayElements) Raise(count <= 0 ? VbaError::kSubscript : VbaError::kOutOfMemory);
      bounds.push_back({lower, static_cast<int32_t>(count)});
    }
    // A variable's element type is its declaration's, a field's its array's.
    // Only an array or a Variant takes new bounds: a record or a number
    // stays what its declaration says.
    PlaceHold hold;
    Value* target = PlaceOf(*item.target, f, hold);
    if (!target || (!hold.type.isArray && hold.type.type != DeclType::Variant)) Raise(VbaError::kTypeMismatch);
    RefuseIfLocked(*target);
    // A fixed array reached through a parameter or a Variant keeps its
    // shape and its elements (one named directly is refused at load).
    RefuseIfFixed(*target);
    if (s.tail->preserve) RefuseReshape(*target, bounds);
    const VarInfo* decl = DeclOf(*item.target, f);
    const PlaceType declared = decl ? TypeOfName(*item.target, f) : PlaceType{};
    const bool ofField = !decl && target->type == VType::Array && target->arr;
    const DeclType element = decl ? declared.type : ofField ? target->arr->element : DeclType::Variant;
    const UserType* record = decl ? declared.record : ofField ? target->arr->record : nullptr;
    const uint16_t textLength = decl ? declared.textLength : ofField ? target->arr->textLength : 0;
    if (!s.tail->preserve && target->type == VType::Array && target->arr) {
      // The old elements go first, so that their memory serves the new
      // ones; a ReDim that fails leaves the array without elements.
      DropElements(*target);
    }
    Value fresh;
    fresh.type = VType::Array;
    fresh.arr = MakeArray(element, record, bounds);
    MakeFixedTexts(*fresh.arr, textLength);
    if (s.tail->preserve && target->type == VType::Array && target->arr &&
        target->arr->bounds.size() == fresh.arr->bounds.size())
      KeepElements(target->arr, *fresh.arr);
    *target = std::move(fresh);
  }
}

// Arguments: at least the required parameters, at most all of them
// unless the last is a ParamArray.
Value Interp::CallProcedure(Procedure& proc, ExprList args, Frame& caller) {
  const int given = static_cast<int>(args.size());
  if (given < proc.requiredCount || (!proc.paramArray && given > proc.paramCount))
    Raise(VbaError::kArgumentCount);
  char here = 0;
  if (depth_ >= kMaxCallDepth || (stackFloor_ && &here < stackFloor_)) Raise(VbaError::kOutOfStack);
  Frame f;
  f.proc = &proc;
  f.slots.resize(proc.vars.size());
  InitFrame(proc, f, args, caller);
  KeepPosition keep(*this);
  position = {&proc, proc.line};
  ++depth_;
  struct Depth {
    int& d;
    ~Depth() { --d; }
  } depth{depth_};
  struct Kept {
    Interp& in;
    const Frame& f;
    ~Kept() { in.DropKeptCall(f); }
  } kept{*this, f};
  ExecBody(proc, f);
  return proc.resultSlot >= 0 ? std::move(f.slots[static_cast<size_t>(proc.resultSlot)].Get()) : Value();
}

// Parameters: ByRef to a variable, an element or a field of the same
// declared type (or both Variant) shares the caller's storage, and so does
// a ByRef Variant parameter given any of them (what it stores is coerced
// to the place's type); anything else is a copy: a constant, an
// expression, a place in parentheses. An array parameter of a declared
// element type takes only an array of that type (Type mismatch else). An
// optional parameter left out takes its default (a Variant without one is
// Missing); a ParamArray takes the rest as a Variant array from 0. Static
// variables keep their storage in the procedure, made at its first call.
void Interp::InitFrame(Procedure& proc, Frame& f, ExprList args, Frame& caller) {
  const int fixed = proc.paramCount - (proc.paramArray ? 1 : 0);
  for (int k = 0; k < fixed; ++k) {
    const Expr* arg = static_cast<size_t>(k) < args.size() ? args[static_cast<size_t>(k)] : nullptr;
    PassArgument(proc.vars[static_cast<size_t>(k)], k, arg, f, caller);
  }
  if (proc.paramArray) {
    const ExprList rest = args.size() > static_cast<size_t>(fixed) ? args.subspan(static_cast<size_t>(fixed))
                                                                    : ExprList();
    PassParamArray(rest, f.slots[static_cast<size_t>(fixed)].own, caller);
  }
  MakeVariables(proc, f);
}

void Interp::PassArgument(const VarInfo& param, int k, const Expr* arg, Frame& f, Frame& caller) {
  Slot& slot = f.slots[static_cast<size_t>(k)];
  if (!arg || arg->kind == ExprKind::Missing) {
    if (!param.optional) Raise(VbaError::kArgumentNotOptional);
    if (param.init) slot.own = Coerce(Eval(*param.init, f), param.type, param.record);
    else if (param.type == DeclType::Variant && !param.isArray) slot.own = Value::Missing();
    else InitVariable(param, slot.own, f);
    return;
  }
  Value v;
  bool standsIn = false;
  if (!param.byRef) v = Eval(*arg, caller);
  else if (ShareArgument(param, k, *arg, f, caller, v, standsIn)) return;
  if (param.isArray && (v.type != VType::Array || !OfElementType(v, param.type, param.record)))
    Raise(VbaError::kTypeMismatch);
  slot.own = param.isArray ? CopyValue(std::move(v)) : Coerce(std::move(v), param.type, param.record);
  KeepFixed(standsIn, slot.own);
}

bool Interp::ShareArgument(const VarInfo& param, int k, const Expr& arg, Frame& f, Frame& caller, Value& v,
                           bool& standsIn) {
  PlaceHold hold;
  Value* place = PlaceOf(arg, caller, hold, &v);
  if (!place) return false;
  const PlaceType t = hold.type;
  const bool same = t.type == param.type && t.record == param.record && t.isArray == param.isArray &&
                    (t.isArray || t.textLength == 0);
  const bool anyToVariant = param.type == DeclType::Variant && !param.isArray;
  // A fixed-length text is shared with a String parameter, which stores
  // into it as its length says.
  const bool fixedText = t.textLength && !t.isArray && param.type == DeclType::String && !param.isArray;
  if (!t.isConst && (same || anyToVariant || fixedText)) {
    if (!same) f.retyped.emplace_back(k, t);
    place = hold.Pin(place);
    if (!hold.Empty()) f.held.push_back(std::move(hold));
    f.slots[static_cast<size_t>(k)].ref = place;
    return true;
  }
  v = *place;
  standsIn = IsFixedArray(v);
  return false;
}

void Interp::PassParamArray(ExprList rest, Value& all, Frame& caller) {
  all.type = VType::Array;
  all.arr = MakeArray(DeclType::Variant, nullptr, {{0, static_cast<int32_t>(rest.size())}});
  for (size_t k = 0; k < rest.size(); ++k) {
    Value item = Eval(*rest[k], caller);
    const bool standsIn = IsFixedArray(item);
    all.arr->items[k] = CopyValue(std::move(item));
    KeepFixed(standsIn, all.arr->items[k]);
  }
}

void Interp::MakeVariables(Procedure& proc, Frame& f) {
  if (!proc.staticsReady) {
    bool any = false;
    for (const VarInfo& v : proc.vars) any = any || v.isStatic;
    if (any) {
      auto statics = std::make_unique<VVector<Value>>(proc.vars.size());
      for (size_t k = static_cast<size_t>(proc.paramCount); k < proc.vars.size(); ++k)
        if (proc.vars[k].isStatic) InitVariable(proc.vars[k], (*statics)[k], f);
      proc.statics = std::move(statics);
    }
    proc.staticsReady = true;
  }
  for (size_t k = static_cast<size_t>(proc.paramCount); k < proc.vars.size(); ++k) {
    if (proc.vars[k].isStatic) f.slots[k].ref = &(*proc.statics)[k];
    else InitVariable(proc.vars[k], f.slots[k].own, f);
  }
}

// A declared variable starts as its type's default; a fixed array gets
// its elements and a constant its value.
void Interp::InitVariable(const VarInfo& v, Value& into, Frame& f) {
  if (v.isConst) {
    into = Coerce(Eval(*v.init, f), v.type, v.record);
  } else if (v.isArray) {
    std::vector<ArrayBound> bounds;
    for (size_t d = 0; d < v.upper.size(); ++d) {
      const int32_t lower = v.lower[d] ? ToLong(Eval(*v.lower[d], f)) : 0;
      const int64_t count = int64_t{ToLong(Eval(*v.upper[d], f))} - lower + 1;
      if (count < 0) Raise(VbaError::kSubscript);
      if (count > kMaxArrayElements) Raise(VbaError::kOutOfMemory);
      bounds.push_back({lower, static_cast<int32_t>(count)});
    }
    into.type = VType::Array;
    ArrayRef made = v.upper.empty() ? EmptyArray(v.type, v.record) : FixedArray(v.type, v.record, bounds);
    MakeFixedTexts(*made, v.textLength);
    into.arr = std::move(made);
  } else {
    into = v.textLength ? FixedTextDefault(v.textLength) : DefaultOf(v.type, v.record);
  }
}

// In declaration order, so that a constant may use the ones before it.
void Interp::InitVariables(const std::vector<VarInfo>& vars, size_t first, Frame& f, std::vector<Value*> storage) {
  for (size_t k = first; k < vars.size(); ++k) InitVariable(vars[k], *storage[k], f);
}

// The module counts as having its values only once their block is made:
// they are then set in declaration order, a constant reading the ones
// before it (through this module, ready by then). A refusal on the way
// leaves the module without values, made again at their next use.
void Interp::EnsureModule(Module& module) {
  if (module.valuesReady) return;
  module.values.assign(module.vars.size(), Value());
  module.valuesReady = true;
  try {
    std::vector<Value*> storage;
    for (Value& v : module.values) storage.push_back(&v);
    Frame f;
    InitVariables(module.vars, 0, f, std::move(storage));
  } catch (...) {
    module.valuesReady = false;
    VVector<Value>().swap(module.values);
    throw;
  }
}

namespace {

Procedure* FindRunnable(Program& program, const std::string& module, const std::string& procedure) {
  for (auto& m : program.modules) {
    if (!SameName(m->name, module)) continue;
    for (auto& p : m->procs)
      if (SameName(*p->name, procedure) && !p->isFunction && p->paramCount == 0) return p.get();
  }
  return nullptr;
}

Procedure* FindHandler(Program& program, const std::string& procedure, size_t paramCount) {
  for (auto& m : program.modules)
    for (auto& p : m->procs)
      if (SameName(*p->name, procedure) && !p->isFunction && p->isPublic &&
          static_cast<size_t>(p->paramCount) == paramCount)
        return p.get();
  return nullptr;
}

// Calls proc with the texts as its arguments (literals, so ByRef
// parameters get copies). Every module's variables are made before the
// first statement, as the language has them from the project's load: a
// statement that fills the budget cannot leave a later one without them.
RunEnd Call(Program& program, Procedure* proc, const std::vector<std::string>& texts, const std::string& name,
            IRunHost& host, RunFailure* failure) {
  // Once the run and its values are gone, the collections only cycles
  // hold go too.
  struct Sweep {
    ~Sweep() { CollectCollectionCycles(); }
  } sweep;
  RunFailure failed;
  failed.procedure = name;
  Interp in(host);
  // Values built inside a statement count on the run's meter.
  ValueMemory::MeterScope metered(&in.work);
  try {
    if (!proc) Raise(VbaError::kUndefinedProcedure);
    for (auto& module : program.modules) in.EnsureModule(*module);
    std::vector<Value> values;
    for (const std::string& text : texts) values.push_back(Value::Str(text));
    std::vector<Expr> literals(values.size());
    std::vector<Expr*> args;
    for (size_t k = 0; k < values.size(); ++k) {
      literals[k].literal = &values[k];
      args.push_back(&literals[k]);
    }
    Frame outside;
    in.CallProcedure(*proc, args, outside);
    in.FlushDebugLine();
    return RunEnd::Completed;
  } catch (const EndRun&) {
    in.FlushDebugLine();
    return RunEnd::Ended;
  } catch (const RuntimeError& e) {
    in.Unhandled();
    failed.number = e.number;
    failed.description.assign(e.description.data(), std::min(e.description.size(), kMaxFailureText));
  } catch (const std::bad_alloc&) {
    in.Unhandled();
    failed.number = ErrorNumber(VbaError::kOutOfMemory);
    failed.description = ErrorText(VbaError::kOutOfMemory);
  }
  in.FlushDebugLine();
  if (in.raised.proc) failed.procedure = in.raised.proc->module->name + "." + *in.raised.proc->name;
  failed.line = in.raised.line;
  if (failure) *failure = std::move(failed);
  return RunEnd::Failed;
}

}  // namespace

RunEnd RunProcedure(Program& program, const std::string& module, const std::string& procedure, IRunHost& host,
                    RunFailure* failure) {
  return Call(program, FindRunnable(program, module, procedure), {}, module + "." + procedure, host, failure);
}

RunEnd RunEventHandler(Program& program, const std::string& procedure, const std::vector<std::string>& args,
                       IRunHost& host, RunFailure* failure) {
  Procedure* proc = FindHandler(program, procedure, args.size());
  if (!proc) return RunEnd::Missing;
  return Call(program, proc, args, proc->module->name + "." + procedure, host, failure);
}

}  // namespace compat_vba
