// The loops and jumps of a procedure's body (writer.h): For, While, Do
// Until, the loop that waits for the event handler, If, Select Case, On
// Error with its handler and Resume Next, Exit, which leaves the held
// places of the blocks around (With, For Each, ByRef) early, and a loop
// that skips items with GoTo and counts them through GoSub; one whose
// errors a handler at a label inside it takes, with Erl.
#include <cstddef>
#include <iterator>
#include <span>
#include <string>

#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

// Nested loops count in variables of their own (i, j, k), so that an inner
// one does not keep the outer one going.
constexpr const char* kCounters[] = {"i", "j", "k"};

// Select Case clauses, the first the one an input that ran out takes.
constexpr const char* kCases[] = {"0", "1 To 2", "\"ab\"", "Is > 2", "Empty", "-1, 3"};

// What a handled loop's check compares (Writer::Handled).
struct HandledSums {
  int sum = 0;
  int count = 0;
  int erls = 0;
};

// What the handled loop sums: every item, 100 more for each that raises
// nothing; the errors, and the numbered lines they were raised on.
HandledSums HandledExpected(int last, int third, int stop, int base) {
  HandledSums sums;
  for (int item = 1; item <= last; ++item) {
    sums.sum += item;
    if (item % 3 == third) {
      ++sums.count;
      sums.erls += base + 1;
      continue;
    }
    if (item == stop) {
      ++sums.count;
      sums.erls += base + 2;
      continue;
    }
    sums.sum += 100;
  }
  return sums;
}

}  // namespace

void Writer::LoopBlock(Loop loop, int count, int depth) {
  loops_.push_back(loop);
  Block(count, depth);
  loops_.pop_back();
}

void Writer::For(int depth) {
  const std::string counter = kCounters[loops_.size() % std::size(kCounters)];
  Line("For " + counter + " = 0 To " + std::to_string(Pick(3)));
  LoopBlock(Loop::For, Between(1, 3), depth);
  Line("Next");
}

// While ... Wend (which Exit does not leave) over a counter of its own.
void Writer::While(int depth) {
  const std::string counter = kCounters[loops_.size() % std::size(kCounters)];
  Line(counter + " = 0");
  Line("While " + counter + " < " + std::to_string(1 + Pick(3)));
  ++indent_;
  Line(counter + " = " + counter + " + 1");
  --indent_;
  LoopBlock(Loop::While, Between(1, 3), depth);
  Line("Wend");
}

// Do Until ... Loop, or Do ... Loop Until, over a counter of its own.
void Writer::DoUntil(int depth) {
  const std::string counter = kCounters[loops_.size() % std::size(kCounters)];
  const std::string test = "Until " + counter + " > " + std::to_string(Pick(3));
  const bool before = !OneIn(3);
  Line(counter + " = 0");
  Line(before ? "Do " + test : std::string("Do"));
  ++indent_;
  Line(counter + " = " + counter + " + 1");
  --indent_;
  LoopBlock(Loop::Do, Between(1, 3), depth);
  Line(before ? std::string("Loop") : "Loop " + test);
}

void Writer::If(int depth) {
  Line("If " + Condition() + " Then");
  Block(Between(1, 2), depth);
  if (OneIn(2)) {
    Line("Else");
    Block(Between(1, 2), depth);
  }
  Line("End If");
}

void Writer::SelectCase(int depth) {
  Line("Select Case " + Value(0));
  const int clauses = Between(1, 3);
  for (int k = 0; k < clauses; ++k) {
    Line(std::string("Case ") + kCases[static_cast<size_t>(Pick(std::size(kCases)))]);
    Block(Between(0, 2), depth);
  }
  if (OneIn(2)) {
    Line("Case Else");
    Block(Between(0, 2), depth);
  }
  Line("End Select");
}

// A loop that waits for the event handler (which counts in n), ended by
// the host's statement bound when the handler does not come.
void Writer::Wait(int depth) {
  Line("Do While n = " + std::to_string(Pick(2)));
  ++indent_;
  Line("DoEvents");
  --indent_;
  LoopBlock(Loop::Do, Pick(3), depth);
  Line("Loop");
}

