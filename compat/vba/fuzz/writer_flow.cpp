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
  Line("Err.Clear");
  Line("nE = 0");
  Line("nS = 0");
  Line("nJ = 0");
  Line("For nI = 1 To " + std::to_string(last));
  ++indent_;
  Line("If nI Mod 3 = 0 Then GoTo " + next);
  Line("For nK = 1 To 2");
  Line("  If nI = " + std::to_string(stop) + " And nK = 2 Then GoTo " + out);
  Line("Next");
  Line("GoSub Count");
  Line("nS = nS + nI");
  --indent_;
  const bool number = next[0] != 'S';
  Line(number ? next + " Next" : next + ":");
  if (!number) Line("Next");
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
void Writer::Handled(int) {
  const int n = jumps_++;
  const int last = Between(1, 9);
  const int third = Pick(3);
  const int stop = Between(1, 10);
  const bool inside = OneIn(2);
  const bool minusOne = inside && OneIn(2);
  const bool workFirst = OneIn(2);
  const int base = 3000 + 10 * n;
  const std::string handler = "H" + std::to_string(n);
  const std::string cont = OneIn(2) ? "C" + std::to_string(n) : std::to_string(base + 3);
  const std::string over = "B" + std::to_string(n);
  int sum = 0;
  int count = 0;
  int erls = 0;
  for (int item = 1; item <= last; ++item) {
    sum += item;
    if (item % 3 == third) {
      ++count;
      erls += base + 1;
      continue;
    }
    if (item == stop) {
      ++count;
      erls += base + 2;
      continue;
    }
    sum += 100;
  }
  Line("Err.Clear");
  Line("nE = 0");
  Line("nS = 0");
  Line("nJ = 0");
  Line("nL = 0");
  const std::string arm = "On Error GoTo " + handler;
  if (!inside) Line(arm);
  Line("For nI = 1 To " + std::to_string(last));
  ++indent_;
  if (inside) Line(arm);
  const auto handle = [&] {
    Line(handler + ":");
    Line("If Err.Number <> 5 Then nE = Err.Number");
    Line("nJ = nJ + 1");
    Line("nL = nL + Erl");
    if (minusOne) {
      Line("On Error GoTo -1");
      Line("GoTo " + cont);
    } else {
      Line("Resume " + cont);
    }
  };
  if (!workFirst) {
    Line("GoTo " + over);
    handle();
    Line(over + ":");
  }
  Line(std::to_string(base + 1) + " nS = nS + nI");
  Line("If nI Mod 3 = " + std::to_string(third) + " Then Err.Raise 5");
  Line(std::to_string(base + 2) + " If nI = " + std::to_string(stop) + " Then Err.Raise 5");
  Line("nS = nS + 100");
  if (workFirst) {
    Line("GoTo " + cont);
    handle();
  }
  --indent_;
  const bool number = cont[0] != 'C';
  Line(number ? cont + " Next" : cont + ":");
  if (!number) Line("Next");
  Line("nK = Err.Number");
  HandlingAgain();
  Report(kJumpsMark,
         "(nS <> " + std::to_string(sum) + " Or nJ <> " + std::to_string(count) + " Or nL <> " +
             std::to_string(erls) + " Or nK <> 0) And nE = 0",
         "a handled loop summed \" & nS & \" with \" & nJ & \" errors at lines summing \" & nL & \" (Err \" & nK & "
         "\"), for " + std::to_string(sum) + " with " + std::to_string(count) + " at " + std::to_string(erls) + "\"");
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
