// The screen-image and macro-project files of the real program (torva -s,
// a fresh home) over its raw socket: STORe:IMAGe writes the screen as it
// is, the project files are refused while no macro runtime exists, and no
// refusal leaves a file. (The hidden STORe:doimage is the program's own
// command, reached in the tree: mmem_image_registry_test.cpp.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gdi/image.h"
#include "support/state_files.h"
#include "testing/program_fixtures.h"
#include "testing/program_screen.h"

namespace {

namespace fs = std::filesystem;
using mmemtest::ReadBytes;
using mmemtest::WriteBytes;
using torva_gdi::Image;

uint32_t LittleEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  return value;
}

class MmemImageSuite : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
  Image SettledScreen() { return torva::test::SettledProgramScreen(c_); }
  static Image FilePng(const std::string& name) {
    Image image;
    std::string error;
    EXPECT_TRUE(torva_gdi::ReadPng(Data(name), image, error)) << name << ": " << error;
    return image;
  }
  // A sweep of PN draws its trace: the screen changes.
  void Sweep() { ASSERT_EQ(Ask(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1"); }
};

// IMAGe writes the screen as it is: the PNG file is the screen as HCOPy
// captures it, before and after a sweep changes it.
TEST_F(MmemImageSuite, ImageWritesTheScreenAsItIs) {
  // Without the clock, whose minute could turn between the screen and the file.
  ASSERT_EQ(ErrorOf("*RST;:DISP:CLOC OFF"), "+0");
  const Image reset = SettledScreen();
  ASSERT_EQ(ErrorOf("MMEM:STOR:IMAG \"F:\\now.png\""), "+0");
  EXPECT_EQ(FilePng("now.png"), reset);
  Sweep();
  const Image swept = SettledScreen();
  ASSERT_NE(swept, reset) << "the sweep did not change the screen";
  ASSERT_EQ(ErrorOf("MMEM:STOR:IMAG \"F:\\now.PNG\""), "+0");
  EXPECT_EQ(FilePng("now.PNG"), swept);
  ASSERT_EQ(ErrorOf("*RST"), "+0");
}

// The extension chooses the format; a refused name or a failed write
// leaves no file and keeps an old one.
TEST_F(MmemImageSuite, ImageNamesAndTheirErrors) {
  ASSERT_EQ(ErrorOf("MMEM:STOR:IMAG \"\\shot.bmp\""), "+0");
  const std::string bmp = ReadBytes(Data("shot.bmp"));
  const Image screen = SettledScreen();
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(LittleEndian(bmp, 2), bmp.size());
  EXPECT_EQ(LittleEndian(bmp, 10), 54u);
  EXPECT_EQ(LittleEndian(bmp, 18), static_cast<uint32_t>(screen.width));
  EXPECT_EQ(LittleEndian(bmp, 22), static_cast<uint32_t>(screen.height));
  EXPECT_EQ(uint8_t(bmp[28]), 24);

  WriteBytes(Data("ro.png"), "old");
  fs::permissions(Data("ro.png"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  Expect({
      {"MMEM:STOR:IMAG \"F:\\a.jpg\"", nullptr, "-257"},
      {"MMEM:STOR:IMAG \"a.png\"", nullptr, "-257"},
      {"MMEM:STOR:IMAG \"\\\\server\\share\\a.png\"", nullptr, "-257"},
      {"MMEM:STOR:IMAG \"F:\\..\\a.png\"", nullptr, "-257"},
      {"MMEM:STOR:IMAG \"F:\\none\\a.png\"", nullptr, "+71"},
      {"MMEM:STOR:IMAG \"F:\\ro.png\"", nullptr, "+71"},
  });
  EXPECT_TRUE(ReadBytes(Data("ro.png")) == "old") << "the read-only file was replaced";
  for (const char* name : {"a.jpg", "a.gif", "a.png", "none"}) EXPECT_FALSE(fs::exists(Data(name))) << name;
  for (const auto& entry : fs::directory_iterator(Data("")))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// A file that is no project does not load (77), nor does a module file
// that is not there; the project saves; names are checked first.
TEST_F(MmemImageSuite, ProjectFilesAreCheckedBeforeTheyLoadOrSave) {
  WriteBytes(Data("p.vba"), "project");
  Expect({
      {"MMEM:LOAD:PROG \"F:\\p.vba\"", nullptr, "+77"},
      {"MMEM:LOAD:PROG \"F:\\m.bas\"", nullptr, "+77"},
      {"MMEM:LOAD:PROG \"F:\\p.txt\"", nullptr, "-257"},
      {"MMEM:LOAD:PROG \"p.vba\"", nullptr, "-257"},
      {"MMEM:STOR:PROG \"F:\\s.vba\""},
      {"MMEM:STOR:PROG \"F:\\s.bas\"", nullptr, "-257"},
      {"MMEM:STOR:PROG \"\\\\server\\s.vba\"", nullptr, "-257"},
  });
  EXPECT_TRUE(fs::exists(Data("s.vba")));
  EXPECT_EQ(ReadBytes(Data("p.vba")), "project");
}

}  // namespace
