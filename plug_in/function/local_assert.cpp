// The plug-in's own report of a broken invariant in the number utilities it
// carries: the program's handler and its hook stay out of the library, so a
// host needs to set up nothing. The report goes to the standard error
// stream in the program's default form.
#include <cstdio>

#include "stx/assert.h"

namespace stx {

void ReportAssert(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
}

}  // namespace stx
