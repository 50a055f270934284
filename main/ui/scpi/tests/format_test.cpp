// FORMat: how array answers travel, for every session at once: ASCII
// numbers, or definite-length blocks of 4-byte or 8-byte reals in either
// byte order. The array is CALCulate:FP:DATA:TDATa, loaded with three
// values (without an instrument it keeps them).
#include <bit>
#include <cstring>

#include "fixture.h"
#include "stx/string.h"
#include "tree_fixtures.h"

namespace common_test {
namespace {

class FormatTest : public InstrumentTest {
 protected:
  void SetUp() override {
    InstrumentTest::SetUp();
    Client c = SocketClient();
    ASSERT_TRUE(c.Send(std::string(kTestArraySet) + "\n"));
    EXPECT_EQ(c.Query("*OPC?\n"), "+1\n");
  }
};

// The bytes of each value, most significant first unless swapped.
template <class Real, class Bits>
std::string Block(bool swapped) {
  std::string bytes;
  for (double v : TestArray()) {
    const Bits bits = std::bit_cast<Bits>(static_cast<Real>(v));
    for (size_t i = 0; i < sizeof bits; ++i) {
      const size_t shift = 8 * (swapped ? i : sizeof bits - 1 - i);
      bytes += static_cast<char>((bits >> shift) & 0xFF);
    }
  }
  // The header always gives the length in seven digits.
  return stx::format("#7%07zu", bytes.size()) + bytes + "\n";
}

TEST_F(FormatTest, TheDataFormatAndByteOrderChangeHowArraysAreSent) {
  struct Row {
    const char* setting;
    std::string answer;
  };
  const Row rows[] = {
      {"FORM:DATA REAL32", Block<float, uint32_t>(false)},
      {"FORM:DATA REAL64", Block<double, uint64_t>(false)},
      {"FORM:DATA REAL64;BORD SWAP", Block<double, uint64_t>(true)},
      {"FORM:DATA REAL32;BORD SWAP", Block<float, uint32_t>(true)},
      {"FORM:DATA REAL32;BORD NORM", Block<float, uint32_t>(false)},
  };
  Client setter = SocketClient();
  Client reader = SocketClient();
  const std::string ascii = reader.Query(std::string(kTestArrayQuery) + "\n");
  EXPECT_EQ(ascii, "+1.50000000000E+000,-2.25000000000E+000,+1.00000000000E-003\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting);
    ASSERT_TRUE(setter.Send(std::string(row.setting) + "\n"));
    EXPECT_EQ(setter.Query("*OPC?\n"), "+1\n");
    ASSERT_TRUE(reader.Send(std::string(kTestArrayQuery) + "\n"));
    EXPECT_EQ(reader.ReadExactly(row.answer.size()), row.answer);
  }
  EXPECT_EQ(setter.Query("FORM:DATA ASC;DATA?;BORD?\n"), "ASC;NORM\n");
  EXPECT_EQ(reader.Query(std::string(kTestArrayQuery) + "\n"), ascii);
  EXPECT_EQ(reader.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(FormatTest, AResetSendsArraysAsTextAgain) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("FORM:DATA REAL64;BORD SWAP;DATA?;BORD?\n"), "REAL64;SWAP\n");
  EXPECT_EQ(c.Query("*RST;:FORM:DATA?;BORD?\n"), "ASC;NORM\n");
  EXPECT_EQ(c.Query(std::string(kTestArrayQuery) + "\n"), "+1.50000000000E+000,-2.25000000000E+000,+1.00000000000E-003\n");
}

TEST_F(FormatTest, AnUnknownFormatIsRefused) {
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("FORM:DATA INT16\n"));
  EXPECT_EQ(c.Query("SYST:ERR?\n").substr(0, 4), "-224");
  EXPECT_EQ(c.Query("FORM:DATA?\n"), "ASC\n");
}

}  // namespace
}  // namespace common_test
