// The CSV reader as the importers and the correction table use it: fields
// across lines, comments, quotes, numbers that are not numbers; and the
// writer's quoting.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "csv/csv_filter.h"

namespace {

// The name becomes part of the test's name, so it must be unique and made of letters and digits.
struct ReadCase {
  const char* name;
  std::string text;
  std::vector<double> values;
};

class CsvRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CsvRead, ReadsTheFlatSequenceOfNumbers) {
  std::istringstream in(GetParam().text);
  CsvFilter csv(in);
  std::vector<double> got;
  // Good is tested after each read, which keeps the zero from the failed last read out of the
  // list.
  for (double v; (csv >> v).Good();) got.push_back(v);
  EXPECT_EQ(got, GetParam().values);
}

// In " #1" the blank comes before the prefix, so the line is a text field and reads as 0. The
// quoted "1,5" is one field whose conversion stops at the comma, giving 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvRead,
    ::testing::Values(
        ReadCase{"LinesAndCommasAlike", "1,2\n3\n4,5,6\n", {1, 2, 3, 4, 5, 6}},
        ReadCase{"TrailingCommaAddsNothing", "1,2,\n3,", {1, 2, 3}},
        ReadCase{"AdjacentCommasMakeAZero", "1,,2", {1, 0, 2}},
        ReadCase{"CommentsAndEmptyLinesSkipped", "# head\n\n1\n#2\n3", {1, 3}},
        ReadCase{"CommentOnlyAtLineStart", " #1\n2", {0, 2}},
        ReadCase{"TextHeadingsReadAsZeros", "freq,level\n1e6,-3.5", {0, 0, 1e6, -3.5}},
        ReadCase{"BlanksBeforeAndTextAfterANumber", "  1.5abc, 2 # note", {1.5, 2}},
        ReadCase{"QuotedNumbersConvert", "\"1,5\",\"7\"", {1, 7}},
        ReadCase{"CarriageReturnsEndLines", "1,2\r\n\r\n3\r\n", {1, 2, 3}},
        ReadCase{"NoFinalLineEnd", "8", {8}},
        ReadCase{"Empty", "", {}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CsvFilter, QuotedFieldsKeepCommasAndDoubledQuotes) {
  // The third field goes on after its closing quote, so "ab"cd joins to abcd; the fourth does not
  // start with a quote and keeps the one inside.
  std::istringstream in("\"a,b\",\"say \"\"hi\"\"\",\"ab\"cd,x\"y\n");
  CsvFilter csv(in);
  std::vector<std::string> fields;
  for (std::string f; (csv >> f).Good();) fields.push_back(f);
  EXPECT_EQ(fields, (std::vector<std::string>{"a,b", "say \"hi\"", "abcd", "x\"y"}));
}

TEST(CsvFilter, WritesSeparatedLinesAndQuotedTexts) {
  std::ostringstream out;
  CsvFilter csv(out);
  csv << 1.5 << "a\"b" << 2;
  csv.EndLine();
  csv << 3;
  // The line holding 3 is still open, so the comment has to end it before writing its prefix.
  csv.Comment("end");
  EXPECT_EQ(out.str(), "1.5,\"a\"\"b\",2\n3\n#end\n");
}

TEST(CsvFilter, StartUpSelfTestPasses) { EXPECT_TRUE(CsvFilterSelfTest()); }

}  // namespace
