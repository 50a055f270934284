#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_home.h"
#include "ui/UiUtil.h"

namespace {

constexpr int kNone = 0, kLow = 1, kHigh = 3;

// The security level of one test, back to NONE afterwards.
class Level {
 public:
  explicit Level(int flags) { UiUtil::SetSecurityLevel(flags); }
  ~Level() { UiUtil::SetSecurityLevel(kNone); }
};

TEST(UiSecurity, UnitsAndLevels) {
  struct Case {
    int level;
    const char* unit;
    bool secured;
  };
  const Case cases[] = {
      {kNone, "Hz", false}, {kNone, "dBc/Hz", false}, {kLow, "Hz", true},    {kLow, "Hz/V", true},
      {kLow, "dBm", false}, {kLow, "dBc/Hz", false},  {kHigh, "dBm", true},  {kHigh, "Hz", true},
      {kHigh, "s", true},   {kLow, "s", false},
  };
  for (const Case& c : cases) {
    Level level(c.level);
    EXPECT_EQ(UiUtil::IsUnitSecured(c.unit), c.secured) << c.level << " " << c.unit;
  }
  for (const char* unit : {"dB", "%", "ppm"}) EXPECT_TRUE(UiUtil::IsRatioUnit(unit)) << unit;
  for (const char* unit : {"dBm", "Hz", "", "DB"}) EXPECT_FALSE(UiUtil::IsRatioUnit(unit)) << unit;
}

TEST(UiSecurity, MaskText) {
  struct Case {
    bool masked;
    const char* text;
    int n, minWidth;
    const char* out;
  };
  const Case cases[] = {
      {false, "1.234", 4, 1, "1.234"}, {true, "1234", 4, 1, "****"},   {true, "5", 4, 1, "*"},
      {true, "1234567890", 4, 1, "****"}, {true, "", 4, 1, "*"},       {true, "abcdef", -1, 1, "******"},
      {true, "ab", 4, 3, "***"},
  };
  for (const Case& c : cases) EXPECT_EQ(UiUtil::MaskText(c.masked, c.text, c.n, c.minWidth), c.out) << c.text;
}

TEST(UiSecurity, MaskDigitsByLevel) {
  struct Case {
    int level;
    const char* text;
    const char* out;
  };
  const Case cases[] = {
      {kNone, "1: 10.000000 kHz -95.3 dBc/Hz", "1: 10.000000 kHz -95.3 dBc/Hz"},
      // LOW: everything from the last "Hz" on stays; an 8-digit number with its point becomes n asterisks.
      {kLow, "1: 10.000000 kHz -95.3 dBc/Hz", "*: **** kHz -**** dBc/Hz"},
      {kLow, "Attn 10 dB", "Attn 10 dB"},
      {kHigh, "1: 10.000000 kHz -95.3 dBc/Hz", "*: **** kHz -**** dBc/Hz"},
      {kHigh, "Attn 10 dB", "Attn ** dB"},
      {kHigh, "x.5 and 1.2.3", "x.* and ****"},
  };
  for (const Case& c : cases) {
    Level level(c.level);
    EXPECT_EQ(UiUtil::MaskDigits(c.text, 4), c.out) << c.level << " " << c.text;
  }
}

TEST(UiSecurity, SecuredFormattersShowAtMostFourAsterisks) {
  EXPECT_EQ(UiUtil::FormatFreqSecured(false, 1.5e6, 0, 2), "1500000");
  EXPECT_EQ(UiUtil::FormatFreqSecured(true, 1.5e6, 0, 2), "****");
  EXPECT_EQ(UiUtil::FormatStimulusSecured(false, 12000, 0, 2), "12000");
  EXPECT_EQ(UiUtil::FormatStimulusSecured(false, 0.5, 0, 2), "500 m");
  EXPECT_EQ(UiUtil::FormatStimulusSecured(true, 0.5, 0, 2), "****");
  // "3 " hidden: as many asterisks as characters, at most four.
  EXPECT_EQ(UiUtil::FormatValueSecured(true, 3, 0, 2, true, true, MathUtil::CDblTraits()), "**");
}

void Touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

TEST(FileNameList, SortsByUpperCaseAndKeepsTheExtension) {
  torva::test::TempHome home;
  const auto folder = home / "F" / "State";
  std::filesystem::create_directories(folder / "sub.sta");
  for (const char* name : {"b.sta", "A.STA", "c.txt", "longer_than_sixteen_chars.sta", "x.Sta"})
    Touch(folder / name);
  UiUtil::FileNameList list("State", "sta");
  EXPECT_EQ(list.GetFolder(), "F:\\State\\");
  list.Scan();
  EXPECT_EQ(list.GetFileNames(),
            (std::vector<std::string>{"A.STA", "b.sta", "longer_than_sixteen_chars.sta", "x.Sta"}));
  EXPECT_EQ(list.GetKeyLabels(), (std::vector<std::string>{"A", "b", "longer_than_...", "x"}));
}

TEST(FileNameList, KeepsTheFirstFiftyOfAllNames) {
  torva::test::TempHome home;
  const auto folder = home / "F" / "vba";
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 60; ++i) Touch(folder / ("m" + std::to_string(100 + i) + ".vba"));
  UiUtil::FileNameList list("vba", "vba");
  list.Scan();
  ASSERT_EQ(list.GetFileNames().size(), 50u);
  EXPECT_EQ(list.GetFileNames().front(), "m100.vba");
  EXPECT_EQ(list.GetFileNames().back(), "m149.vba");
  // A missing folder lists nothing.
  UiUtil::FileNameList none("usercal", "csv");
  none.Scan();
  EXPECT_TRUE(none.GetFileNames().empty());
}

TEST(FileNameList, KeyLabels) {
  struct Case {
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {"state1.sta", "state1"},
      {"sixteen_chars_xx.sta", "sixteen_chars_xx"},
      {"seventeen_chars_x.sta", "seventeen_ch..."},
      {"abcdefghijklmnopqrstuvwxyz1234.sta", "abcdefghijkl..."},
      {".sta", ".sta"},
      {"ab", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(UiUtil::FileNameList::MakeKeyLabel(c.name), c.label) << c.name;
}

}  // namespace
