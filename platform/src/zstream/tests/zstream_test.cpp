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

}  // namespace
