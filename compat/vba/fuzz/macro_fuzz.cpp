// Fuzz target over the macro runtime: the input is a module's text,
// compiled against the tests' probe application and run, every runnable
// Sub in turn, under a small value budget and a bound on the statements a
// run may execute (fuzz_run.h). DoEvents runs the module's first runnable
// Sub inside the running one, once deep, as an event handler would, so
// that code run while a statement holds a place is explored too. Whatever
// the text, the runtime answers with an error or an end, and every block
// the values took is given back once the project is gone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "vba/fuzz/fuzz_run.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vbafuzz::RunModule(std::string(reinterpret_cast<const char*>(data), size), vbafuzz::RunLimits{});
  return 0;
}
