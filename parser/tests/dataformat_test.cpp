// The data-format hooks through a session: real lists as ASCII numbers or
// REAL32/REAL64 blocks in either byte order, the range and length hooks,
// large blocks and the response block pools they live in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kpx/blocks.h"
#include "kpx/dataformat.h"
#include "kpx/memmgr.h"
#include "kpx/os.h"
#include "kpx/parser.h"
#include "kpx/strdrv.h"
#include "kpx_session.h"

namespace dataformat_test {

using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Every test starts and ends with ASCii and NORMal, the power-on settings.
class DataFormat : public ::testing::Test {
 protected:
  // The format and byte order are set through free functions that take no session, so a value left
  // by one test would carry over into the next. Resetting before and after keeps the tests
  // independent of their order.
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }
  static void Reset() {
    ScpiSetDataFormat(scpi_formatAscii);
    ScpiSetByteOrder(0);
  }
  static Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

  kpx_test::KpxSession s_;
};

// 1.5 and -2 as IEEE values, most significant byte first.
const Bytes kReal64Normal = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0};
const Bytes kReal32Normal = {0x3F, 0xC0, 0, 0, 0xC0, 0, 0, 0};

// The size must be a multiple of width, or the last reverse would run past the end. With width 4,
// 3F C0 00 00 becomes 00 00 C0 3F.
Bytes Reversed(const Bytes& values, size_t width) {
  Bytes out = values;
  for (size_t at = 0; at < out.size(); at += width) std::reverse(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + width));
  return out;
}

// The response of one real list in a definite-length block.
Bytes Block(const Bytes& data) {
  // The length is padded to seven digits, so 16 bytes of data give the header "#70000016". A count
  // of eight digits or more would make the unsigned 7 - count.size() wrap round.
  const std::string count = std::to_string(data.size());
  std::string text = "#7" + std::string(7 - count.size(), '0') + count;
  text.append(data.begin(), data.end());
  text += '\n';
  return Bytes(text.begin(), text.end());
}

// A message with a definite-length block parameter of these bytes.
std::string WithBlock(const std::string& head, const Bytes& data) {
  // The header has a fixed two-digit length, so data may hold at most 99 bytes: 8 bytes give
  // "#208" and 16 give "#216".
  std::string message = head + " #2" + (data.size() < 10 ? "0" : "") + std::to_string(data.size());
  message.append(data.begin(), data.end());
  return message;
}

