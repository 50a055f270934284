// Fuzz target over the macro runtime that writes the language: the input
// is a sequence of grammar choices (module_writer.h) that makes a module
// which compiles, whose runnable Subs hold places (With, ByRef, For Each,
// Mid, indexed targets, a host's out-arguments) while Functions, Subs and
// the event handler that DoEvents runs change what those places lie in, or
// while control leaves them. The module runs as macro_fuzz runs its text
// (fuzz_run.h), under smaller bounds: the modules are short and their
// values small, and a loop that doubles a value (v = Array(v, v)) copies
// no more than the budget in each statement the bound lets it run, so that
// every input ends within a few seconds.
//
// Besides a crash, a finding is what the module's own checks print (a
// counted call made more than once, or not at all; a ReDim of a caller's
// array declared with bounds that did not fail with error 10 or lost its
// data; a constant with another value; a Currency, Decimal, Null or date
// literal's value that is not the language's), a module that does not load, and
// a copy written to be refused that loads: the target prints the finding
// and the module and aborts.
//
// The input's first choice (its last two bytes) may refuse one charge of
// the value budget, the Nth of the run, or every one from the Nth on: the
// module's checks and the budget's count must hold whatever the refusal
// breaks off.
//
// Every module also runs on the runtime's plain paths (paths.h), without a
// refused charge, beside its run on the fast paths without one (the run
// above when its refusal never came): any difference in what the two show
// is a finding ("paths", differential.h).
//
// MACRO_GRAMMAR_PRINT=1 in the environment prints each module before it
// runs, so that an input the fuzzer reports reads as a macro:
//   MACRO_GRAMMAR_PRINT=1 macro_grammar_fuzz crash-<sha>
// MACRO_GRAMMAR_FINDINGS=<text> reports only the module's findings whose
// text after the mark starts so ("calls", "fixed", "fixed: ReDim of a
// caller", "constants", "kinds", "loads", "paths"; crashes always), so
// that the time to each can be measured apart.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vba/fuzz/choices.h"
#include "vba/fuzz/differential.h"
#include "vba/fuzz/fuzz_run.h"
#include "vba/fuzz/module_writer.h"

namespace {

// Whether a finding (its text after kOracleMark) is reported.
bool Reported(std::string_view finding) {
  static const char* only = std::getenv("MACRO_GRAMMAR_FINDINGS");
  return only == nullptr || finding.substr(vbafuzz::kOracleMark.size()).starts_with(only);
}

[[noreturn]] void Finding(const std::string& what, const std::string& module) {
  std::fprintf(stderr, "%s\n%s' ----\n", what.c_str(), module.c_str());
  std::fflush(stderr);
  std::abort();
}

// The module on the plain paths against its run on the fast ones (fast:
// what the first run showed, when no charge was refused in it).
void ComparePaths(const std::string& text, vbafuzz::RunLimits limits, const vbafuzz::RunTrace& first,
                  bool firstUnrefused) {
  limits.refuseCharge = 0;
  vbafuzz::RunTrace fast, plain;
  const vbafuzz::RunTrace* fastTrace = &first;
  if (!firstUnrefused) {
    limits.observer = &fast;
    vbafuzz::RunModule(text, limits);
    fastTrace = &fast;
  }
  limits.paths = compat_vba::Paths::kPlain;
  limits.observer = &plain;
  vbafuzz::RunModule(text, limits);
  const std::string difference = vbafuzz::FirstDifference(*fastTrace, plain);
  const std::string finding = std::string(vbafuzz::kPathsMark) + difference;
  if (!difference.empty() && Reported(finding)) Finding(finding, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool print = std::getenv("MACRO_GRAMMAR_PRINT") != nullptr;
  vbafuzz::Choices in({data, size});
  // The input's first choice may refuse a charge of the value budget (or
  // every one from it on), so that refusals meet every construct the
  // grammar writes.
  const vbafuzz::ChosenRefusal refused = vbafuzz::ReadRefusal(in);
  const vbafuzz::WrittenModule module = vbafuzz::WriteModule(in);
  vbafuzz::RunLimits limits = vbafuzz::WrittenModuleLimits();
  limits.statements += module.extraStatements;
  limits.refuseCharge = refused.charge;
  limits.refusal = refused.refusal;
  if (print) {
    std::fputs(module.text.c_str(), stdout);
    std::printf("' ---- %d statements chosen, charge %zu refused%s\n", module.statements, limits.refuseCharge,
                limits.refusal == compat_vba::ValueMemory::Refusal::kOnward ? " and every one after it" : "");
    std::fflush(stdout);
  }
  vbafuzz::RunTrace first;
  limits.observer = &first;
  const vbafuzz::RunOutcome outcome = vbafuzz::RunModule(module.text, limits);
  limits.observer = nullptr;
  const std::string notLoaded = std::string(vbafuzz::kLoadsMark) + "the module was refused: " + outcome.refusal;
  if (!outcome.loaded && Reported(notLoaded)) Finding(notLoaded, module.text);
  for (const std::string& printed : outcome.printed)
    if (Reported(printed)) Finding(printed, module.text);
  for (const vbafuzz::RefusedCopy& copy : module.refused)
    if (vbafuzz::RunModule(copy.text, limits, false).loaded && Reported(copy.what)) Finding(copy.what, copy.text);
  if (outcome.loaded) ComparePaths(module.text, limits, first, limits.refuseCharge == 0 || outcome.charges < limits.refuseCharge);
  return 0;
}
