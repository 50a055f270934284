// One error table for the tree and the sessions: every error of the table
// reaches a session's error queue with the number and text the tree gives
// for it, whether the program posts it or the parser library queues it,
// and a number the table does not hold has no text anywhere.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "kpx/shr.h"
#include "kpx_session.h"

namespace {

using Strings = std::vector<std::string>;

// The queue entry a client reads for an error, as the tree names it.
std::string AsTheTreeNamesIt(int number) {
  return std::to_string(number) + ",\"" + std::string(ScpiErrorMessage(ScpiErrorCode(number))) + "\"";
}

// The parser library's happenings (negative) by the SCPI number they queue.
std::map<int, std::vector<Kpx_Happening>> LibraryHappenings(const Shr_HappeningReporter& reporter) {
  std::map<int, std::vector<Kpx_Happening>> byNumber;
  for (int h = -1; h >= -128; --h)
    if (const int16_t number = reporter.ScpiNumberOf(static_cast<Kpx_Happening>(h)))
      byNumber[number].push_back(static_cast<Kpx_Happening>(h));
  return byNumber;
}

TEST(ErrorTable, EveryErrorReachesTheQueueAsTheTreeNamesIt) {
  kpx_test::KpxSession s;
  const auto library = LibraryHappenings(s.Reporter());
  for (const scpi_errors::ErrorEntry& e : scpi_errors::AllErrors()) {
    SCOPED_TRACE(e.number);
    ASSERT_FALSE(ScpiErrorMessage(ScpiErrorCode(e.number)).empty());
    const Strings expected{AsTheTreeNamesIt(e.number)};
    const auto code = static_cast<Kpx_Happening>(ScpiErrorCode(e.number));
    s.Reporter().Report(code);
    if (e.raiser == scpi_errors::Raiser::kProgram) {
      EXPECT_EQ(s.Errors(), expected);
    } else {
      EXPECT_EQ(s.Errors(), Strings{}) << "a parser-only error has no code the program posts";
    }
    const auto found = library.find(e.number);
    if (e.raiser == scpi_errors::Raiser::kParserOnly) {
      ASSERT_TRUE(found != library.end()) << "no happening of the parser queues it";
    }
    if (found == library.end()) continue;
    for (Kpx_Happening h : found->second) {
      SCOPED_TRACE(h);
      s.Reporter().Report(h);
      EXPECT_EQ(s.Errors(), expected);
    }
  }
}

TEST(ErrorTable, EveryLibraryHappeningQueuesANumberOfTheTable) {
  kpx_test::KpxSession s;
  for (const auto& [number, happenings] : LibraryHappenings(s.Reporter())) {
    SCOPED_TRACE(number);
    EXPECT_NE(scpi_errors::FindError(number), nullptr);
    for (Kpx_Happening h : happenings) EXPECT_STREQ(s.Reporter().TextOf(h), scpi_errors::ErrorMessage(number)) << h;
  }
  // -220 with an explanatory text.
  EXPECT_STREQ(s.Reporter().TextOf(30005), ScpiException(-220).what());
}

TEST(ErrorTable, ANumberTheTableDoesNotHoldHasNoText) {
  kpx_test::KpxSession s;
  for (int number : {-999, -350, -1, 1, 19, 100, 509, 999}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(ScpiErrorMessage(ScpiErrorCode(number)), "");
    EXPECT_STREQ(ScpiException(number).what(), "");
    EXPECT_EQ(s.Reporter().TextOf(static_cast<Kpx_Happening>(ScpiErrorCode(number))), nullptr);
    s.Reporter().Report(static_cast<Kpx_Happening>(ScpiErrorCode(number)));
    EXPECT_EQ(s.Errors(), Strings{});
  }
}

}  // namespace
