// An automation member's call is made once however the value budget
// refuses what goes around it: each charge of a module that calls members
// is refused in turn, and the member has run once when the module ends,
// its out-arguments written all together or not at all. A refusal before
// the call leaves it to the Resume; one of its results keeps them for the
// Resume instead of calling again (on the fast paths: the plain ones call
// again).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vba/interp/interp.h"
#include "vba/interp/paths.h"
#include "vba/tests/macro_run.h"
#include "vba/values/value_memory.h"

namespace {

using compat_vba::RunEnd;
using compat_vba::RunFailure;
using compat_vba::ThreadValueMemory;

// Refuses no charge while it lives, counting them.
struct Refusing {
  explicit Refusing(size_t n) { ThreadValueMemory().RefuseCharges(n); }
  ~Refusing() { ThreadValueMemory().RefuseCharges(0); }
};

// The charges a run of the module makes when none is refused.
size_t ChargesOf(const std::string& source, compat_vba::Paths paths = compat_vba::Paths::kFast) {
  vbatest::Fixture f;
  f.host.paths = paths;
  Refusing counting(0);
  RunFailure failure;
  EXPECT_EQ(f.Run(source, &failure), RunEnd::Completed) << failure.description;
  return ThreadValueMemory().Charges();
}

constexpr char kResumed[] =
    "Dim a As String, b As String, s As String\n"
    "Sub Main()\n On Error GoTo Again\n a = \"in\"\n Pair a, b\n s = Echo(\"echoed \" & a)\n"
    " Report a & \"|\" & b & \"|\" & s\n Exit Sub\nAgain:\n Resume\nEnd Sub\n";

// Whichever charge is refused, the handler's Resume runs the statement
// again: Pair and Echo have each run once, and the macro sees what they
// gave.
TEST(AutomationCalls, RunOnceWhateverChargeIsRefused) {
  const size_t charges = ChargesOf(kResumed);
  ASSERT_GT(charges, 4u);
  for (size_t n = 1; n <= charges; ++n) {
    vbatest::Fixture f;
    Refusing refusing(n);
    RunFailure failure;
    if (f.Run(kResumed, &failure) != RunEnd::Completed) {
      // Refused while the module's variables were made, before any line.
      EXPECT_EQ(failure.line, 0) << "charge " << n << ": " << failure.description;
      EXPECT_EQ(f.probe.calls, 0) << "charge " << n;
      continue;
    }
    EXPECT_EQ(f.probe.calls, 2) << "charge " << n;
    EXPECT_EQ(f.Log(), "left|right|echoed left") << "charge " << n;
  }
}

// On the plain paths (paths.h) nothing is kept: where the budget refused
// a call's results, the Resume calls the member again, and the macro sees
// what the second call gave (the same, from these members).
TEST(AutomationCalls, OnThePlainPathsAreCalledAgainAfterARefusedResult) {
  const size_t charges = ChargesOf(kResumed, compat_vba::Paths::kPlain);
  int mostCalls = 0;
  for (size_t n = 1; n <= charges; ++n) {
    vbatest::Fixture f;
    f.host.paths = compat_vba::Paths::kPlain;
    Refusing refusing(n);
    RunFailure failure;
    if (f.Run(kResumed, &failure) != RunEnd::Completed) continue;
    EXPECT_EQ(f.Log(), "left|right|echoed left") << "charge " << n;
    mostCalls = std::max(mostCalls, f.probe.calls);
  }
  EXPECT_GT(mostCalls, 2);
}

constexpr char kHandlerCalls[] =
    "Dim s As String, h As String\n"
    "Sub Main()\n On Error GoTo Again\n s = Serial\n Report s & \"|\" & h\n Exit Sub\n"
    "Again:\n h = Serial\n Resume\nEnd Sub\n";

// The handler's own call of the same member is a call of its own: it
// gives the handler a new result, and the Resume still takes the kept one.
TEST(AutomationCalls, OfTheHandlerAreItsOwn) {
  const size_t charges = ChargesOf(kHandlerCalls);
  bool handled = false;
  for (size_t n = 1; n <= charges; ++n) {
    vbatest::Fixture f;
    Refusing refusing(n);
    RunFailure failure;
    if (f.Run(kHandlerCalls, &failure) != RunEnd::Completed) continue;
    const std::string log = f.Log();
    EXPECT_TRUE(log == "n1|" || log == "n1|n2") << "charge " << n << ": " << log;
    EXPECT_EQ(f.probe.calls, log == "n1|" ? 1 : 2) << "charge " << n;
    handled = handled || log == "n1|n2";
  }
  EXPECT_TRUE(handled);
}

constexpr char kSkipped[] =
    "Dim a As String, b As String\n"
    "Sub Main()\n On Error GoTo Skip\n Pair a, b\n On Error GoTo 0\n Report \"[\" & a & \"|\" & b & \"]\"\n Exit Sub\n"
    "Skip:\n Resume Next\nEnd Sub\n";

// A handler that goes on after the call: both out-arguments are written
// or neither is, and the member ran at most once. Refusals reach the
// results of the call that ran, not only what comes before it.
TEST(AutomationCalls, WriteOutArgumentsAllOrNone) {
  const size_t charges = ChargesOf(kSkipped);
  bool afterTheCall = false;
  for (size_t n = 1; n <= charges; ++n) {
    vbatest::Fixture f;
    Refusing refusing(n);
    RunFailure failure;
    const RunEnd end = f.Run(kSkipped, &failure);
    EXPECT_LE(f.probe.calls, 1) << "charge " << n;
    // The module's variables or the Report itself may be what is refused,
    // unhandled then.
    if (end != RunEnd::Completed) continue;
    const std::string log = f.Log();
    EXPECT_TRUE(log == "[left|right]" || log == "[|]") << "charge " << n << ": " << log;
    afterTheCall = afterTheCall || (f.probe.calls == 1 && log == "[|]");
  }
  EXPECT_TRUE(afterTheCall);
}

}  // namespace
