// Settings files: numbers read back, values replaced in place, keys and
// sections added and removed, other lines kept, and a failed write that
// leaves the old file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/row_names.h"
#include "testing/temp_home.h"
#include "win/profile.h"

namespace {

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Profile : public ::testing::Test {
 protected:
  torva::test::TempHome home;
  std::filesystem::path file = home / "Torva.ini";
  std::wstring name = file.wstring();
};

struct ReadCase {
  const char* text;
  int expected;
};

class ProfileRead : public Profile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ProfileRead, TheNumberOfTheKeyOrTheDefault) {
  std::ofstream(file) << GetParam().text;
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(L"SaveImageFile", L"FilterIndex", 7, name.c_str())),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ProfileRead,
                         ::testing::Values(ReadCase{"[SaveImageFile]\nFilterIndex=2\n", 2},
                                           ReadCase{"[saveimagefile]\r\n filterindex = 12 \r\n", 12},
                                           ReadCase{"[Other]\nFilterIndex=3\n[SaveImageFile]\nFilterIndex=-4\n", -4},
                                           ReadCase{"[SaveImageFile]\nFilterIndex=5x\n", 5},
                                           ReadCase{"[SaveImageFile]\nFilterIndex=png\n", 0},
                                           ReadCase{"[SaveImageFile]\nOther=1\n[Next]\nFilterIndex=3\n", 7},
                                           ReadCase{"FilterIndex=3\n", 7}, ReadCase{"", 7}), torva::test::RowName());

TEST_F(Profile, AMissingFileGivesTheDefault) {
  EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", 1, name.c_str()), 1u);
  EXPECT_EQ(GetPrivateProfileIntW(L"S", L"K", 1, nullptr), 1u);
}

TEST_F(Profile, WritesReplaceAddAndRemoveKeepingTheOtherLines) {
  std::ofstream(file) << "; kept\n[A]\nx=1\n\n[SaveImageFile]\nFilterIndex=1\nName=old\n";
  ASSERT_TRUE(WritePrivateProfileStringW(L"saveimagefile", L"FILTERINDEX", L"2", name.c_str()));
  // The key keeps the spelling the file has.
  EXPECT_EQ(Read(file), "; kept\n[A]\nx=1\n\n[SaveImageFile]\nFilterIndex=2\nName=old\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", L"y", L"yes", name.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"New", L"z", L"3", name.c_str()));
  EXPECT_EQ(Read(file), "; kept\n[A]\nx=1\ny=yes\n\n[SaveImageFile]\nFilterIndex=2\nName=old\n[New]\nz=3\n");
  ASSERT_TRUE(WritePrivateProfileStringW(L"SaveImageFile", L"Name", nullptr, name.c_str()));
  ASSERT_TRUE(WritePrivateProfileStringW(L"A", nullptr, nullptr, name.c_str()));
  EXPECT_EQ(Read(file), "; kept\n[SaveImageFile]\nFilterIndex=2\n[New]\nz=3\n");
  EXPECT_EQ(GetPrivateProfileIntW(L"New", L"z", 0, name.c_str()), 3u);
}

TEST_F(Profile, AWriteMakesTheFileAndAFailedWriteKeepsTheOld) {
  ASSERT_TRUE(WritePrivateProfileStringW(L"SaveImageFile", L"FilterIndex", L"2", name.c_str()));
  EXPECT_EQ(Read(file), "[SaveImageFile]\nFilterIndex=2\n");
  // A folder in the way of the file's name cannot be replaced.
  const std::filesystem::path blocked = home / "blocked.ini";
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"K", L"1", blocked.wstring().c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "inside"));
  EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"K", L"1", name.c_str()));
  EXPECT_EQ(Read(file), "[SaveImageFile]\nFilterIndex=2\n");
}

}  // namespace