// The procedure's error handling, by the weights given: Resume Next,
// GoTo 0, or GoTo Fail, which jumps to the procedure's handler (Labels)
// that resumes after the failed statement, inside whatever blocks held it.
void Writer::Handling(std::span<const int> weights) {
  switch (Weighted(weights)) {
    case 0: return Line("On Error Resume Next");
    case 1: return Line("On Error GoTo 0");
    default:
      needFail_ = true;
      return Line("On Error GoTo Fail");
  }
}

void Writer::OnError(int) {
  const int weights[] = {3, 1, 3};
  Handling(weights);
}

void Writer::HandlingAgain() {
  const int weights[] = {1, 1, 1};
  Handling(weights);
}

// Exit of the innermost loop or of the procedure, now and then on a
// condition.
void Writer::Exit(int) {
  std::string what = proc_ == Proc::Function ? "Function" : "Sub";
  if (!loops_.empty() && loops_.back() != Loop::While && !OneIn(3)) what = loops_.back() == Loop::For ? "For" : "Do";
  Line(OneIn(3) ? "Exit " + what : "If " + Condition() + " Then Exit " + what);
}

// Err, nE and the sum and count a counting loop's check reads, cleared
// before the loop.
void Writer::ClearCounts() {
  ClearErrors();
  Line("nS = 0");
  Line("nJ = 0");
}

// The Next of a loop whose items go on at label: a line number that
// stands before the Next, or a name on a line of its own.
void Writer::NextAt(const std::string& label) {
  const bool number = label[0] >= '0' && label[0] <= '9';
  Line(number ? label + " Next" : label + ":");
  if (!number) Line("Next");
}

// A loop over 1 To last, at whatever depth the statement stands, that
// skips every third item with a GoTo to the label before its Next (a name
// or a line number), leaves itself and an inner loop at once with another
// GoTo at the item stop, and counts each item it keeps through the
// procedure's GoSub routine: its sum and count are checked against what
// the language gives, unless an error came on the way (a GoSub beyond the
// stack's margin in deep recursion).
void Writer::Skip(int) {
  const int n = jumps_++;
  const int last = Between(1, 9);
  const int stop = Between(1, 10);
  const std::string next = OneIn(2) ? "S" + std::to_string(n) : std::to_string(1000 + n);
  const std::string out = "Q" + std::to_string(n);
  int sum = 0;
  int count = 0;
  for (int item = 1; item <= last; ++item) {
    if (item % 3 == 0) continue;
    if (item == stop) break;
    sum += item;
    ++count;
  }
  needCount_ = true;
  ClearCounts();
  Line("For nI = 1 To " + std::to_string(last));
  ++indent_;
  Line("If nI Mod 3 = 0 Then GoTo " + next);
  Line("For nK = 1 To 2");
  Line("  If nI = " + std::to_string(stop) + " And nK = 2 Then GoTo " + out);
  Line("Next");
  Line("GoSub Count");
  Line("nS = nS + nI");
  --indent_;
  NextAt(next);
  Line(out + ":");
  Report(kJumpsMark,
         "(nS <> " + std::to_string(sum) + " Or nJ <> " + std::to_string(count) + ") And Err.Number = 0 And nE = 0",
         "a skip loop summed \" & nS & \" over \" & nJ & \" items, for " + std::to_string(sum) + " over " +
             std::to_string(count) + "\"");
}

// A loop over 1 To last whose errors a handler inside the loop takes: the
// handler's label stands in the loop's body (after the item's work, or
// before it with a GoTo over it), On Error GoTo names it before the loop
// or at the top of every item, and the handler counts the error, sums its
// Erl and goes on at the label before Next, by Resume or by On Error
// GoTo -1 and a GoTo (which arms the handler again, so that one stands
// at the top of every item). The item's work runs on numbered lines: an
// error raised after the first (every third item from a chosen one) has
// its number as Erl, one raised on the second (at the item stop) that
// line's. The sum, the count, the sum of the Erls and Err after the loop
// (cleared by what left each handler) are checked against what the
// language gives, unless the handler met another error than the one
// raised (a refused charge), which it notes in nE. The procedure's error
// handling is then set again to one of the others the body uses.
struct Writer::HandledLoop {
  int last = 0;
  int third = 0;  // items whose number Mod 3 is this raise on the first numbered line
  int stop = 0;   // the item that raises on the second
  bool inside = false;     // armed at the top of every item, not before the loop
  bool minusOne = false;   // the handler leaves by On Error GoTo -1 and a GoTo, not Resume
  bool workFirst = false;  // the handler after the item's work, not before it with a GoTo over it
  int base = 0;            // the first numbered line's number less one
  std::string handler, cont, over;
};

