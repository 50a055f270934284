// The status reporting description written out as StatRep.txt.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ui/scpi/StatusDescription.h"

namespace {

// getline drops the line ends, so sizes count only the visible columns, and the newline that
// closes the text adds no empty line.
std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  std::istringstream in(BrellScpiCommon::StatusReportingDescription());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
// erased. "ab  " has its last letter at 1 and is cut from 2.
std::string Trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(StatusDescription, EveryLineIsSeventyCharactersBetweenTwoRulers) {
  const std::vector<std::string> lines = Lines();
  // An assertion that ends the test, because front, back and lines[1] below need these lines to
  // exist.
  ASSERT_GT(lines.size(), 3u);
  // Seven groups of ten characters, so the ruler is itself as wide as the 70 columns asked of each
  // line.
  const std::string ruler = "---------+---------+---------+---------+---------+---------+---------+";
  EXPECT_EQ(lines.front(), ruler);
  EXPECT_EQ(Trimmed(lines[1]), "Status Reporting Structure");
  EXPECT_EQ(lines.back(), ruler);
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 70u) << line;
  // Asked of the whole text, since getline returns the last line alike with or without its
  // newline.
  EXPECT_EQ(BrellScpiCommon::StatusReportingDescription().back(), '\n');
}

TEST(StatusDescription, BlocksComeInRegisterOrderWithEveryBit) {
  const std::vector<std::string> expected = {
      "[Status Byte]", "[Standard Event Status]", "[OPERation Status]", "[OPERation user defined Status]",
      "[QUEStionable Status]", "[QUEStionable CURRent Status]", "[QUEStionable POWer Status]",
      "[QUEStionable PHASe Status]", "[QUEStionable LIMit Status]", "[QUEStionable LIMit PN1 Status]",
      "[QUEStionable LIMit SP1 Status]", "[QUEStionable LIMit FP1 Status]", "[QUEStionable LIMit TR1 Status]",
      "[QUEStionable LIMit USER1 Status]", "[QUEStionable LIMit BB1 Status]", "[QUEStionable LIMit AM1 Status]",
      "[QUEStionable REFerence signal Status]", "[QUEStionable MISC Status]", "[QUEStionable DCONverter Status]"};
  std::vector<std::string> titles;
  // Runs parallel to titles: a title opens a counter at 0, and each bit line counts for the title
  // last seen.
  std::vector<int> bitLines;
  for (const std::string& line : Lines()) {
    if (line.starts_with("[")) {
      titles.push_back(Trimmed(line));
      bitLines.push_back(0);
    } else if (line.starts_with(" +-(")) {
      ++bitLines.back();
    }
  }
  EXPECT_EQ(titles, expected);
  // The loop below indexes both lists together, so a differing length must stop the test here.
  ASSERT_EQ(bitLines.size(), expected.size());
  EXPECT_EQ(bitLines[0], 8);
  EXPECT_EQ(bitLines[1], 8);
  // The first two blocks are eight-bit registers; the other 17 show 16 bits, bit 15 included
  // although it is unused.
  for (size_t i = 2; i < bitLines.size(); ++i) EXPECT_EQ(bitLines[i], 16) << expected[i];
}

TEST(StatusDescription, UnusedBitsReadZeroWithTheirCommentAfterColumnForty) {
  const std::string text = BrellScpiCommon::StatusReportingDescription();
  const std::string unused = " +-(15):0";
  // Finds the first unused bit 15 in the text; the 70 characters from there are its whole line
  // without the newline.
  const size_t at = text.find(unused);
  ASSERT_NE(at, std::string::npos);
  const std::string line = text.substr(at, 70);
  // The entry takes 9 characters, so 31 blanks must follow before the comment starts at offset 40.
  EXPECT_EQ(line.substr(0, 40), unused + std::string(40 - unused.size(), ' '));
  EXPECT_EQ(Trimmed(line.substr(40)), "; Not Used (always zero)");
  EXPECT_NE(text.find(" +-(4):MEASuring"), std::string::npos);
  EXPECT_NE(text.find(" +-(13):downconverter +5 V power fail"), std::string::npos);
  EXPECT_NE(text.find(" +-(4):MAV, message available"), std::string::npos);
  EXPECT_NE(text.find("100 entries"), std::string::npos);
  EXPECT_NE(text.find("STATus:QUEStionable:LIMit:USER1:PTRansition"), std::string::npos);
  // CURRent has no condition register, so the description must not offer a query for one.
  EXPECT_EQ(text.find("STATus:QUEStionable:CURRent:CONDition"), std::string::npos);
}

// Every register says how its event is read, with nothing cut off: the
// longest node still fits the line.
TEST(StatusDescription, EveryEventReadIsDescribedInFull) {
  const std::string text = BrellScpiCommon::StatusReportingDescription();
  size_t reads = 0;
  for (size_t at = text.find("(the read clears it)"); at != std::string::npos;
       at = text.find("(the read clears it)", at + 1))
    ++reads;
  // One less than the 19 blocks: the status byte has no event register to read.
  EXPECT_EQ(reads, 18u);  // the standard event register and the 17 SCPI registers
  // This text takes 53 of the 70 columns, so the 20 characters of the phrase counted above cannot
  // share its line.
  EXPECT_NE(text.find("  Event     : STATus:QUEStionable:DCONverter[:EVENt]?"), std::string::npos);
}

}  // namespace
