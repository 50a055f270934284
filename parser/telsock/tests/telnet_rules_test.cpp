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

// The receive filter, a block at a time: what stays for the parser, the
// interrupts counted and the option answers.
TEST(TelnetRulesTest, SubNegotiationsAreConsumedWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;  // received one after the other
    std::string kept;
    int interrupts;
  };
  const std::string iac = "\xFF";
  const std::string sb = iac + "\xFA";
  const std::string se = iac + "\xF0";
  const Case cases[] = {
      {"terminal type", {"A" + sb + "\x18" + std::string(1, '\0') + "xterm" + se + "B"}, "AB", 0},
      {"window size with a 255 doubled inside", {sb + "\x1F" + std::string(1, '\0') + "\x50" + iac + iac + "\x18" + se + "C"},
       "C", 0},
      {"split across blocks", {"x" + sb + "\x18", "vt1", "00\xFF", "\xF0y"}, "xy", 0},
      {"an interrupt inside ends it and counts", {sb + "\x18" "ab" + iac + "\xF4" + "z"}, "z", 1},
      {"a doubled 255 outside stays as one data byte", {"a" + iac + iac + "b"}, "a\xFF" "b", 0},
      {"a 255 before a byte that is no command is data", {"a" + iac + "Ab"}, "a\xFF" "Ab", 0},
      {"... also when the block ends between them", {"a" + iac, "Ab"}, "a\xFF" "Ab", 0},
      {"... and before a carriage return", {iac + "\r\n"}, "\xFF\n", 0},
      {"inside a sub-negotiation it is the sub-negotiation's", {sb + "\x18" + iac + "x" + se + "q"}, "q", 0},
      {"one left open ends at its bound", {sb + std::string(telsock::kMaxSubnegotiation, 'x') + "AB\r\n"}, "AB\n", 0},
      {"... also across blocks", {sb + "\x18", std::string(200, 'x'), std::string(55, 'x') + "CD"}, "CD", 0},
      {"... and an interrupt after it counts", {sb + std::string(telsock::kMaxSubnegotiation, 'x') + "\x03" + "E"}, "E", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    telsock::TelnetState state;
    std::string kept;
    int interrupts = 0;
    for (std::string block : c.blocks) {
      const size_t count = block.size();
      block.push_back('\0');  // room for a 255 that ended the block before
      const telsock::TelnetReceived r =
          telsock::TelnetReceive(state, reinterpret_cast<uint8_t*>(block.data()), count, block.size());
      kept += block.substr(0, r.kept);
      interrupts += r.interrupts;
      EXPECT_EQ(r.answers, "");
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(interrupts, c.interrupts);
    EXPECT_EQ(state.state, 0);
  }
}

// Without room in front of the block, the 255 that ended the block before
// is dropped and what follows is still read.
TEST(TelnetRulesTest, A255WithoutRoomBeforeTheNextBlockIsDropped) {
  telsock::TelnetState state;
  uint8_t first[] = {'a', 0xFF};
  EXPECT_EQ(telsock::TelnetReceive(state, first, 2, 2).kept, 1u);
  uint8_t next[] = {'A', 'b'};
  EXPECT_EQ(telsock::TelnetReceive(state, next, 2, 2).kept, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(next), 2), "Ab");
  EXPECT_EQ(state.state, 0);
}

TEST(TelnetRulesTest, A255DataByteGoesOutDoubled) {
  EXPECT_EQ(Translate({'a', 0xFF, 'b', kEnd}), "a\xFF\xFF" "b\r\n");
  std::string escaped;
  const uint8_t data[] = {0xFF, 'x', 0xFF};
  telsock::TelnetEscape(data, sizeof data, escaped);
  EXPECT_EQ(escaped, "\xFF\xFFx\xFF\xFF");
}

}  // namespace
