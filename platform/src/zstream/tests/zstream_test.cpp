// The compressing stream buffer against zlib itself: what it writes any
// zlib inflater reads, what zlib writes it reads, and a broken or cut
// stream reads as failed.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>
#include <string>

#include "zstream/zstream.h"

namespace {

// Text of the kind a state file holds, longer than one block.
std::string SampleText(size_t lines) {
  std::mt19937 random(7);
  std::string text;
  for (size_t i = 0; i < lines; ++i)
    text += "CALCulate:PN1:TRACe1:DATA:FDATa " + std::to_string(random() % 100000) + "," +
            std::to_string(random()) + "\n";
  return text;
}

std::string Compress(const std::string& text) {
  std::ostringstream out;
  {
    zlib::zstreambuf z(out, -1);
    out << text;
  }
  return out.str();
}

std::string Inflate(const std::string& packed, size_t size) {
  std::string text(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  const int result = uncompress(reinterpret_cast<Bytef*>(text.data()), &length,
                                reinterpret_cast<const Bytef*>(packed.data()), static_cast<uLong>(packed.size()));
  return result == Z_OK && length == size ? text : "<failed>";
}

std::string ReadAll(std::istream& in, bool& failed) {
  zlib::zstreambuf z(in, -1);
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  failed = z.Failed();
  return text;
}

TEST(ZStream, WritesOneZlibStreamThatZlibReads) {
  for (size_t lines : {0u, 1u, 5000u}) {
    const std::string text = SampleText(lines);
    const std::string packed = Compress(text);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], '\x78');  // deflate, 32 KiB window
    EXPECT_EQ(Inflate(packed, text.size()), text) << lines;
  }
}

TEST(ZStream, ReadsWhatZlibWrote) {
  const std::string text = SampleText(3000);
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::string packed(size, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                      reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9),
            Z_OK);
  packed.resize(size);
  std::istringstream in(packed);
  bool failed = true;
  EXPECT_EQ(ReadAll(in, failed), text);
  EXPECT_FALSE(failed);
}

TEST(ZStream, BrokenOrCutStreamsFail) {
  const std::string packed = Compress(SampleText(2000));
  std::string corrupt = packed;
  corrupt[corrupt.size() / 2] ^= 0x55;
  for (const std::string& bad : {corrupt, packed.substr(0, packed.size() / 2), std::string("plain text\n")}) {
    std::istringstream in(bad);
    bool failed = false;
    ReadAll(in, failed);
    EXPECT_TRUE(failed);
  }
}

TEST(ZStream, LineByLineReadingStopsAtTheStreamEnd) {
  std::istringstream in(Compress("one\ntwo\n") + "trailing bytes");
  zlib::zstreambuf z(in, -1);
  std::string a, b, c;
  EXPECT_TRUE(std::getline(in, a) && std::getline(in, b));
  EXPECT_FALSE(std::getline(in, c));
  EXPECT_EQ(a + b, "onetwo");
  EXPECT_FALSE(z.Failed());
}

// A limit on the text: a stream of exactly the limit reads whole; one
// byte more fails where the limit is passed, and never hands out more
// than the limit, also for a stream that would inflate a hundredfold.
TEST(ZStream, ALimitedReadingStopsWhereTheTextWouldPassIt) {
  constexpr size_t kLimit = 200000;  // three blocks and a part
  struct Case {
    const char* name;
    std::string text;
    bool over;
  };
  const std::string sample = SampleText(5000).substr(0, kLimit);
  ASSERT_EQ(sample.size(), kLimit);
  const Case cases[] = {
      {"at the limit", sample, false},
      {"one byte more", sample + "x", true},
      {"a hundredfold", std::string(kLimit * 100, '\0'), true},
      {"a block below", sample.substr(0, kLimit - 65536), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(Compress(c.text));
    zlib::zstreambuf z(in, -1);
    z.LimitText(kLimit);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(z.OverLimit(), c.over);
    EXPECT_EQ(z.Failed(), c.over);
    EXPECT_LE(text.size(), kLimit);
    if (!c.over) {
      EXPECT_TRUE(z.AtStreamEnd());
      EXPECT_EQ(text, c.text);
    }
    z.Detach();
    EXPECT_EQ(z.OverLimit(), c.over);
  }
}

}  // namespace
