// Statements: a block run with its traps, the kinds of statement, and the
// statements that hold blocks (If, the loops, With, Select Case), the
// assignment and the call as a statement. Jumps and handlers are in
// jumps.cpp, calls in calls.cpp, the statements on arrays, on texts, on
// files and Debug.Print each in their own file.
#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>

#include "vba/front/lexer.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/interp/jumps.h"
#include "vba/interp/text_building.h"
#include "vba/library/builtins.h"
#include "vba/library/text.h"
#include "vba/values/collection.h"
#include "vba/values/fixed_text.h"
#include "vba/values/value_memory.h"
#include "vba/values/variant_kinds.h"

namespace compat_vba {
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
bool Interp::HeadHolds(Frame& f, bool holdsOnResumeNext, Flow& leave, Test test) {
  for (;;) {
    try {
      return test();
    } catch (RuntimeError& e) {
      const Flow flow = TrapInHead(e, f);
      if (flow == Flow::ResumeRetry) continue;
      DropKeptCall(f);
      if (flow == Flow::ResumeNext) return holdsOnResumeNext;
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

}  // namespace compat_vba
