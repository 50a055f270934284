// The failure lines of the tree on the standard error stream: a client
// that sends failing commands in a loop gets the first few of each kind
// written and the rest counted, one count line per kind and interval.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "../ScpiFailureLog.h"

namespace {

using ScpiMgr::ScpiFailureLog;
using namespace std::chrono_literals;

// The code alone decides the kind. In the last case A:B and E share one count because both fail
// with this code.
constexpr int kUndefinedHeader = 30113;
constexpr int kOutOfRange = 30222;

struct Failure {
  std::chrono::milliseconds at;  // after the start
  const char* path;
  int code;
  int times;
};

struct Case {
  const char* name;
  std::vector<Failure> failures;
  std::string written;  // flushed at the end
};

// Builds the expected text for n identical failures; the closing newline of each line is part of
// the comparison.
std::string Lines(const char* path, const char* message, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += std::string("[Scpi] \"") + path + "\" - " + message + "\n";
  return lines;
}

TEST(ScpiFailureLogTest, RepeatedKindsAreCountedAndTheFirstOfEachKindIsWritten) {
  // The burst is five lines per kind and the interval one second. With 8 failures at 0 ms, five
  // are written and three counted; at 1500 ms the 3 is written first, then five of the next six,
  // and the last one is left for Flush. A failure at 999 ms still belongs to the first interval,
  // one at 1000 ms does not.
  const Case cases[] = {
      {"a few are written in full", {{0ms, "A:B", kUndefinedHeader, 5}}, Lines("A:B", "Undefined header", 5)},
      {"beyond the burst they are counted, the count written at the end",
       {{0ms, "A:B", kUndefinedHeader, 1000}},
       Lines("A:B", "Undefined header", 5) + "[Scpi] 995 more \"Undefined header\" failures not written\n"},
      {"the first line of another kind is written at once",
       {{0ms, "A:B", kUndefinedHeader, 20}, {10ms, "SENS:FREQ", kOutOfRange, 1}},
       Lines("A:B", "Undefined header", 5) + Lines("SENS:FREQ", "Data out of range", 1) +
           "[Scpi] 15 more \"Undefined header\" failures not written\n"},
      {"the next interval writes the count first, then a new burst",
       {{0ms, "A:B", kUndefinedHeader, 8}, {1500ms, "C", kUndefinedHeader, 6}},
       Lines("A:B", "Undefined header", 5) + "[Scpi] 3 more \"Undefined header\" failures not written\n" +
           Lines("C", "Undefined header", 5) + "[Scpi] 1 more \"Undefined header\" failures not written\n"},
      {"a line of any kind after the interval brings the count",
       {{0ms, "A:B", kUndefinedHeader, 7}, {1000ms, "SENS:FREQ", kOutOfRange, 1}, {1001ms, "D", kUndefinedHeader, 1}},
       Lines("A:B", "Undefined header", 5) + "[Scpi] 2 more \"Undefined header\" failures not written\n" +
           Lines("SENS:FREQ", "Data out of range", 1) + Lines("D", "Undefined header", 1)},
      {"within the interval the count goes on",
       {{0ms, "A:B", kUndefinedHeader, 6}, {999ms, "E", kUndefinedHeader, 2}},
       Lines("A:B", "Undefined header", 5) + "[Scpi] 3 more \"Undefined header\" failures not written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScpiFailureLog log;
    std::ostringstream out;
    // The time is handed to Write as an argument, so intervals of a second pass without any
    // waiting.
    const auto start = ScpiFailureLog::Clock::now();
    for (const Failure& f : c.failures)
      for (int i = 0; i < f.times; ++i) log.Write(f.path, f.code, start + f.at, out);
    // Writes the counts still pending. Without it the second case would end after five lines and
    // lose its 995.
    log.Flush(out);
    EXPECT_EQ(out.str(), c.written);
  }
}

}  // namespace