TEST_F(DataFormat, RealListResponseFollowsFormatAndByteOrder) {
  // The list is set while the format is still ASCii, since a binary format refuses plain numbers.
  // The same stored list then answers each query below.
  ASSERT_EQ(s_.Send("TEST:RLIS 1.5,-2"), "");
  EXPECT_EQ(s_.Send("TEST:RLIS?"), "+1.50000000000E+000,-2.00000000000E+000\n");
  struct Case {
    const char* setting;
    Bytes expected;
  };
  // The cases build on each other and must stay in this order. The second one changes just the
  // byte order and keeps REAL64 from the first, and the fourth leaves REAL32 and SWAP behind for
  // the query after the loop.
  const Case cases[] = {
      {"FORM REAL64;:FORM:BORD NORM", Block(kReal64Normal)},
      {"FORM:BORD SWAP", Block(Reversed(kReal64Normal, 8))},
      {"FORM:DATA REAL32;BORD NORM", Block(kReal32Normal)},
      {"FORM:BORD SWAP;DATA REAL32", Block(Reversed(kReal32Normal, 4))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    s_.Send(c.setting);
    EXPECT_EQ(BytesOf(s_.Send("TEST:RLIS?")), c.expected);
  }
  EXPECT_EQ(s_.Send("FORM?;:FORM:BORD?"), "REAL32;SWAP\n");
  EXPECT_EQ(s_.Errors(), Strings{});
}

TEST_F(DataFormat, BinaryBlocksAreReadInEitherOrder) {
  struct Case {
    int32_t format;
    uint8_t swapped;
    Bytes data;
  };
  const Case cases[] = {
      {scpi_formatReal64, 0, kReal64Normal},
      {scpi_formatReal64, 1, Reversed(kReal64Normal, 8)},
      {scpi_formatReal32, 0, kReal32Normal},
      {scpi_formatReal32, 1, Reversed(kReal32Normal, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << "/" << int{c.swapped});
    ScpiSetDataFormat(c.format);
    ScpiSetByteOrder(c.swapped);
    s_.Send(WithBlock("TEST:RLIS", c.data));
    // The format governs parameters as well as responses. Going back to ASCii before the query
    // shows what was stored as text, so a mistake in reading cannot be hidden by the same mistake
    // in writing.
    ScpiSetDataFormat(scpi_formatAscii);
    EXPECT_EQ(s_.Send("TEST:RLIS?"), "+1.50000000000E+000,-2.00000000000E+000\n");
    EXPECT_EQ(s_.Errors(), Strings{});
  }
}

TEST_F(DataFormat, RealListsInTheWrongShapeAreRefused) {
  struct Case {
    int32_t format;
    std::string message;
    Strings errors;
  };
  // Ten bytes are no whole number of 4-byte values and twelve no whole number of 8-byte values.
  // The next cases give a block where text is wanted and numbers where a block is wanted. "#10" is
  // a block of length zero, which counts as no parameter at all.
  const Case cases[] = {
      {scpi_formatReal32, WithBlock("TEST:RLIS", Bytes(10, 0)), {"-220,\"Parameter error\""}},
      {scpi_formatReal64, WithBlock("TEST:RLIS", Bytes(12, 0)), {"-220,\"Parameter error\""}},
      {scpi_formatAscii, WithBlock("TEST:RLIS", kReal64Normal), {"-168,\"Block data not allowed\""}},
      {scpi_formatReal64, "TEST:RLIS 1,2", {"-128,\"Numeric data not allowed\""}},
      {scpi_formatReal64, "TEST:RLIS #10", {"-109,\"Missing parameter\""}},
      {scpi_formatAscii, "TEST:RLIS 1,1E38", {"-222,\"Data out of range\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ScpiSetDataFormat(c.format);
    s_.Send(c.message);
    // The session is shared by all cases, so reading the errors also has to empty the queue for
    // the next one.
    EXPECT_EQ(s_.Errors(), c.errors);
  }
  EXPECT_EQ(s_.Handlers().calls, Strings{});  // no handler saw any of them
}

TEST_F(DataFormat, EmptyListAndHugeBlockResponses) {
  EXPECT_EQ(s_.Send("TEST:RLIS?"), "\n");  // nothing set: an empty list writes nothing
  ScpiSetDataFormat(scpi_formatReal64);
  // In a binary format an empty list still gets its header, here with length zero, where ASCii
  // writes just the line end.
  EXPECT_EQ(s_.Send("TEST:RLIS?"), "#70000000\n");

  // More than "#7" and seven digits can announce: refused before anything
  // is written (the values are never read).
  Kpx_Ptr<Kpx_StringDriver> out(Kpx_StringDriver::Create(s_.Memory()));
  char buffer[64];
  out->SetOutput(buffer, sizeof buffer);
  Scpi_FormatContext ctx{s_.Parser(), *out};
  Kpx_Value huge{};
  // Seven digits reach 9,999,999, so this count is the first that does not fit. It is also a
  // multiple of eight, which leaves its size as the reason for refusal. The buffer behind it has
  // just 64 bytes.
  huge.block = Kpx_Block{10'000'000, reinterpret_cast<uint8_t*>(buffer)};
  EXPECT_EQ(scpi_fmtRealList(ctx, huge, nullptr, nullptr), hap_badResponseValue);
  EXPECT_EQ(out->OutputCount(), 0u);
  // 7 is no known format. The value is still too large, so the different answer shows that the
  // format is looked at before the size.
  ScpiSetDataFormat(7);
  EXPECT_EQ(scpi_fmtRealList(ctx, huge, nullptr, nullptr), hap_notSupported);
}

TEST_F(DataFormat, RangeAndLengthHooks) {
  struct Case {
    std::string message;
    Strings errors;
  };
  // The limits belong to the accepted range: 9.8E37 passes with either sign. For strings, the
  // longest accepted length stands next to the first refused one, 254 and 255 for SSTR, 2000 and
  // 2001 for LSTR.
  const Case cases[] = {
      {"TEST:LIM 9.8E37", {}},
      {"TEST:LIM -9.8E37", {}},
      {"TEST:LIM MAX", {}},
      {"TEST:LIM 1E38", {"-222,\"Data out of range\""}},
      {"TEST:LIM -1E38", {"-222,\"Data out of range\""}},
      {"TEST:LIM 9.9E37", {"-222,\"Data out of range\""}},  // the text form of infinity
      {"TEST:LIM INF", {"-222,\"Data out of range\""}},
      {"TEST:LIM NAN", {"-222,\"Data out of range\""}},
      {"TEST:SSTR '" + std::string(254, 's') + "'", {}},
      {"TEST:SSTR '" + std::string(255, 's') + "'", {"-223,\"Too much data\""}},
      {"TEST:LSTR '" + std::string(2000, 'l') + "'", {}},
      {"TEST:LSTR '" + std::string(2001, 'l') + "'", {"-223,\"Too much data\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message.substr(0, 20));
    s_.Send(c.message);
    EXPECT_EQ(s_.Errors(), c.errors);
  }
  // The longest accepted string also has to come back whole, with its quotes around it.
  EXPECT_EQ(s_.Send("TEST:SSTR '" + std::string(254, 's') + "';SSTR?"), "\"" + std::string(254, 's') + "\"\n");
}

// ---- Large blocks and their pool ----------------------------------------------------------------

TEST_F(DataFormat, LargeBlocksLiveUntilTheirUnitIsDone) {
  std::vector<std::string> debugLines;
  // The sink is a lambda without captures, so it reaches the vector through a static pointer,
  // which is set anew on each run.
  static std::vector<std::string>* lines = nullptr;
  lines = &debugLines;
  Kpx_OsSetDebugSink([](const char* text) { lines->push_back(text); });
  // The unit's parameter block lives while its handler runs, and another
  // session's message leaves it alone; the next unit starts without it.
  size_t during = 0;
  size_t afterOther = 0;
  // Starts at a value the pool will not report, so that the 0 expected below can only come from
  // the second handler having run.
  size_t later = 99;
  // The other session lives and dies inside this handler, while the block of "hello" is still in
  // use. The count is taken before and after its message to show that its own block went
  // elsewhere.
  s_.Handlers().SetHandler(kpx_test::kTestLargeBlock, [&](const Se_SubopcodeInfo&, Kpx_Value* const*) {
    during = s_.BlockPool().BlockCount();
    kpx_test::KpxSession other;
    other.Send("TEST:LBL #13abc;LBL?");
    afterOther = s_.BlockPool().BlockCount();
    return hap_success;
  });
  s_.Handlers().SetHandler(kpx_test::kTestReal, [&](const Se_SubopcodeInfo&, Kpx_Value* const*) {
    later = s_.BlockPool().BlockCount();
    return hap_success;
  });
  s_.Send("TEST:LBL #15hello;:TEST:REAL 1");
  // The sink has to go before debugLines does, because it writes through the pointer to it.
  Kpx_OsSetDebugSink(nullptr);
  EXPECT_EQ(debugLines, (Strings{"custom_buildKpxBlock()\n", "custom_buildKpxBlock()\n"}));  // ours and the other's
  EXPECT_EQ(during, 1u);
  EXPECT_EQ(afterOther, 1u);
  EXPECT_EQ(later, 0u);
  EXPECT_EQ(s_.BlockPool().BlockCount(), 0u);
  EXPECT_EQ(s_.Errors(), Strings{});
}

// A response block lives until its answer is written.
TEST_F(DataFormat, AResponseBlockIsWrittenBeforeItGoes) {
  // The answer is the bare bytes without a "#" header, unlike the binary real lists. The block is
  // gone once the message is done.
  EXPECT_EQ(s_.Send("TEST:LBL #15hello;LBL?"), "hello\n");
  EXPECT_EQ(s_.BlockPool().BlockCount(), 0u);
  EXPECT_EQ(s_.Errors(), Strings{});
}

TEST_F(DataFormat, LargeBlockBeyondTheLimitIsSkipped) {
  const size_t length = scpi_largeBlockLimit + 1;
  // "#7" announces exactly seven digits, so this header is right only while the limit plus one is
  // a seven-digit number.
  std::string message = "TEST:LBL #7" + std::to_string(length);
  message.append(length, ';');  // data that look like separators
  message += ";:TEST:INT 5";
  s_.Send(message);
  EXPECT_EQ(s_.Errors(), Strings{"-223,\"Too much data\""});
  // The unit after the block runs and is the only call. The parser therefore skipped the data by
  // its length and did not take up again at one of the semicolons inside it.
  EXPECT_EQ(s_.Handlers().calls, Strings{"TEST:INT 5 <EOM>"});
  EXPECT_EQ(s_.BlockPool().BlockCount(), 0u);
}

TEST_F(DataFormat, BlocksAreOnlyGivenForAParserWithAPool) {
  kpx_test::KpxSession other;
  // The block is counted in the pool of the session whose parser was given, and the fixture's own
  // session stays at zero.
  EXPECT_NE(allocLargeBlock(&other.Parser(), 16), nullptr);
  EXPECT_EQ(other.BlockPool().BlockCount(), 1u);
  EXPECT_EQ(s_.BlockPool().BlockCount(), 0u);
  Kpx_Ptr<Kpx_MemMgr> mm = Kpx_MemMgr::Create();
  // A parser created directly has no pool connected to it, so it gets no block. A null parser is
  // answered in the same way.
  Kpx_Ptr<Scpi_Parser> lonely(Scpi_Parser::Create(*mm, 1024));
  EXPECT_EQ(allocLargeBlock(lonely.get(), 16), nullptr);
  EXPECT_EQ(allocLargeBlock(nullptr, 16), nullptr);
}

TEST(RealLists, EitherFormReadsAsABlockOfDoubles) {
  Kpx_Value v{};
  const double values[2] = {1.5, -2};
  v.kind = kpx_kindBlock;
  // The count is in bytes: two doubles make 16. The cast is needed because the value holds a
  // pointer to non-const bytes.
  v.block = Kpx_Block{16, reinterpret_cast<uint8_t*>(const_cast<double*>(values))};
  EXPECT_EQ(Kpx_RealListOf(v).count, 16);
  v.kind = kpx_kindList;
  v.list = Lp_List{kpx_float64, 16, 0, reinterpret_cast<uint8_t*>(const_cast<double*>(values))};
  const Kpx_Block b = Kpx_RealListOf(v);
  EXPECT_EQ(b.count, 16);
  // The same address comes back, so the list is viewed in place and must outlive the block.
  EXPECT_EQ(b.blockPtr, reinterpret_cast<const uint8_t*>(values));
  // A list whose elements are not doubles gives a block with a null pointer.
  v.list.elemType = kpx_int32;
  EXPECT_EQ(Kpx_RealListOf(v).blockPtr, nullptr);
}

}  // namespace dataformat_test
