#pragma once
// Broken invariants: the condition text and the source place are reported
// and the caller goes on with its refusal value (false, null, default).
// Nothing here aborts; a program that wants to stop installs a handler.
//
//   if (!STX_VERIFY(index < count)) return nullptr;
//
// Thread: any. The handler is process-wide; it is swapped only by start-up
// code and tests.

namespace stx {

using AssertHandler = void (*)(const char* condition, const char* file, int line);

// Reports one broken invariant through the installed handler. The default
// handler writes "Assertion failed: <condition>, file <file>, line <line>"
// to the standard error stream.
void ReportAssert(const char* condition, const char* file, int line);

// Installs a handler (null restores the default) and returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);

}  // namespace stx

#define STX_VERIFY(cond) \
  ((cond) ? true : (::stx::ReportAssert(#cond, __FILE__, __LINE__), false))
// The message is given where the reported text differs from the expression.
#define STX_VERIFY_MSG(cond, text) \
  ((cond) ? true : (::stx::ReportAssert(text, __FILE__, __LINE__), false))
#define STX_ASSERT(cond) static_cast<void>(STX_VERIFY(cond))
#define STX_ASSERT_MSG(cond, text) static_cast<void>(STX_VERIFY_MSG(cond, text))
