#include "anapci/sim/a3_firmware.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using AnapciSim::A3FirmwareKind;
using AnapciSim::FirmwareWrite;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// The files an ini file names, as the loader resolves ".\name".
std::vector<std::string> NamedFiles(const std::string& ini) {
  std::vector<std::string> names;
  std::istringstream in(ini);
  std::string key, equals, value;
  while (in >> key >> equals >> value) names.push_back(value.substr(2));
  return names;
}

class A3FirmwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "a3fw.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path Folder() const { return root_ / "a3"; }

  fs::path root_;
};

struct KindCase {
  const char* name;
  uint16_t reg0, reg1;
  bool a31;
  uint16_t revision;
  const char* ini;
  std::vector<std::string> keys;  // the FPGA keys the loader asks this kind for
};

class A3FirmwareKindTest : public A3FirmwareTest, public ::testing::WithParamInterface<KindCase> {};

// Every kind gets an ini file under its own name whose keys are the ones
// the loader reads for it, each naming a file of the set with the date.
TEST_P(A3FirmwareKindTest, TheSetNamesTheFilesOfTheBoardsKind) {
  const KindCase& c = GetParam();
  const A3FirmwareKind kind = AnapciSim::A3KindOf(c.reg0, c.reg1);
  EXPECT_EQ(kind.a31, c.a31);
  EXPECT_EQ(kind.revision, c.revision);
  ASSERT_TRUE(AnapciSim::WriteA3Firmware(Folder(), kind, "2031-02-03"));
  const std::string ini = Read(Folder() / c.ini);
  for (const std::string& key : c.keys) EXPECT_NE(ini.find(key + " = "), std::string::npos) << key << " in\n" << ini;
  const std::vector<std::string> named = NamedFiles(ini);
  EXPECT_EQ(named.size(), 6u) << ini;
  for (const std::string& name : named) EXPECT_NE(Read(Folder() / name).find("Date: 2031-02-03"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, A3FirmwareKindTest,
    ::testing::Values(KindCase{"A31Rev1", 0x19, 0, true, 1, "a31cfg.ini", {"DspProg0", "DspProg1", "CfgData1", "CfgData0"}},
                      KindCase{"A31Rev0", 0x09, 0, true, 0, "a31cfg.ini", {"CfgData1_LP", "CfgData0_LP", "CfgData2"}},
                      KindCase{"A3Rev2", 0x03, 2, false, 2, "test.ini", {"CfgData1", "CfgData0_LP2", "CfgData3"}},
                      KindCase{"A3Rev3", 0x03, 3, false, 3, "test.ini", {"CfgData1", "CfgData0", "CfgData3"}}),
    [](const auto& row) { return std::string(row.param.name); });

// A folder that holds the kind's ini file is the user's: nothing is added.
TEST_F(A3FirmwareTest, AnExistingIniFileKeepsTheFolderAsItIs) {
  Put(Folder() / "a31cfg.ini", "DspProg0 = .\\mine.txt\n");
  ASSERT_TRUE(AnapciSim::WriteA3Firmware(Folder(), AnapciSim::A3KindOf(0x19)));
  EXPECT_EQ(Read(Folder() / "a31cfg.ini"), "DspProg0 = .\\mine.txt\n");
  EXPECT_FALSE(fs::exists(Folder() / "boot.txt"));
}

// Without the ini file the set is completed, but a file already there stays.
TEST_F(A3FirmwareTest, AFileOfTheSetThatExistsIsNeverReplaced) {
  Put(Folder() / "boot.txt", "# Date: mine\n");
  ASSERT_TRUE(AnapciSim::WriteA3Firmware(Folder(), AnapciSim::A3KindOf(0x19)));
  EXPECT_EQ(Read(Folder() / "boot.txt"), "# Date: mine\n");
  EXPECT_NE(Read(Folder() / "main.txt").find(AnapciSim::kSimFirmwareDate), std::string::npos);
  EXPECT_FALSE(Read(Folder() / "a31cfg.ini").empty());
}

TEST_F(A3FirmwareTest, ReplaceWritesEveryFileAnew) {
  ASSERT_TRUE(AnapciSim::WriteA3Firmware(Folder(), AnapciSim::A3KindOf(0x19), "2020-01-01"));
  ASSERT_TRUE(AnapciSim::WriteA3Firmware(Folder(), AnapciSim::A3KindOf(0x19), "2030-01-01", FirmwareWrite::kReplace));
  for (const char* name : {"boot.txt", "main.txt", "host.rbt", "fpga3.rbt"})
    EXPECT_NE(Read(Folder() / name).find("2030-01-01"), std::string::npos) << name;
}

// A folder that cannot be made is reported, not taken for written.
TEST_F(A3FirmwareTest, AFolderThatCannotBeMadeFails) {
  Put(root_ / "file", "x");
  EXPECT_FALSE(AnapciSim::WriteA3Firmware(root_ / "file" / "a3", AnapciSim::A3KindOf(0x19)));
}

}  // namespace
