// The telnet output line ends, byte for byte: a CR or LF waits for the byte
// after it, and the pair goes out as the network virtual terminal wants it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telnet.h"

namespace {

constexpr unsigned kEnd = 0x10A;  // a response's end

std::string Translate(const std::vector<unsigned>& codes) {
  telsock::TelnetOutput output;
  std::string out;
  for (unsigned c : codes) telsock::TelnetTranslate(output, c, out);
  return out;
}

TEST(TelnetRulesTest, LineEndsOfTheOutput) {
  struct Case {
    std::vector<unsigned> codes;
    std::string sent;
  };
  const Case cases[] = {
      {{'a', kEnd}, "a\r\n"},
      {{'a', '\r', kEnd}, std::string("a\r\0\r\n", 5)},
      {{'\r', '\r', 'x'}, std::string("\r\0\r\0x", 5)},
      {{'\r', '\n', 'x'}, "\r\nx"},
      {{'\r', 'x'}, std::string("\r\0x", 3)},
      {{'\n', '\r', 'x'}, "\r\nx"},
      {{'\n', '\n', 'x'}, "\r\n\r\nx"},
      {{'\n', 'x'}, "\r\nx"},
      {{'\n'}, ""},  // held until the next byte tells
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.codes));
    EXPECT_EQ(Translate(c.codes), c.sent);
  }
}

}  // namespace
