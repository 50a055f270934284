/*
 * Checks the text log sinks that are handed out by file name. GetOut resolves a name inside the
 * set's folder, Write calls chain on the returned sink, and Flush comes before the file is read
 * back. A fixture test gets a temporary home whose log folder does not exist at first. StrFormat
 * is tested at the end and shares no state with the sinks.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "fs/home.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "testing/fresh_process.h"
#include "testing/temp_home.h"

namespace {

std::string LogText(const std::filesystem::path& p) {
  std::string text;
  torva_fs::ReadWholeFile(p, text);
  return text;
}

class DbgOutTest : public ::testing::Test {
 protected:
  torva::test::TempHome home_;
  // Declared after home_, because its initialiser reads home_ and members are initialised in
  // declaration order.
  std::filesystem::path folder_ = home_ / "log";
};

TEST_F(DbgOutTest, ASinkIsMadeOnceAndCollectsEverythingOfTheRun) {
  std::filesystem::create_directories(folder_);
  // Old content is planted so that the first comparison shows the sink starting the file afresh,
  // not appending to it.
  std::ofstream(folder_ / "lockin_log.txt") << "from an earlier run\n";

  AnaDbgOut::CFileDbgOutSet set(folder_);
  AnaDbgOut::IAnaDbgOut& out = set.GetOut("lockin_log.txt");
  out.Write("Lock-in Mode : ").Write(0.1).Write("\n");
  out.Flush();
  EXPECT_EQ(LogText(folder_ / "lockin_log.txt"), "Lock-in Mode : 0.1\n");

  AnaDbgOut::IAnaDbgOut& again = set.GetOut("lockin_log.txt");
  EXPECT_EQ(&again, &out);
  // 1234567.0 is written as 1.23457e+06, with six significant digits. The first line survives, so
  // asking again for the same name did not truncate the file.
  again.Write(1234567.0).Write("\n");
  again.Flush();
  EXPECT_EQ(LogText(folder_ / "lockin_log.txt"), "Lock-in Mode : 0.1\n1.23457e+06\n");
}

TEST_F(DbgOutTest, AFileThatCannotBeMadeDiscardsUntilTheCauseIsGone) {
  std::ofstream(home_ / "log") << "a file where the folder should be";
  AnaDbgOut::CFileDbgOutSet set(folder_);
  AnaDbgOut::IAnaDbgOut& out = set.GetOut("a3test_log.txt");
  out.Write("lost").Write(1.0);
  out.Flush();
  EXPECT_EQ(LogText(home_ / "log"), "a file where the folder should be");

  std::filesystem::remove(home_ / "log");
  AnaDbgOut::IAnaDbgOut& retry = set.GetOut("a3test_log.txt");
  // The failure is not kept under the name: the second request tries again and also makes the
  // missing folder.
  EXPECT_NE(&retry, &out);
  retry.Write("kept\n");
  retry.Flush();
  EXPECT_EQ(LogText(folder_ / "a3test_log.txt"), "kept\n");
}

TEST_F(DbgOutTest, NamesThatLeaveTheLogFolderGetTheDiscardingSink) {
  AnaDbgOut::CFileDbgOutSet set(folder_);
  AnaDbgOut::IAnaDbgOut& plain = set.GetOut("ddf.txt");
  // "C:x.txt" holds no separator, yet on Windows it names a path on a drive, outside the folder.
  for (const char* name : {"../escape.txt", "..\\escape.txt", "sub/x.txt", "..", ".", "", "C:x.txt"}) {
    SCOPED_TRACE(name);
    AnaDbgOut::IAnaDbgOut& out = set.GetOut(name);
    EXPECT_NE(&out, &plain);
    out.Write("x");
    out.Flush();
  }
  EXPECT_FALSE(std::filesystem::exists(home_ / "escape.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "sub"));
}

// The program's sinks follow the home of their first use, which another
// case of this program may have made first: the check runs in a process
// of its own.
TEST_F(DbgOutTest, GetDbgOutWritesIntoTheLogFolderOfTheHome) {
  torva::test::ExpectInFreshProcess([this] {
    AnaDbgOut::IAnaDbgOut& out = GetDbgOut("init_log.txt");
    EXPECT_EQ(&out, &GetDbgOut("init_log.txt"));
    out.Write("CA4Ctrl::Initialize slot = ").Write(4).Write("\n");
    out.Flush();
    EXPECT_EQ(LogText(folder_ / "init_log.txt"), "CA4Ctrl::Initialize slot = 4\n");
  });
}

TEST(StrFormatTest, FormatsAndCutsLongResultsTo1023Characters) {
  EXPECT_EQ(StrFormat("[%s] PLL Loop Open\n", "Ch1"), "[Ch1] PLL Loop Open\n");
  std::string longText(2000, 'x');
  std::string cut = StrFormat("%s", longText.c_str());
  EXPECT_EQ(cut.size(), 1023u);
  EXPECT_EQ(cut, longText.substr(0, 1023));
}

}  // namespace
