// The screen-image and macro-project files of the real program (torva -s,
// a fresh home) over its raw socket: STORe:IMAGe writes the screen as it
// is, the project files are refused while no macro runtime exists, and no
// refusal leaves a file. (The hidden STORe:doimage is the program's own
// command, reached in the tree: mmem_image_registry_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "gdi/image.h"
#include "support/program_suite.h"
#include "support/state_files.h"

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

class MmemImageSuite : public calctest::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(false); }
  static fs::path Data(const std::string& name) { return instrument_->Home() / "F" / name; }

  // The screen now, as HCOPy answers it (PNG).
  Image Screen() {
    EXPECT_TRUE(c_.Send("HCOP:SDUM:DATA? PNG\n"));
    const auto head = c_.ReadExactly(2);
    const auto length = head ? c_.ReadExactly(static_cast<size_t>((*head)[1] - '0')) : std::nullopt;
    const auto bytes = length ? c_.ReadExactly(std::stoul(*length) + 1) : std::nullopt;
    Image image;
    std::string error;
    EXPECT_TRUE(bytes && torva_gdi::DecodePng(bytes->substr(0, bytes->size() - 1), image, error)) << error;
    return image;
  }
  // The screen once the paints of the last command are done: the same
  // image twice in a row.
  Image SettledScreen() {
    Image last = Screen();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      Image now = Screen();
      if (now == last) return now;
      last = std::move(now);
    }
    ADD_FAILURE() << "the screen did not settle";
    return last;
  }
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
  ASSERT_EQ(ErrorOf("*RST"), "+0");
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
  struct Row {
    const char* command;
    const char* error;
  };
  for (const Row& row : {Row{"MMEM:STOR:IMAG \"F:\\a.jpg\"", "-257"}, Row{"MMEM:STOR:IMAG \"a.png\"", "-257"},
                         Row{"MMEM:STOR:IMAG \"\\\\server\\share\\a.png\"", "-257"},
                         Row{"MMEM:STOR:IMAG \"F:\\..\\a.png\"", "-257"},
                         Row{"MMEM:STOR:IMAG \"F:\\none\\a.png\"", "+71"}, Row{"MMEM:STOR:IMAG \"F:\\ro.png\"", "+71"}}) {
    EXPECT_EQ(ErrorOf(row.command), row.error) << row.command;
  }
  EXPECT_TRUE(ReadBytes(Data("ro.png")) == "old") << "the read-only file was replaced";
  for (const char* name : {"a.jpg", "a.gif", "a.png", "none"}) EXPECT_FALSE(fs::exists(Data(name))) << name;
  for (const auto& entry : fs::directory_iterator(Data("")))
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
}

// Without a macro runtime a project neither loads (77) nor saves (78, no
// file); names are checked first.
TEST_F(MmemImageSuite, ProjectFilesWaitForTheMacroRuntime) {
  WriteBytes(Data("p.vba"), "project");
  struct Row {
    const char* command;
    const char* error;
  };
  for (const Row& row : {Row{"MMEM:LOAD:PROG \"F:\\p.vba\"", "+77"}, Row{"MMEM:LOAD:PROG \"F:\\m.bas\"", "+77"},
                         Row{"MMEM:LOAD:PROG \"F:\\p.txt\"", "-257"}, Row{"MMEM:LOAD:PROG \"p.vba\"", "-257"},
                         Row{"MMEM:STOR:PROG \"F:\\s.vba\"", "+78"}, Row{"MMEM:STOR:PROG \"F:\\s.bas\"", "-257"},
                         Row{"MMEM:STOR:PROG \"\\\\server\\s.vba\"", "-257"}}) {
    EXPECT_EQ(ErrorOf(row.command), row.error) << row.command;
  }
  EXPECT_FALSE(fs::exists(Data("s.vba")));
  EXPECT_EQ(ReadBytes(Data("p.vba")), "project");
}

}  // namespace
