// The file helpers of the memory commands on a temporary home: the path
// rule, extensions, whole-file reading, replacing writes, the read-only
// attribute and the temporary files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_home.h"
#include "ui/scpi/MmemFile.h"

namespace {

namespace fs = std::filesystem;

// One row per name given to CheckMmemPath. The expected text doubles as the verdict, so a single
// table drives both the accepting and the refusing branch of the test.
struct PathCase {
  const char* name;
  const char* normal;  // null: refused
};

class MmemPathRule : public ::testing::TestWithParam<PathCase> {};

TEST_P(MmemPathRule, NormalisesOrRefuses) {
  torva::test::TempHome home;
  // CheckMmemPath rewrites its argument in place, so each row works on a copy and the copy is
  // compared afterwards.
  std::string path = GetParam().name;
  const bool accepted = MMEM::CheckMmemPath(path);
  if (GetParam().normal) {
    EXPECT_TRUE(accepted);
    EXPECT_EQ(path, GetParam().normal);
  } else {
    EXPECT_FALSE(accepted);
    EXPECT_EQ(path, GetParam().name);  // a refused name stays as it was
  }
}

// In "F:\a\..\b.csv" the ".." takes back "a" and leaves "F:\b.csv"; in "F:\a\..\..\b.csv" the
// second ".." would climb above the drive and the name is refused. A single leading backslash
// means drive F:, but a name with neither drive nor backslash is refused, since there is no
// current folder to start from. Forward slashes pass only after a drive.
INSTANTIATE_TEST_SUITE_P(Cases, MmemPathRule,
                         ::testing::Values(PathCase{"F:\\a\\..\\b.csv", "F:\\b.csv"},
                                           PathCase{"\\b.csv", "F:\\b.csv"},
                                           PathCase{"\\data\\.\\a.csv", "F:\\data\\a.csv"},
                                           PathCase{"F:/dir//x.sta", "F:\\dir\\x.sta"},
                                           PathCase{"a:\\autorec.sta", "a:\\autorec.sta"},
                                           PathCase{"F:", "F:\\"},
                                           PathCase{"b.csv", nullptr},
                                           PathCase{"..\\b.csv", nullptr},
                                           PathCase{"", nullptr},
                                           PathCase{"F:\\..\\b.csv", nullptr},
                                           PathCase{"F:\\a\\..\\..\\b.csv", nullptr},
                                           PathCase{"\\\\server\\share\\b.csv", nullptr},
                                           PathCase{"/etc/passwd", nullptr},
                                           PathCase{"F:\\a:b.csv", nullptr}),
                         [](const auto& row) {
                           // GoogleTest needs a unique name for each row, which the index gives:
                           // "0Accepted" for the first, "6Refused" for "b.csv".
                           std::string name = std::to_string(row.index) + (row.param.normal ? "Accepted" : "Refused");
                           return name;
                         });

TEST(MmemFile, LinksOutOfTheHomeAreRefused) {
  torva::test::TempHome home;
  // The folder's path begins with the whole text of the home's path, so a check that compared only
  // leading characters would take it for a part of the home.
  const fs::path outside = home.Path().string() + "-outside";
  fs::create_directories(outside);
  fs::create_directories(home.Path() / "F");
  fs::create_symlink(outside, home.Path() / "F" / "out");
  // This link leads back into F, so the pair shows that a link is judged by where it ends, not
  // refused for being one. Neither x.csv exists: the check needs only the folders before it.
  fs::create_symlink(home.Path() / "F", home.Path() / "F" / "in");
  std::string out = "F:\\out\\x.csv", in = "F:\\in\\x.csv";
  EXPECT_FALSE(MMEM::CheckMmemPath(out));
  EXPECT_TRUE(MMEM::CheckMmemPath(in));
  // The folder lies beside the home, not in it, so the test removes it itself.
  fs::remove_all(outside);
}

TEST(MmemFile, ExtensionsAndCaseInsensitiveNames) {
  // A dot in a folder's name starts no extension; in a file name only the part after the last dot
  // counts, given without the dot.
  EXPECT_EQ(MMEM::GetFileExtension("F:\\dir.x\\name"), "");
  EXPECT_EQ(MMEM::GetFileExtension("F:\\a.tar.gz"), "gz");
  EXPECT_TRUE(MMEM::StrEqualNoCase("csv", "CSV"));
  EXPECT_FALSE(MMEM::StrEqualNoCase("csv", "CSVX"));
  EXPECT_TRUE(MMEM::HasExtension("F:\\s.Sta", "STA"));
}

TEST(MmemFile, ReadingAppendsTheWholeFileOrNothing) {
  torva::test::TempHome home;
  fs::create_directories(home.Path() / "F");
  // The unnamed stream closes at the end of the statement, so the file is complete on disk before
  // it is read.
  std::ofstream(home.Path() / "F" / "empty.bin");
  std::ofstream(home.Path() / "F" / "four.bin") << "abcd";
  // The byte already there tells appending from overwriting: "x" stays alone after the empty file
  // and becomes "xabcd" after the second. The failed read then leaves those five bytes alone.
  std::vector<unsigned char> bytes{'x'};
  EXPECT_EQ(MMEM::ReadFileToBytes("F:\\empty.bin", bytes), 0);
  EXPECT_EQ(bytes.size(), 1u);
  EXPECT_EQ(MMEM::ReadFileToBytes("F:\\four.bin", bytes), 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xabcd");
  EXPECT_EQ(MMEM::ReadFileToBytes("F:\\missing.bin", bytes), 70);
  EXPECT_EQ(bytes.size(), 5u);
  uint64_t size = 1;
  EXPECT_EQ(MMEM::GetFileSizeBytes("F:\\four.bin", size), 0);
  EXPECT_EQ(size, 4u);
  // Size still holds 4 from the call before, so the 0 shows that a failure resets it instead of
  // leaving an old value.
  EXPECT_EQ(MMEM::GetFileSizeBytes("F:\\missing.bin", size), 70);
  EXPECT_EQ(size, 0u);
}

// A write goes through a temporary beside the target and a rename: a
// read-only target, a folder or a missing folder keeps what was there.
TEST(MmemFile, ReplacingKeepsTheOldFileOnFailure) {
  torva::test::TempHome home;
  EXPECT_EQ(MMEM::ReplaceFile("F:\\new.txt", "one"), 0);  // the drive's folder is made
  EXPECT_EQ(MMEM::ReplaceFile("F:\\new.txt", "two"), 0);
  std::vector<unsigned char> bytes;
  ASSERT_EQ(MMEM::ReadFileToBytes("F:\\new.txt", bytes), 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "two");
  // Only the drive's own folder is made on demand; a missing folder below it fails with 71.
  EXPECT_EQ(MMEM::ReplaceFile("F:\\no\\such.txt", "x"), 71);
  fs::create_directories(home.Path() / "F" / "dir");
  EXPECT_EQ(MMEM::ReplaceFile("F:\\dir", "x"), 71);
  ASSERT_TRUE(MMEM::SetReadOnlyAttribute("F:\\new.txt", true));
  EXPECT_EQ(MMEM::ReplaceFile("F:\\new.txt", "three"), 71);
  // ReadFileToBytes appends, so without this the second reading would give "twotwo".
  bytes.clear();
  ASSERT_EQ(MMEM::ReadFileToBytes("F:\\new.txt", bytes), 0);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "two");
  // The same write succeeds once the attribute is lifted, so the attribute alone caused the
  // refusal above.
  ASSERT_TRUE(MMEM::SetReadOnlyAttribute("F:\\new.txt", false));
  EXPECT_EQ(MMEM::ReplaceFile("F:\\new.txt", "three"), 0);
  // Three of the six writes failed; a temporary left in F by one of them would show up here under
  // a third name.
  for (const auto& entry : fs::directory_iterator(home.Path() / "F"))
    EXPECT_TRUE(entry.path().filename() == "new.txt" || entry.path().filename() == "dir") << entry.path();
}

TEST(MmemFile, ReadOnlyRecursiveStopsAtMissingPathsAndFollowsFolders) {
  torva::test::TempHome home;
  fs::create_directories(home.Path() / "F" / "t" / "sub");
  std::ofstream(home.Path() / "F" / "t" / "a.txt") << "a";
  std::ofstream(home.Path() / "F" / "t" / "sub" / "b.txt") << "b";
  EXPECT_FALSE(MMEM::SetReadOnlyRecursive("F:\\missing", true, true));
  // The last argument decides whether the contents follow: with false only the folder itself
  // changes and a.txt stays writable.
  ASSERT_TRUE(MMEM::SetReadOnlyRecursive("F:\\t", true, false));
  EXPECT_TRUE(MMEM::IsReadOnly("F:\\t"));
  EXPECT_FALSE(MMEM::IsReadOnly("F:\\t\\a.txt"));
  ASSERT_TRUE(MMEM::SetReadOnlyRecursive("F:\\t", true, true));
  EXPECT_TRUE(MMEM::IsReadOnly("F:\\t\\sub\\b.txt"));
  // Clearing has to go down through folders that are read-only themselves at this point.
  ASSERT_TRUE(MMEM::SetReadOnlyRecursive("F:\\t", false, true));
  EXPECT_FALSE(MMEM::IsReadOnly("F:\\t\\sub\\b.txt"));
}

TEST(MmemFile, TemporaryFilesAreNewAndInTheHome) {
  torva::test::TempHome home;
  const std::string a = MMEM::MakeTempFileName(), b = MMEM::MakeTempFileNameLike("sta");
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  EXPECT_EQ(MMEM::GetFileExtension(a), "tmp");
  EXPECT_EQ(MMEM::GetFileExtension(b), "sta");
  for (const std::string& name : {a, b}) {
    // The check may rewrite what it is given, and the loop's name is const.
    std::string checked = name;
    EXPECT_TRUE(MMEM::CheckMmemPath(checked)) << name;
    EXPECT_TRUE(MMEM::FileExists(name));
    // HostPath turns the instrument's name into the real one: drive C: is the folder C of the
    // home, as F: is the folder F in the tests above.
    EXPECT_EQ(MMEM::HostPath(name).parent_path(), home.Path() / "C" / "Temp");
    EXPECT_TRUE(MMEM::RemoveFile(name));
  }
}

}  // namespace
