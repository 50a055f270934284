#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <string>
#include <vector>

#include "fs/home.h"
#include "fs/regular_file.h"

namespace fsys = std::filesystem;

namespace {

class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fsys::temp_directory_path() / "torva-home-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    torva_fs::SetInstrumentHome(home_);
  }
  void TearDown() override {
    torva_fs::SetInstrumentHome({});
    fsys::remove_all(home_);
  }
  fsys::path home_;
};

struct MapCase {
  const char* name;
  const char* base;
  const char* expected;  // relative to the home; null when refused
  torva_fs::PathError error;
};

TEST_F(HomeTest, MapsInstrumentNamesUnderTheHome) {
  using E = torva_fs::PathError;
  const MapCase cases[] = {
      {"F:\\a\\b.sta", "", "F/a/b.sta", E::None},
      {"f:/a/b.sta", "", "F/a/b.sta", E::None},
      {"F:state.sta", "", "F/state.sta", E::None},
      {"\\syscal\\a3.csv", "", "syscal/a3.csv", E::None},
      {"\\limit\\x.csv", "", "limit/x.csv", E::None},
      {"torvacfg.xml", "", "torvacfg.xml", E::None},
      {"sub\\x.csv", "D:\\data", "D/data/sub/x.csv", E::None},
      {"\\x.csv", "D:\\data", "x.csv", E::None},
      {"E:\\x.csv", "D:\\data", "E/x.csv", E::None},
      {"F:\\a\\..\\b.sta", "", "F/b.sta", E::None},
      {"F:\\.\\b.sta", "", "F/b.sta", E::None},
      {"F:\\..\\G\\x", "", nullptr, E::Escapes},
      {"..\\x", "", nullptr, E::Escapes},
      {"..\\x", "D:\\data", "D/x", E::None},
      {"..\\..\\x", "D:\\data", nullptr, E::Escapes},
      {"/etc/passwd", "", nullptr, E::HostAbsolute},
      {"\\\\server\\share\\x", "", nullptr, E::HostAbsolute},
      {"F:\\a:b", "", nullptr, E::Invalid},
      {"", "", nullptr, E::Empty},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " from " + c.base);
    auto mapped = torva_fs::MapInstrumentPath(c.name, c.base);
    EXPECT_EQ(mapped.error, c.error);
    if (c.expected) {
      EXPECT_EQ(mapped.path, home_ / c.expected);
    }
  }
}

TEST_F(HomeTest, RefusesLinksThatLeadOutOfTheHome) {
  fsys::path outside = home_.string() + "-outside";
  fsys::create_directories(outside);
  fsys::create_directory_symlink(outside, home_ / "F");
  fsys::create_directories(home_ / "G" / "real");
  fsys::create_directory_symlink(home_ / "G" / "real", home_ / "G" / "alias");

  EXPECT_EQ(torva_fs::MapInstrumentPath("F:\\x.sta").error, torva_fs::PathError::LinkOut);
  auto inside = torva_fs::MapInstrumentPath("G:\\alias\\x.sta");
  EXPECT_TRUE(inside) << "a link that stays inside the home is fine";
  fsys::remove_all(outside);
}

