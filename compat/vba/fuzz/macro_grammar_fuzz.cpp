// Fuzz target over the macro runtime that writes the language: the input
// is a sequence of grammar choices (module_writer.h) that makes a module
// which compiles, whose runnable Subs hold places (With, ByRef, For Each,
// Mid, indexed targets) while Functions, Subs and the event handler that
// DoEvents runs change what those places lie in. The module runs as
// macro_fuzz runs its text (fuzz_run.h), under smaller bounds: the
// modules are short and their values small, and a loop that doubles a
// value (v = Array(v, v)) copies no more than the budget in each
// statement the bound lets it run, so that every input ends within a few
// seconds.
//
// MACRO_GRAMMAR_PRINT=1 in the environment prints each module before it
// runs, so that an input the fuzzer reports reads as a macro:
//   MACRO_GRAMMAR_PRINT=1 macro_grammar_fuzz crash-<sha>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vba/fuzz/choices.h"
#include "vba/fuzz/fuzz_run.h"
#include "vba/fuzz/module_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool print = std::getenv("MACRO_GRAMMAR_PRINT") != nullptr;
  vbafuzz::Choices in({data, size});
  const std::string module = vbafuzz::WriteModule(in);
  if (print) {
    std::fputs(module.c_str(), stdout);
    std::fputs("' ----\n", stdout);
    std::fflush(stdout);
  }
  const vbafuzz::RunLimits limits{
      .budget = size_t{128} << 10, .statements = 1'000, .reentry = vbafuzz::Reentry::EventHandler};
  vbafuzz::RunModule(module, limits);
  return 0;
}
