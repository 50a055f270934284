// Handlers and GoSub routines inside the blocks around them (writer.h),
// each with the count the language gives: a loop whose items fail a
// chosen number of times before they pass, retried by a handler that ends
// itself with On Error GoTo -1 and goes back with GoTo (now and then
// thousands of times, with the handler's label inside a With block over
// cJ now and then); GoSub routines whose labels stand in the loop, and
// the With block, they are called from; a Return in a handler when no
// GoSub runs. The retries and the stray Return run in procedures of their
// own (Rt<n>, Rw<n>, written after the others), called under On Error
// Resume Next, so that an error that ends them early reaches the check;
// only a refused charge of the budget (error 7) excuses a difference.
#include <cstddef>
#include <iterator>
#include <string>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

std::string Whole(long n) { return std::to_string(n); }

// What fails in a retried item: Err.Raise and the Error statement (error
// 5), and a division by zero (11), which the handler takes alike.
constexpr const char* kFailures[] = {"Err.Raise 5", "Error 5", "x = 1 / 0"};

// The polls a failed pass of a retry takes (its statements, its labels),
// and those the rest of a retry takes at most.
constexpr long kPollsPerPass = 12;
constexpr long kPollsBeside = 200;

}  // namespace

// Rt<n>: items 1 To last, those from first on failing fails times each;
// its tries in all (its answer), its errors in nJ and, through the one
// item of cJ (the With block's object when the handler stands in one), in
// nL, so that the errors take no more memory than one; a refused charge
// of the budget in nE.
std::string Writer::RetryHelper(int n, int last, int first, long fails) {
  const std::string id = Whole(n);
  const bool inside = OneIn(2);
  const bool inWith = OneIn(2);
  const std::string failure = kFailures[static_cast<size_t>(Pick(std::size(kFailures)))];
  std::string text = "Function Rt" + id + "() As Long\n  Dim i As Long, k As Long, t As Long, x\n";
  text += "  nJ = 0\n  nL = 0\n  Set cJ = New Collection\n  cJ.Add 0\n";
  if (!inside) text += "  On Error GoTo Hr" + id + "\n";
  text += "  For i = 1 To " + Whole(last) + "\n    k = 0\n";
  if (inside) text += "    On Error GoTo Hr" + id + "\n";
  if (inWith) text += "    With cJ\n";
  text += "T" + id + ":\n    k = k + 1\n    t = t + 1\n";
  text += "    If i >= " + Whole(first) + " And k <= " + Whole(fails) + " Then " + failure + "\n";
  text += "    GoTo P" + id + "\nHr" + id + ":\n    nJ = nJ + 1\n";
  text += "    If Err.Number = 7 Then nE = 7\n";
  text += inWith ? "    nL = nL + .Count\n" : "    nL = nL + cJ.Count\n";
  text += "    On Error GoTo -1\n    GoTo T" + id + "\nP" + id + ":\n";
  if (inWith) text += "    End With\n";
  return text + "  Next\n  Rt" + id + " = t\nEnd Function\n";
}

// A retry loop in a procedure of its own, checked where it is called:
// few failures most often, thousands now and then (the module's runs may
// then take as many more statements).
void Writer::Retried(int) {
  const int n = jumps_++;
  const int last = Between(1, 4);
  const int first = Between(1, last);
  const long failing = last - first + 1;
  const int weights[] = {2, 1};
  const long fails = Weighted(weights) == 1 ? Between(5000, 6000) / failing : Between(1, 4);
  const long errors = failing * fails;
  helpers_ += RetryHelper(n, last, first, fails);
  extraStatements_ += errors * kPollsPerPass + kPollsBeside;
  Line("On Error Resume Next");
  Line("nE = 0");
  Line("nT = -1");
  Line("nJ = -1");
  Line("nL = -1");
  Line("nT = Rt" + Whole(n) + "()");
  Line("nK = Err.Number");
  HandlingAgain();
  Report(kJumpsMark,
         "(nT <> " + Whole(last + errors) + " Or nJ <> " + Whole(errors) + " Or nL <> " + Whole(errors) +
             " Or nK <> 0) And nK <> 7 And nE = 0",
         "a retry loop made \" & nT & \" tries with \" & nJ & \" errors (\" & nL & \" counted, error \" & nK & "
         "\"), for " + Whole(last + errors) + " with " + Whole(errors) + "\"");
}

// GoSub routines whose label stands in the loop they are called from (a
// For or a For Each), and in a With block over cJ around the call now and
// then, which the routine adds each item to; every item calls it once,
// every other item twice.
void Writer::Routines(int) {
  const std::string id = Whole(jumps_++);
  const int last = Between(1, 6);
  const bool twice = OneIn(2);
  const bool inWith = OneIn(2);
  long sum = 0;
  long calls = 0;
  for (int item = 1; item <= last; ++item) {
    const int times = twice && item % 2 == 0 ? 2 : 1;
    sum += static_cast<long>(item) * times;
    calls += times;
  }
  ClearCounts();
  Line("Set cJ = New Collection");
  if (OneIn(2)) {
    Line("For nI = 1 To " + Whole(last));
  } else {
    std::string items;
    for (int item = 1; item <= last; ++item) items += (item > 1 ? ", " : "") + Whole(item);
    Line("For Each vJ In Array(" + items + ")");
    ++indent_;
    Line("nI = vJ");
    --indent_;
  }
  ++indent_;
  if (inWith) Line("With cJ");
  if (twice) Line("If nI Mod 2 = 0 Then GoSub G" + id);
  Line("GoSub G" + id);
  Line("GoTo X" + id);
  Line("G" + id + ":");
  Line("nJ = nJ + 1");
  Line("nS = nS + nI");
  Line(inWith ? ".Add nI" : "cJ.Add nI");
  Line("Return");
  Line("X" + id + ":");
  if (inWith) Line("End With");
  --indent_;
  Line("Next");
  Report(kJumpsMark,
         "(nS <> " + Whole(sum) + " Or nJ <> " + Whole(calls) + " Or cJ.Count <> " + Whole(calls) +
             ") And Err.Number = 0 And nE = 0",
         "GoSub routines in their loop summed \" & nS & \" over \" & nJ & \" calls, for " + Whole(sum) + " over " +
             Whole(calls) + "\"");
}

// Rw<n>'s handler returns when no GoSub runs: error 3, which the handler
// cannot take, reaches the caller.
void Writer::StrayReturn(int) {
  const std::string id = Whole(jumps_++);
  const std::string failure = kFailures[static_cast<size_t>(Pick(std::size(kFailures)))];
  helpers_ += "Sub Rw" + id + "()\n  Dim x\n  On Error GoTo Hw" + id + "\n  " + failure + "\n  Exit Sub\nHw" + id +
              ":\n  Return\nEnd Sub\n";
  Line("On Error Resume Next");
  Line("Rw" + id);
  Line("nK = Err.Number");
  HandlingAgain();
  Report(kJumpsMark, "nK <> 3 And nK <> 7",
         "a Return in a handler without GoSub gave error \" & nK & \", for 3\"");
}

}  // namespace vbafuzz