void Writer::Handled(int) {
  const HandledLoop loop = HandledChoices();
  const HandledSums expected = HandledExpected(loop.last, loop.third, loop.stop, loop.base);
  ClearCounts();
  Line("nL = 0");
  const std::string arm = "On Error GoTo " + loop.handler;
  if (!loop.inside) Line(arm);
  Line("For nI = 1 To " + std::to_string(loop.last));
  ++indent_;
  if (loop.inside) Line(arm);
  HandledItem(loop);
  --indent_;
  NextAt(loop.cont);
  Line("nK = Err.Number");
  HandlingAgain();
  const std::string sum = std::to_string(expected.sum), count = std::to_string(expected.count),
                    erls = std::to_string(expected.erls);
  Report(kJumpsMark, "(nS <> " + sum + " Or nJ <> " + count + " Or nL <> " + erls + " Or nK <> 0) And nE = 0",
         "a handled loop summed \" & nS & \" with \" & nJ & \" errors at lines summing \" & nL & \" (Err \" & nK & "
         "\"), for " + sum + " with " + count + " at " + erls + "\"");
}

// The handled loop's choices, in the order the input gives them.
Writer::HandledLoop Writer::HandledChoices() {
  HandledLoop loop;
  const int n = jumps_++;
  loop.last = Between(1, 9);
  loop.third = Pick(3);
  loop.stop = Between(1, 10);
  loop.inside = OneIn(2);
  loop.minusOne = loop.inside && OneIn(2);
  loop.workFirst = OneIn(2);
  loop.base = 3000 + 10 * n;
  loop.handler = "H" + std::to_string(n);
  loop.cont = OneIn(2) ? "C" + std::to_string(n) : std::to_string(loop.base + 3);
  loop.over = "B" + std::to_string(n);
  return loop;
}

// An item's work on its numbered lines, with the handler after it or
// before it behind a GoTo.
void Writer::HandledItem(const HandledLoop& loop) {
  if (!loop.workFirst) {
    Line("GoTo " + loop.over);
    HandledHandler(loop);
    Line(loop.over + ":");
  }
  Line(std::to_string(loop.base + 1) + " nS = nS + nI");
  Line("If nI Mod 3 = " + std::to_string(loop.third) + " Then Err.Raise 5");
  Line(std::to_string(loop.base + 2) + " If nI = " + std::to_string(loop.stop) + " Then Err.Raise 5");
  Line("nS = nS + 100");
  if (loop.workFirst) {
    Line("GoTo " + loop.cont);
    HandledHandler(loop);
  }
}

// The handler's label and code: counts the error and its Erl, then goes
// on at the label before Next.
void Writer::HandledHandler(const HandledLoop& loop) {
  Line(loop.handler + ":");
  Line("If Err.Number <> 5 Then nE = Err.Number");
  Line("nJ = nJ + 1");
  Line("nL = nL + Erl");
  if (loop.minusOne) {
    Line("On Error GoTo -1");
    Line("GoTo " + loop.cont);
  } else {
    Line("Resume " + loop.cont);
  }
}

// After the body's end: the GoSub routine the skip loops count through,
// which returns before the handler; then the handler On Error GoTo Fail
// jumps to, which notes the error for the counted sites
// (writer_oracle.cpp), as Resume clears Err.
void Writer::Labels(Proc proc) {
  if (!needFail_ && !needCount_) return;
  Line(proc == Proc::Function ? "Exit Function" : "Exit Sub");
  const int indent = indent_;
  indent_ = 0;
  if (needCount_) {
    Line("Count:");
    Line("nJ = nJ + 1");
    Line("Return");
  }
  if (!needFail_) {
    indent_ = indent;
    return;
  }
  Line("Fail:");
  indent_ = indent;
  Line("nE = Err.Number");
  if (!OneIn(4)) Line("Resume Next");
}

}  // namespace vbafuzz
