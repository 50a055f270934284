#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "stx/thread_name.h"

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
    EXPECT_EQ(stx::ShortThreadName(r.given), r.kept);
    std::string seen;
    std::thread([&] {
      stx::SetThreadName(r.given);
      seen = stx::GetThreadName();
    }).join();
    EXPECT_EQ(seen, r.kept);
  }
}

}  // namespace