TEST_F(HomeTest, EnvironmentChoosesTheHomeUnlessSetExplicitly) {
  torva_fs::SetInstrumentHome({});
  ::setenv("TORVA_HOME", "/tmp/torva-env-home", 1);
  EXPECT_EQ(torva_fs::InstrumentHome(), fsys::path("/tmp/torva-env-home"));
  ::unsetenv("TORVA_HOME");
  ::setenv("XDG_DATA_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(torva_fs::InstrumentHome(), fsys::path("/tmp/xdg/torva"));
  torva_fs::SetInstrumentHome(home_);
  EXPECT_EQ(torva_fs::InstrumentHome(), home_);
}

TEST_F(HomeTest, AtomicWriteReplacesAndCreatesFolders) {
  fsys::path file = home_ / "F" / "deep" / "x.txt";
  std::error_code error;
  ASSERT_TRUE(torva_fs::WriteFileAtomic(file, "first", error)) << error.message();
  ASSERT_TRUE(torva_fs::WriteFileAtomic(file, "second", error)) << error.message();
  std::string text;
  ASSERT_TRUE(torva_fs::ReadWholeFile(file, text));
  EXPECT_EQ(text, "second");
  // No temporary files are left behind.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fsys::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(HomeTest, FailedAtomicWriteKeepsTheOldFile) {
  fsys::path dir = home_ / "ro";
  fsys::create_directories(dir);
  fsys::path file = dir / "x.txt";
  std::error_code error;
  ASSERT_TRUE(torva_fs::WriteFileAtomic(file, "old", error));
  fsys::permissions(dir, fsys::perms::owner_read | fsys::perms::owner_exec);
  if (::geteuid() == 0) {
    // root writes anyway: make the target a directory so the rename fails.
    fsys::permissions(dir, fsys::perms::owner_all);
    fsys::path asDir = dir / "busy";
    fsys::create_directories(asDir / "child");
    EXPECT_FALSE(torva_fs::WriteFileAtomic(asDir, "new", error));
    EXPECT_TRUE(fsys::is_directory(asDir));
  } else {
    EXPECT_FALSE(torva_fs::WriteFileAtomic(file, "new", error));
    fsys::permissions(dir, fsys::perms::owner_all);
  }
  EXPECT_TRUE(error);
  std::string text;
  ASSERT_TRUE(torva_fs::ReadWholeFile(file, text));
  EXPECT_EQ(text, "old");
  int entries = 0;
  for ([[maybe_unused]] auto& e : fsys::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, ::geteuid() == 0 ? 2 : 1) << "a temporary file was left behind";
}

// A process id that is no longer running: a child that has ended and been
// waited for.
pid_t EndedProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

// What a writer killed in the middle of an atomic write leaves goes at the
// next clean-up; the temporaries of writers still running, and every other
// file, stay.
TEST_F(HomeTest, StaleTemporariesOfEndedWritersAreRemoved) {
  const std::string dead = std::to_string(EndedProcess());
  const std::string alive = std::to_string(::getpid());
  struct Case {
    std::string name;  // relative to the home
    bool removed;
  };
  const Case cases[] = {
      {".torvacfg.xml." + dead + ".a1B2c3", true},
      {".registry.xml." + dead + ".Zz9Yy8", true},
      {"F/sub/.state.sta." + dead + ".qwerty", true},
      {".torvacfg.xml." + alive + ".a1B2c3", false},  // its writer may still rename it
      {".torvacfg.xml.a1B2c3", false},                // no writer named
      {".torvacfg.xml." + dead + ".a1B2c", false},    // five characters
      {".torvacfg.xml." + dead + ".a1B-c3", false},
      {"torvacfg.xml." + dead + ".a1B2c3", false},    // not hidden
      {".." + dead + ".a1B2c3", false},               // no target name
      {"torvacfg.xml", false},
  };
  for (const Case& c : cases) {
    fsys::create_directories((home_ / c.name).parent_path());
    std::ofstream(home_ / c.name) << "x";
  }
  fsys::create_directories(home_ / (".folder." + dead + ".abcdef"));
  EXPECT_EQ(torva_fs::RemoveStaleTemporaries(home_), 3);
  for (const Case& c : cases) EXPECT_EQ(fsys::exists(home_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fsys::is_directory(home_ / (".folder." + dead + ".abcdef")));
}

// The temporary of an atomic write names its writer: a writer killed in
// the middle of the write (here by the file size limit) leaves the old
// file whole and a temporary that the clean-up recognises.
TEST_F(HomeTest, AWriterKilledInTheMiddleLeavesTheOldFileAndATemporaryTheCleanUpRemoves) {
  const fsys::path file = home_ / "F" / "big.sta";
  std::error_code error;
  ASSERT_TRUE(torva_fs::WriteFileAtomic(file, "old", error));
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{4096, 4096};
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::error_code ignored;
    torva_fs::WriteFileAtomic(file, std::string(1 << 20, 'n'), ignored);
    ::_exit(0);  // not reached: the size limit ends the process
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  std::string text;
  ASSERT_TRUE(torva_fs::ReadWholeFile(file, text));
  EXPECT_EQ(text, "old");
  EXPECT_EQ(std::distance(fsys::directory_iterator(file.parent_path()), fsys::directory_iterator()), 2);
  EXPECT_EQ(torva_fs::RemoveStaleTemporaries(home_), 1);
  EXPECT_EQ(std::distance(fsys::directory_iterator(file.parent_path()), fsys::directory_iterator()), 1);
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fsys::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(const fsys::path& file) {
  std::string text;
  EXPECT_TRUE(torva_fs::ReadWholeFile(file, text)) << file;
  return text;
}

// A copy keeps the source's bytes and permission bits; without replace an
// existing target (file, folder or link) stays as it was; a missing folder
// or a source that is not a file fails, and no failure leaves a file.
TEST_F(HomeTest, CopyKeepsTheSourceAndRefusesExistingTargetsUnlessReplacing) {
  const fsys::path dir = home_ / "F";
  fsys::create_directories(dir / "sub");
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  std::error_code error;
  ASSERT_TRUE(torva_fs::WriteFileAtomic(dir / "src.bin", bytes, error));
  fsys::permissions(dir / "src.bin", fsys::perms::owner_read | fsys::perms::group_read);
  ASSERT_TRUE(torva_fs::WriteFileAtomic(dir / "old.bin", "old", error));
  fsys::create_symlink("old.bin", dir / "link.bin");

  ASSERT_TRUE(torva_fs::CopyFileAtomic(dir / "src.bin", dir / "new.bin", false, error)) << error.message();
  EXPECT_EQ(Text(dir / "new.bin"), bytes);
  EXPECT_EQ(fsys::status(dir / "new.bin").permissions(), fsys::perms::owner_read | fsys::perms::group_read);

  struct Case {
    const char* from;
    const char* to;
    bool replace;
    bool ok;
  };
  const Case cases[] = {
      {"src.bin", "old.bin", false, false},   {"src.bin", "sub", false, false},
      {"src.bin", "link.bin", false, false},  {"src.bin", "none/x.bin", false, false},
      {"sub", "x.bin", false, false},         {"missing.bin", "x.bin", false, false},
      {"src.bin", "sub", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(torva_fs::CopyFileAtomic(dir / c.from, dir / c.to, c.replace, error), c.ok);
    EXPECT_TRUE(error);
  }
  EXPECT_EQ(Text(dir / "old.bin"), "old");
  EXPECT_TRUE(fsys::is_symlink(dir / "link.bin"));
  EXPECT_TRUE(fsys::is_empty(dir / "sub"));
  ASSERT_TRUE(torva_fs::CopyFileAtomic(dir / "src.bin", dir / "old.bin", true, error)) << error.message();
  EXPECT_EQ(Text(dir / "old.bin"), bytes);
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"link.bin", "new.bin", "old.bin", "src.bin", "sub"}));
}

// A copy that cannot be written to its end (here the file size limit, the
// signal ignored, so the write fails) leaves the old target and no
// temporary.
TEST_F(HomeTest, FailedCopyLeavesTheOldTargetAndNoTemporary) {
  const fsys::path dir = home_ / "F";
  std::error_code error;
  ASSERT_TRUE(torva_fs::WriteFileAtomic(dir / "big.bin", std::string(1 << 20, 'b'), error));
  ASSERT_TRUE(torva_fs::WriteFileAtomic(dir / "old.bin", "old", error));
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{4096, 4096};
    ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::error_code e1, e2;
    const bool replaced = torva_fs::CopyFileAtomic(dir / "big.bin", dir / "old.bin", true, e1);
    const bool made = torva_fs::CopyFileAtomic(dir / "big.bin", dir / "new.bin", false, e2);
    ::_exit(!replaced && !made && e1 == std::errc::file_too_large && e2 == std::errc::file_too_large ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Text(dir / "old.bin"), "old");
  EXPECT_EQ(Names(dir), (std::vector<std::string>{"big.bin", "old.bin"}));
}

// Only regular files are read: a FIFO without a writer, a bound socket and
// a folder are refused at once (a blocking open of the FIFO would wait
// for ever), by the reader, by ReadWholeFile, by the C stream and by a copy
// alike; a link to a regular file is read.
TEST_F(HomeTest, OnlyRegularFilesAreOpenedForReading) {
  const fsys::path dir = home_ / "F";
  fsys::create_directories(dir / "folder");
  std::error_code error;
  ASSERT_TRUE(torva_fs::WriteFileAtomic(dir / "file.bin", std::string(200000, 'r'), error));
  fsys::create_symlink("file.bin", dir / "link.bin");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fsys::create_symlink("fifo", dir / "fifo-link");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir / "socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);

  struct Case {
    const char* name;
    int error;  // 0: read
  };
  const Case cases[] = {
      {"file.bin", 0}, {"link.bin", 0}, {"fifo", ENXIO}, {"fifo-link", ENXIO},
      {"socket", ENXIO}, {"folder", EISDIR}, {"missing", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    torva_fs::RegularFileReader reader;
    EXPECT_EQ(reader.Open(dir / c.name, error), c.error == 0);
    EXPECT_EQ(error.value(), c.error) << error.message();
    std::string text;
    EXPECT_EQ(torva_fs::ReadWholeFile(dir / c.name, text), c.error == 0);
    std::error_code streamError;
    const torva_fs::RegularFile stream = torva_fs::OpenRegularFile(dir / c.name, streamError);
    EXPECT_EQ(stream != nullptr, c.error == 0);
    EXPECT_EQ(streamError.value(), c.error) << streamError.message();
    if (stream) {
      char first[8] = {};
      EXPECT_EQ(std::fscanf(stream.get(), "%7s", first), 1);
      EXPECT_STREQ(first, "rrrrrrr");
    }
    if (c.error == 0) {
      EXPECT_EQ(reader.Size(), 200000u);
      std::istream in(&reader);
      EXPECT_EQ(in.tellg(), 0);
      EXPECT_EQ(in.ignore(70000).tellg(), 70000);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(130000, 'r'));
      EXPECT_EQ(text, std::string(200000, 'r'));
      EXPECT_FALSE(reader.ReadFailed());
    } else {
      EXPECT_FALSE(torva_fs::CopyFileAtomic(dir / c.name, dir / "copy.bin", false, error));
      EXPECT_EQ(error.value(), c.error);
    }
  }
  ::close(sock);
  EXPECT_FALSE(fsys::exists(dir / "copy.bin"));
}

}  // namespace
