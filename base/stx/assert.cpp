#include "stx/assert.h"

#include <atomic>
#include <cstdio>

namespace stx {
namespace {

void DefaultHandler(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
}

std::atomic<AssertHandler> g_handler{&DefaultHandler};

}  // namespace

void ReportAssert(const char* condition, const char* file, int line) {
  g_handler.load()(condition, file, line);
}

AssertHandler SetAssertHandler(AssertHandler handler) {
  return g_handler.exchange(handler ? handler : &DefaultHandler);
}

}  // namespace stx
