/*
 * Checks that a thread name keeps at most its first 15 characters, both as computed and as read
 * back from a running thread.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/ThreadName.h"

namespace {

TEST(ThreadName, NamesTheCallingThreadAndShortensLongNames) {
  struct Row {
    const char* given;
    const char* kept;
  };
  const Row rows[] = {
      {"ZQA Beeper", "ZQA Beeper"},
      {"Exactly15Chars!", "Exactly15Chars!"},
      {"socketsInputControlThreadProcedure", "socketsInputCon"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.given);
    EXPECT_EQ(ShortThreadName(r.given), r.kept);
    std::string seen;
    // A thread of its own leaves the test runner's name alone; join ends the write to seen before
    // it is compared.
    std::thread([&] {
      SetThreadName(r.given);
      seen = GetThreadName();
    }).join();
    EXPECT_EQ(seen, r.kept);
  }
}

}  // namespace
