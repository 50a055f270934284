#pragma once
// A check that needs a process of its own: one about state the program
// keeps for the whole process by design (registrations, the log sinks that
// follow their first use, the self tests' result), which another case of
// the same test program sets first when the program runs whole. The check
// runs in a re-run of this test program with only the current case
// (GoogleTest's thread-safe death-test style), and the case fails when an
// expectation inside it failed; the re-run prints each such failure on its
// standard error, which the case's failure message shows.
//
// Thread: the test's thread, with no other thread of the test running (the
// re-run runs the case from its start up to the check).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace torva::test {

// Whether check ran without a failed expectation (a failed ASSERT returns
// from check); each failure is printed on the standard error.
inline bool PassesWithoutFailure(const std::function<void()>& check) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter intercept(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    check();
  }
  bool passed = true;
  for (int i = 0; i < results.size(); ++i) {
    const ::testing::TestPartResult& result = results.GetTestPartResult(i);
    if (!result.failed()) continue;
    passed = false;
    std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "(unknown file)",
                 result.line_number(), result.message());
  }
  return passed;
}

// Runs check in a fresh process of this test program; a failure inside it
// fails the current case.
inline void ExpectInFreshProcess(const std::function<void()>& check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(PassesWithoutFailure(check) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace torva::test
