// The names RowName gives rows: what GoogleTest and CTest take (letters,
// digits and '_', never only digits), and apart for rows that differ only
// where a careless name would merge them (a sign, a point, a character
// outside ASCII, the end of a long text).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "testing/row_names.h"

namespace {

struct Point {
  int x;
  int y;
};

struct Row {
  const char* text;
  double value;
  bool on;
  std::vector<std::string> words;
  Point at;
  void (*call)();
};

enum class Colour { kRed = 2 };

template <class T>
std::string NameOfRow(const T& row) {
  return torva::test::RowName()(::testing::TestParamInfo<T>(row, 0));
}

// Two values and the names they must have.
struct PairRow {
  const char* name;
  std::string first;
  std::string second;
};

std::string LongText(char last) { return std::string(150, 'a') + last; }

const PairRow kApart[] = {
    {"Sign", NameOfRow(-12), NameOfRow(12)},
    {"Point", NameOfRow(1.5), NameOfRow(15.0)},
    {"Exponent", NameOfRow(2.5e-6), NameOfRow(2.5e6)},
    {"OutsideAscii", NameOfRow(std::u16string(u"\u0394f")), NameOfRow(std::u16string(u"\u0395f"))},
    {"ByteOutsideAscii", NameOfRow(std::string("\xC4" "f")), NameOfRow(std::string("\xC5" "f"))},
    {"EndOfALongText", NameOfRow(LongText('x')), NameOfRow(LongText('y'))},
    {"Flag", NameOfRow(Row{"a", 1, true, {}, {1, 2}, nullptr}), NameOfRow(Row{"a", 1, false, {}, {1, 2}, nullptr})},
    {"NestedRow", NameOfRow(Row{"a", 1, true, {}, {1, 2}, nullptr}), NameOfRow(Row{"a", 1, true, {}, {2, 1}, nullptr})},
};

class RowNamesApart : public ::testing::TestWithParam<PairRow> {};

TEST_P(RowNamesApart, DifferAndAreLegalNames) {
  const PairRow& row = GetParam();
  EXPECT_NE(row.first, row.second);
  for (const std::string& name : {row.first, row.second}) {
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"),
              std::string::npos)
        << name;
    EXPECT_NE(name.find_first_not_of("0123456789"), std::string::npos) << name << " reads as an index";
    EXPECT_LE(name.size(), 100u) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RowNamesApart, ::testing::ValuesIn(kApart),
                         [](const auto& row) { return std::string(row.param.name); });

// What a name holds of a row, field by field.
struct NameRow {
  const char* name;
  std::string made;
  std::string expected;
};

void Unnamed() {}

const NameRow kNames[] = {
    {"FieldsInOrder", NameOfRow(Row{"F:\\a.sta", -0.5, true, {"x y", "z"}, {3, 4}, &Unnamed}),
     "F_a_sta_m0p5_true_x_y_z_3_4"},
    {"NullText", NameOfRow(Row{nullptr, 0, false, {}, {0, 0}, nullptr}), "null_0_false_0_0"},
    {"Pair", NameOfRow(std::pair{1, 2}), "1_2"},
    {"Array", NameOfRow(std::array<int, 3>{7, 8, 9}), "7_8_9"},
    {"Enumeration", NameOfRow(Colour::kRed), "Value2"},
    {"OnlyDigits", NameOfRow(20971569u), "Value20971569"},
    {"NothingToShow", NameOfRow(std::string("  ")), "Empty"},
    {"Character", NameOfRow(std::pair{'-', 'k'}), "x2D_k"},
    {"NameOf", torva::test::NameOf(1e6, "ab", std::vector<int>{-1}), "1e06_ab_m1"},
};

class RowNames : public ::testing::TestWithParam<NameRow> {};

TEST_P(RowNames, HoldTheRowsFields) { EXPECT_EQ(GetParam().made, GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Rows, RowNames, ::testing::ValuesIn(kNames),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
