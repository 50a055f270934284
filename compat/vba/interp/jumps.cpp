// Jumps and handlers: GoTo to any label of the procedure, GoSub and
// Return, On Error, the handler's label and a Resume's, the Error
// statement, and what a trap does with an error in a block's head. A jump is its label's path (resolve.cpp): the blocks on
// the way out are left (a For Each's items and a With's object given up
// as by Exit) until one holds the path, which goes on there, entering the
// If, Select Case and Do blocks the path runs through, and the For, For
// Each and With blocks running further out in the call (the handler's
// code and a GoSub's routine run inside the statement that called them).
#include <span>

#include "vba/front/lexer.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/interp/jumps.h"
#include "vba/values/value_memory.h"

namespace compat_vba {
namespace {

// GoSub routines and handlers running at once in one call, beyond which
// another one is Out of stack space, as is one that leaves less than the
// margin of the thread's stack. A handler may go a few beyond, into half
// the margin, so that the error of routines nested too deep reaches it.
constexpr int kMaxNested = 5000;
constexpr int kHandlerReserve = 4;

bool Holds(std::span<const JumpStep> path, const Block& block) {
  if (block.empty()) return false;
  for (const JumpStep& step : path)
    if (step.block == block.data()) return true;
  return false;
}

}  // namespace

// The path's level in this block: the jump goes on at its statement, and
// is done there when that is the label.
size_t Interp::JumpHere(const Block& block, Frame& f) {
  for (size_t level = 0; level < f.jump.size(); ++level) {
    const JumpStep step = f.jump[level];
    if (step.block != block.data()) continue;
    if (level + 1 == f.jump.size()) f.jump = {};
    return static_cast<size_t>(step.index);
  }
  return kNowhere;
}

const Block* Interp::Entered(std::span<const Block> blocks, Frame& f) {
  if (f.jump.empty()) return nullptr;
  for (const Block& b : blocks)
    if (Holds(f.jump, b)) return &b;
  return nullptr;
}

bool Interp::Entering(const Block& body, Frame& f) { return !f.jump.empty() && Holds(f.jump, body); }

namespace {

// Takes one back from a count raised just before the scope began: a
// GoSub routine or a nested run that ends however it ends.
struct CountDown {
  int& n;
  ~CountDown() { --n; }
};

}  // namespace

// A GoSub's routine runs from its label, as far as a Return; the
// statements after the GoSub then run with the loops and With blocks
// around it as they were. A routine that reaches the body's end ends the
// procedure.
Flow Interp::ExecGoSub(const Stmt& s, Frame& f) {
  ++f.gosubs;
  const CountDown done{f.gosubs};
  const Flow flow = RunFromLabel(s.tail->path, f);
  return flow == Flow::Return ? Flow::Normal : flow;
}

// The body from the label on, inside the statement that runs it: a jump
// in it goes on inside it too.
Flow Interp::RunFromLabel(std::span<const JumpStep> label, Frame& f) {
  EnterNested(f);
  const CountDown done{f.nested};
  f.jump = label;
  const Flow flow = ExecBlock(f.proc->body, f);
  return flow == Flow::Normal ? Flow::ExitProc : flow;
}

void Interp::EnterNested(Frame& f, bool handler) {
  char here = 0;
  const int most = kMaxNested + (handler ? kHandlerReserve : 0);
  const char* floor = handler ? handlerFloor_ : stackFloor_;
  if (f.nested >= most || (floor && &here < floor)) Raise(VbaError::kOutOfStack);
  ++f.nested;
}

// The handler's code, from its label on, as far as a Resume (what it
// returns), an Exit Sub or the body's end (the procedure ends), inside the
// statement that failed, with the loops and With blocks around it running.
// An error in it is not trapped. A handler that ends itself with On Error
// GoTo -1 leaves its code where it may (HandlerMayLeave): the statement
// after that one goes on as a jump from the failed statement would, so that
// a handler that retries takes no more of the stack at its millionth pass
// than at its first.
Flow Interp::RunHandler(Frame& f) {
  EnterNested(f, true);
  HandlerRun run{f.loops, f.with.size(), f.nested};
  struct Done {
    Frame& f;
    const HandlerRun* outer;
    ~Done() {
      --f.nested;
      f.handling = outer;
    }
  } done{f, f.handling};
  f.handling = &run;
  f.inHandler = true;
  f.jump = f.handler;
  const Flow flow = ExecBlock(f.proc->body, f);
  if (flow == Flow::LeaveHandler) return Flow::ResumeLabel;
  return flow == Flow::Normal ? Flow::ExitProc : flow;
}

namespace {

bool Runs(const RunningLoop* loops, const Block* body) {
  for (const RunningLoop* loop = loops; loop; loop = loop->outer)
    if (loop->body == body) return true;
  return false;
}

}  // namespace

// The loops and With blocks the handler's code runs in are those that ran
// around the failed statement, entered again by the handler's label: going
// on from the failed statement finds them running. One of the handler's
// own (a loop it began, a GoSub routine it called) would be lost.
bool Interp::HandlerMayLeave(const Frame& f) const {
  const HandlerRun* run = f.handling;
  if (!run || f.nested != run->nested) return false;
  for (const RunningLoop* loop = f.loops; loop != run->loops; loop = loop->outer)
    if (!loop || !Runs(run->loops, loop->body)) return false;
  for (size_t k = run->withs; k < f.with.size(); ++k) {
    bool outside = false;
    for (size_t j = 0; j < run->withs && !outside; ++j) outside = f.with[j].body == f.with[k].body;
    if (!outside) return false;
  }
  return true;
}

// The item is copied before the copy goes in with the others, which may
// move them. A With block not running has no object: its block runs with
// Nothing, so that the first use of its object is error 91.
Flow Interp::ReenterWith(const Stmt& s, Frame& f) {
  const Block* body = &s.tail->body;
  WithItem item;
  item.value = Value::Object(ObjRef());
  for (size_t k = f.with.size(); k-- > 0;) {
    if (f.with[k].body != body) continue;
    item.value = f.with[k].value;
    item.place = f.with[k].place;
    item.record = f.with[k].record;
    break;
  }
  item.body = body;
  const WithScope scope(f, std::move(item));
  return ExecBlock(*body, f);
}

// As ExecBlock traps a statement's error: not trapped in a handler or
// under On Error GoTo 0; else Resume Next, or the handler's end.
Flow Interp::TrapInHead(RuntimeError& e, Frame& f) {
  if (f.inHandler || f.mode == OnErrorKind::GoToZero) {
    Unhandled();
    throw std::move(e);
  }
  Trap(std::move(e), f);
  const Flow resumed = f.mode == OnErrorKind::ResumeNext ? Flow::ResumeNext : RunHandler(f);
  return resumed == Flow::ResumeLabel ? Flow::Jump : resumed;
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

}  // namespace compat_vba
