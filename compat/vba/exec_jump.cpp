// Jumps: GoTo to any label of the procedure, GoSub and Return, the
// handler's label and a Resume's, and what a trap does with an error in a
// block's head. A jump is its label's path (resolve.cpp): the blocks on
// the way out are left (a For Each's items and a With's object given up
// as by Exit) until one holds the path, which goes on there, entering the
// If, Select Case and Do blocks the path runs through.
#include <span>

#include "interp_internal.h"

namespace compat_vba {
namespace {

// GoSub routines and handlers running at once in one call, beyond which
// another one is Out of stack space, as is one that leaves less than the
// margin of the thread's stack.
constexpr int kMaxNested = 5000;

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

// A GoSub's routine runs from its label, as far as a Return; the
// statements after the GoSub then run with the loops and With blocks
// around it as they were. A routine that reaches the body's end ends the
// procedure.
Flow Interp::ExecGoSub(const Stmt& s, Frame& f) {
  ++f.gosubs;
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{f.gosubs};
  const Flow flow = RunFromLabel(s.tail->path, f);
  return flow == Flow::Return ? Flow::Normal : flow;
}

// The body from the label on, inside the statement that runs it: a jump
// in it goes on inside it too.
Flow Interp::RunFromLabel(std::span<const JumpStep> label, Frame& f) {
  EnterNested(f);
  struct Done {
    int& n;
    ~Done() { --n; }
  } done{f.nested};
  f.jump = label;
  const Flow flow = ExecBlock(f.proc->body, f);
  return flow == Flow::Normal ? Flow::ExitProc : flow;
}

void Interp::EnterNested(Frame& f) {
  char here = 0;
  if (f.nested >= kMaxNested || (stackFloor_ && &here < stackFloor_)) Raise(VbaError::kOutOfStack);
  ++f.nested;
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

}  // namespace compat_vba
