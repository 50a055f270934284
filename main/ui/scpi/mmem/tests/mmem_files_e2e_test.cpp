// The file commands of the real program (torva -s, a fresh home) over its
// raw socket and pyvisa: folder listings, copies, deletions, new folders,
// whole files as blocks in both directions, the power-correction import;
// every refusal with its error and the files as they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/state_files.h"
#include "testing/client_programs.h"
#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"

namespace {

namespace fs = std::filesystem;
using mmemtest::ReadBytes;
using mmemtest::WriteBytes;

// Bytes of every value, line ends and quotes among them.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

using torva::test::Block;

fs::perms ReadOnly() { return fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read; }

class MmemFilesSuite : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() {
    StartProgram();
    if (Port() > 0) fs::create_directories(Home() / "F");
  }

  // The used and free byte counts and the entries of a catalogue answer.
  struct Catalog {
    uint64_t used = 0, free = 0;
    std::set<std::string> entries;  // "name,,size"
  };
  Catalog CatalogOf(const std::string& dir) {
    std::string answer = Ask("MMEM:CAT? \"" + dir + "\"");
    Catalog catalog;
    EXPECT_TRUE(answer.size() >= 2 && answer.front() == '"' && answer.back() == '"') << answer;
    if (answer.size() < 2) return catalog;
    answer = answer.substr(1, answer.size() - 2);
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t comma = answer.find(',', at);
      fields.push_back(answer.substr(at, comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    EXPECT_EQ(fields.size() % 3, 2u) << answer;
    if (fields.size() < 2) return catalog;
    catalog.used = std::stoull(fields[0]);
    catalog.free = std::stoull(fields[1]);
    for (size_t i = 2; i + 2 < fields.size(); i += 3) {
      EXPECT_EQ(fields[i + 1], "") << answer;
      catalog.entries.insert(fields[i] + ",," + fields[i + 2]);
    }
    return catalog;
  }

  // The names in a folder of the home that begin with a dot: temporaries.
  static std::vector<std::string> Temporaries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      if (entry.path().filename().string().front() == '.') names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(MmemFilesSuite, CatalogListsFilesFoldersAndTheSpace) {
  WriteBytes(Data("cat/a.bin"), "12345");
  WriteBytes(Data("cat/empty.txt"), "");
  fs::create_directories(Data("cat/sub"));
  const fs::path outside = Home().parent_path() / (Home().filename().string() + "-catalog-outside");
  WriteBytes(outside / "secret.bin", "secret");
  fs::create_symlink(outside / "secret.bin", Data("cat/link.bin"));
  const std::set<std::string> expected = {".\\,,0", "..\\,,0", "a.bin,,5", "empty.txt,,0", "sub\\,,0"};
  for (const char* dir : {"F:/cat", "F:\\cat\\", "\\cat", "f:\\sub\\..\\cat"}) {
    SCOPED_TRACE(dir);
    const Catalog catalog = CatalogOf(dir);
    EXPECT_EQ(catalog.entries, expected);
    const fs::space_info space = fs::space(Home());
    EXPECT_NEAR(static_cast<double>(catalog.free), static_cast<double>(space.available), 64e6);
    EXPECT_NEAR(static_cast<double>(catalog.used), static_cast<double>(space.capacity - space.free), 64e6);
  }
  // A listing longer than any text leaf holds.
  for (int i = 0; i < 200; ++i) WriteBytes(Data("many/file-with-a-long-name-" + std::to_string(i) + ".csv"), "1");
  const Catalog many = CatalogOf("F:\\many");
  EXPECT_EQ(many.entries.size(), 202u);
  EXPECT_EQ(many.entries.count("file-with-a-long-name-199.csv,,1"), 1u);
  // An empty name lists the data drive.
  EXPECT_EQ(CatalogOf("").entries.count("cat\\,,0"), 1u);
  EXPECT_EQ(CatalogOf("F:\\").entries.count("cat\\,,0"), 1u);

  fs::create_symlink(outside, Data("out"));
  for (const char* dir : {"cat", "..\\F", "F:\\..\\", "\\\\server\\share", "//server/share", "/tmp", "F:\\missing",
                          "F:\\cat\\a.bin", "F:\\out", "F:\\cat\\link.bin"}) {
    EXPECT_EQ(ErrorOf(std::string("MMEM:CAT? \"") + dir + "\""), "-257") << dir;
  }
  fs::remove(Data("out"));
  fs::remove_all(outside);
}

// The catalogue takes a name by the rule every file command takes it: a
// host path ("/...") is refused, not read as the data drive.
TEST_F(MmemFilesSuite, CatalogRefusesHostPathsLikeEveryFileCommand) {
  WriteBytes(Data("host/a.bin"), "1");
  for (const char* dir : {"/", "/host", "/F:/host", "//", "/\\host"}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(ErrorOf(std::string("MMEM:CAT? \"") + dir + "\""), "-257");
    EXPECT_EQ(ErrorOf(std::string("MMEM:MDIR \"") + dir + "\""), "-257");
  }
  EXPECT_EQ(CatalogOf("F:/host").entries, (std::set<std::string>{".\\,,0", "..\\,,0", "a.bin,,1"}));
}

// A link out of the home, also one that leads nowhere yet (a file or a
// folder a command would make there), refuses every file command with the
// path rule's error; nothing outside is made, read or changed.
TEST_F(MmemFilesSuite, LinksOutAndDanglingLinksLeadNowhere) {
  const fs::path outside = Home().string() + "-outside";
  fs::create_directories(outside);
  WriteBytes(outside / "kept.csv", "1,2\n");
  fs::create_symlink(outside / "new.sta", Data("dl.sta"));
  fs::create_symlink(outside / "newfolder", Data("dlf"));
  fs::create_directory_symlink(outside, Data("out"));
  const std::string names[] = {"F:\\dl.sta", "F:\\dlf\\x.sta", "F:\\out\\kept.csv"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string quoted = "\"" + name + "\"";
    for (const std::string& command :
         {"MMEM:DATA " + quoted + "," + Block("x"), "MMEM:DATA? " + quoted, "MMEM:TRAN " + quoted + "," + Block("x"),
          "MMEM:COPY " + quoted + ",\"F:\\copy.sta\"", "MMEM:COPY \"F:\\none.sta\"," + quoted, "MMEM:DEL " + quoted,
          "MMEM:MDIR " + quoted, "MMEM:CAT? " + quoted, "MMEM:STOR:STAT " + quoted, "MMEM:LOAD:STAT " + quoted,
          "MMEM:LOAD:CORR:POW " + quoted, "MMEM:PN:TRAC:STOR " + quoted, "MMEM:PN:TRAC:LOAD:LIM:UPP " + quoted}) {
      EXPECT_EQ(ErrorOf(command), "-257") << command;
      ASSERT_EQ(ErrorOf("*CLS"), "+0");
    }
  }
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(outside)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"kept.csv"});
  EXPECT_EQ(ReadBytes(outside / "kept.csv"), "1,2\n");
  fs::remove_all(outside);
  for (const char* link : {"dl.sta", "dlf", "out"}) fs::remove(Data(link));
}

// A comma separates the fields of the catalogue, whose format has no
// quoting: a name that holds one is left out, the other entries stay
// whole, and the file is still reached by name.
TEST_F(MmemFilesSuite, CatalogLeavesOutNamesWithCommas) {
  WriteBytes(Data("commas/a,b.bin"), "12");
  WriteBytes(Data("commas/,,9"), "123");
  fs::create_directories(Data("commas/x,y"));
  WriteBytes(Data("commas/plain.bin"), "1234");
  EXPECT_EQ(CatalogOf("F:\\commas").entries, (std::set<std::string>{".\\,,0", "..\\,,0", "plain.bin,,4"}));
  EXPECT_EQ(AskBlock("MMEM:DATA? \"F:\\commas\\a,b.bin\""), "12");
}

// A FIFO, or any file that is not a regular one, is never opened for
// reading: each command answers its error at once instead of waiting for
// a writer, and the instrument goes on serving.
TEST_F(MmemFilesSuite, FifosAreRefusedWithoutWaitingForAWriter) {
  fs::create_directories(Data("fifo"));
  for (const char* name : {"f.bin", "f.vba", "f.sta", "f.csv"})
    ASSERT_EQ(::mkfifo(Data(std::string("fifo/") + name).c_str(), 0644), 0) << name;
  fs::create_symlink("f.bin", Data("fifo/link.bin"));
  Expect({
      {"MMEM:COPY \"F:\\fifo\\f.bin\",\"F:\\fifo\\c.bin\"", nullptr, "+72"},
      {"MMEM:COPY \"F:\\fifo\\link.bin\",\"F:\\fifo\\c.bin\"", nullptr, "+72"},
      {"MMEM:DATA? \"F:\\fifo\\f.bin\"", nullptr, "+70"},
      {"MMEM:TRAN? \"F:\\fifo\\link.bin\"", nullptr, "+70"},
      {"MMEM:LOAD:PROG \"F:\\fifo\\f.vba\"", nullptr, "+70"},
      {"MMEM:LOAD:STAT \"F:\\fifo\\f.sta\"", nullptr, "-256"},
      {"MMEM:SP:TRAC:LOAD:LIM:UPP \"F:\\fifo\\f.csv\"", nullptr, "-256"},
      {"MMEM:PN:TRAC:LOAD:SPUR:THR \"F:\\fifo\\f.csv\"", nullptr, "-256"},
      {"MMEM:LOAD:CORR:POW \"F:\\fifo\\f.csv\"", nullptr, "-256"},
  });
  EXPECT_FALSE(fs::exists(Data("fifo/c.bin")));
  EXPECT_EQ(Temporaries(Data("fifo")), std::vector<std::string>{});
  EXPECT_EQ(Session().Ask("*OPC?"), "+1");
  EXPECT_EQ(ErrorOf("MMEM:DEL \"F:\\fifo\\f.bin\""), "+0");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Data("fifo/f.bin"))));
}

// One level per command; an existing folder or a missing parent is 74.
TEST_F(MmemFilesSuite, MakeDirectoryMakesOneLevelInTheHome) {
  struct Row {
    const char* name;
    const char* error;
    const char* made;  // under the home, or empty
  };
  const Row rows[] = {
      {"F:\\md1", "+0", "F/md1"},     {"\\md2", "+0", "F/md2"},          {"F:\\md1\\inner", "+0", "F/md1/inner"},
      {"F:\\md1", "+74", ""},         {"F:\\none\\md3", "+74", ""},      {"md4", "-257", ""},
      {"..\\md4", "-257", ""},        {"\\\\server\\md4", "-257", ""},   {"F:\\..\\md4", "-257", ""},
      {"F:\\", "+74", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ErrorOf(std::string("MMEM:MDIR \"") + row.name + "\""), row.error);
    if (*row.made) {
      EXPECT_TRUE(fs::is_directory(Home() / row.made));
    }
  }
  EXPECT_FALSE(fs::exists(Data("none")));
  EXPECT_FALSE(fs::exists(Home() / "md4"));
  EXPECT_FALSE(fs::exists(Data("md4")));
}

// A file, a link or an empty folder goes; a folder with contents, a
// read-only file and the drive itself stay.
TEST_F(MmemFilesSuite, DeleteRemovesFilesAndEmptyFoldersOnly) {
  WriteBytes(Data("del/x.csv"), "x");
  WriteBytes(Data("x.csv"), "x");
  WriteBytes(Data("del/full/keep.txt"), "k");
  WriteBytes(Data("del/ro.txt"), "r");
  fs::permissions(Data("del/ro.txt"), ReadOnly());
  fs::create_directories(Data("del/empty"));
  fs::create_symlink("x.csv", Data("del/link.csv"));
  struct Row {
    const char* name;
    const char* error;
    const char* gone;  // under the data drive, or empty
  };
  const Row rows[] = {
      {"del\\x.csv", "-257", ""},
      {"\\x.csv", "+0", "x.csv"},
      {"F:\\del\\x.csv", "+0", "del/x.csv"},
      {"F:\\del\\x.csv", "-256", ""},
      {"F:\\del\\empty", "+0", "del/empty"},
      {"F:\\del\\link.csv", "+0", "del/link.csv"},
      {"F:\\del\\full", "+73", ""},
      {"F:\\del\\ro.txt", "+73", ""},
      {"F:\\", "+73", ""},
      {"\\\\server\\share\\x.csv", "-257", ""},
      {"F:\\..\\x.csv", "-257", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ErrorOf(std::string("MMEM:DEL \"") + row.name + "\""), row.error);
    if (*row.gone) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(Data(row.gone))));
    }
  }
  EXPECT_EQ(ReadBytes(Data("del/full/keep.txt")), "k");
  EXPECT_EQ(ReadBytes(Data("del/ro.txt")), "r");
  EXPECT_TRUE(fs::is_directory(Home() / "F"));
}

// A copy never replaces anything and never leaves a partial file.
TEST_F(MmemFilesSuite, CopyMakesNewFilesOnly) {
  const std::string bytes = Pattern(300000);
  WriteBytes(Data("cp/a.bin"), bytes);
  WriteBytes(Data("cp/old.bin"), "old");
  fs::create_directories(Data("cp/sub"));
  struct Row {
    const char* src;
    const char* dst;
    const char* error;
    const char* made;  // under the data drive, or empty
  };
  const Row rows[] = {
      {"F:\\cp\\a.bin", "F:\\cp\\b.bin", "+0", "cp/b.bin"},
      {"\\cp\\a.bin", "f:\\cp\\sub\\..\\c.bin", "+0", "cp/c.bin"},
      {"F:\\cp\\a.bin", "F:\\cp\\old.bin", "+72", ""},
      {"F:\\cp\\a.bin", "F:\\cp\\sub", "+72", ""},
      {"F:\\cp\\a.bin", "F:\\cp\\none\\d.bin", "+72", ""},
      {"F:\\cp\\sub", "F:\\cp\\d.bin", "+72", ""},
      {"F:\\cp\\missing.bin", "F:\\cp\\d.bin", "-256", ""},
      {"cp\\a.bin", "F:\\cp\\d.bin", "-257", ""},
      {"F:\\cp\\a.bin", "d.bin", "-257", ""},
      {"F:\\cp\\a.bin", "\\\\server\\share\\d.bin", "-257", ""},
      {"F:\\cp\\a.bin", "F:\\..\\d.bin", "-257", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.src) + " -> " + row.dst);
    EXPECT_EQ(ErrorOf(std::string("MMEM:COPY \"") + row.src + "\",\"" + row.dst + "\""), row.error);
    if (*row.made) {
      EXPECT_EQ(ReadBytes(Data(row.made)), bytes);
    }
  }
  EXPECT_EQ(ReadBytes(Data("cp/a.bin")), bytes);
  EXPECT_EQ(ReadBytes(Data("cp/old.bin")), "old");
  EXPECT_FALSE(fs::exists(Data("cp/d.bin")));
  EXPECT_FALSE(fs::exists(Home() / "d.bin"));
  EXPECT_TRUE(fs::is_empty(Data("cp/sub")));
  EXPECT_EQ(Temporaries(Data("cp")), std::vector<std::string>{});
  // The copy is a command only.
  EXPECT_EQ(ErrorOf("MMEM:COPY? \"F:\\cp\\a.bin\",\"F:\\cp\\e.bin\""), "-113");
}

// DATA makes new files only, TRANsfer also replaces; both queries answer
// the file's bytes as a block.
TEST_F(MmemFilesSuite, DataAndTransferMoveWholeFilesAsBlocks) {
  const std::string first = Pattern(70000), second = Pattern(1000).substr(3);
  ASSERT_EQ(ErrorOf("MMEM:DATA \"F:\\tr\\..\\t.bin\"," + Block(first)), "+0");
  EXPECT_EQ(ReadBytes(Data("t.bin")), first);
  EXPECT_EQ(ErrorOf("MMEM:DATA \"F:\\t.bin\"," + Block(second)), "+71");
  EXPECT_EQ(ReadBytes(Data("t.bin")), first);
  for (const char* query : {"MMEM:DATA? \"F:\\t.bin\"", "MMEM:TRAN? \"\\t.bin\""})
    EXPECT_EQ(AskBlock(query), first) << query;
  ASSERT_EQ(ErrorOf("MMEM:TRAN \"F:\\t.bin\"," + Block(second)), "+0");
  EXPECT_EQ(ReadBytes(Data("t.bin")), second);
  EXPECT_EQ(AskBlock("MMEM:DATA? \"F:\\t.bin\""), second);

  WriteBytes(Data("zero.bin"), "");
  EXPECT_EQ(AskBlock("MMEM:TRAN? \"F:\\zero.bin\""), "");
  ASSERT_EQ(ErrorOf("MMEM:DATA \"F:\\empty.bin\",#10"), "+0");
  EXPECT_TRUE(fs::is_regular_file(Data("empty.bin")));
  EXPECT_EQ(fs::file_size(Data("empty.bin")), 0u);

  WriteBytes(Data("ro.bin"), "ro");
  fs::permissions(Data("ro.bin"), ReadOnly());
  fs::create_directories(Data("dir.bin"));
  struct Row {
    std::string command;
    const char* error;
  };
  const Row rows[] = {
      {"MMEM:TRAN \"F:\\ro.bin\"," + Block("new"), "+71"},
      {"MMEM:TRAN \"F:\\dir.bin\"," + Block("new"), "+71"},
      {"MMEM:TRAN \"F:\\none\\n.bin\"," + Block("new"), "+71"},
      {"MMEM:DATA \"F:\\dir.bin\"," + Block("new"), "+71"},
      {"MMEM:DATA \"n.bin\"," + Block("new"), "-257"},
      {"MMEM:TRAN \"\\\\server\\share\\n.bin\"," + Block("new"), "-257"},
      {"MMEM:TRAN \"F:\\..\\n.bin\"," + Block("new"), "-257"},
      {"MMEM:TRAN? \"F:\\missing.bin\"", "+70"},
      {"MMEM:DATA? \"F:\\missing.bin\"", "+70"},
      {"MMEM:DATA? \"F:\\dir.bin\"", "+70"},
      {"MMEM:DATA? \"t.bin\"", "-257"},
      {"MMEM:TRAN? \"/etc/passwd\"", "-257"},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.command), row.error) << row.command;
  EXPECT_EQ(ReadBytes(Data("ro.bin")), "ro");
  EXPECT_TRUE(fs::is_empty(Data("dir.bin")));
  EXPECT_FALSE(fs::exists(Data("none")));
  EXPECT_FALSE(fs::exists(Data("n.bin")));
  EXPECT_FALSE(fs::exists(Home() / "n.bin"));
  EXPECT_EQ(Temporaries(Data("")), std::vector<std::string>{});
}

// Blocks of up to 8 MiB are files; one byte more is -223 and writes
// nothing.
TEST_F(MmemFilesSuite, BlocksOverEightMebibytesAreRefused) {
  constexpr size_t kLimit = 8u << 20;
  const std::string most = Pattern(kLimit);
  ASSERT_EQ(ErrorOf("MMEM:DATA \"F:\\most.bin\"," + Block(most)), "+0");
  EXPECT_EQ(fs::file_size(Data("most.bin")), kLimit);
  EXPECT_EQ(AskBlock("MMEM:DATA? \"F:\\most.bin\""), most);
  for (const char* command : {"MMEM:DATA \"F:\\over.bin\",", "MMEM:TRAN \"F:\\most.bin\","}) {
    EXPECT_EQ(ErrorOf(command + Block(Pattern(kLimit + 1))), "-223") << command;
  }
  EXPECT_FALSE(fs::exists(Data("over.bin")));
  EXPECT_EQ(ReadBytes(Data("most.bin")), most);
  // A file too long for a block is not answered.
  WriteBytes(Data("over.bin"), Pattern(kLimit + 1));
  EXPECT_EQ(ErrorOf("MMEM:DATA? \"F:\\over.bin\""), "-223");
}

constexpr const char* kTransferScript = R"(data = bytes((i * 7 + i // 251) % 256 for i in range(1 << 20))
inst.write_binary_values('MMEM:DATA "F:\\py.bin",', data, datatype='B')
print(inst.query('SYST:ERR?').strip())
back = inst.query_binary_values('MMEM:DATA? "F:\\py.bin"', datatype='B', container=bytes)
print(len(back), back == data)
)";

TEST_F(MmemFilesSuite, PyvisaSendsAndFetchesAMegabyteFile) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto [out, status] = torva::test::RunPyvisa(kTransferScript, torva::test::SocketResource(Port()));
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "+0,\"No error\"\n1048576 True\n");
  EXPECT_EQ(ReadBytes(Data("py.bin")), Pattern(1 << 20));
}

// The power-correction table from a CSV file; a refused file keeps the
// table as it was.
TEST_F(MmemFilesSuite, PowerCorrectionTableFromACsvFile) {
  WriteBytes(Data("pc.csv"), "# frequency,coefficient\n1e6,0.5\n2e6,1.25\n");
  WriteBytes(Data("half.csv"), "# no pair\n5e6\n");
  constexpr const char* kTable = "+1.00000000000E+006,+5.00000000000E-001,+2.00000000000E+006,+1.25000000000E+000";
  Expect({
      // The running sweep pauses for the load and runs on afterwards.
      {":TRIG:MODE PN1;:INIT:PN:CONT ON"},
      {"MMEM:LOAD:CORR:POW \"F:\\pc.csv\""},
      {":INIT:PN:CONT?", "1"},
      {"SENS:CORR:POW:DATA?", kTable},
      {"MMEM:LOAD:CORR:POW \"F:\\pc.txt\"", nullptr, "-257"},
      {"MMEM:LOAD:CORR:POW \"pc.csv\"", nullptr, "-257"},
      {"MMEM:LOAD:CORR:POW \"F:\\missing.csv\"", nullptr, "-256"},
      {"MMEM:LOAD:CORR:POW \"F:\\half.csv\"", nullptr, "+70"},
      {"SENS:CORR:POW:DATA?", kTable},
  });
  EXPECT_EQ(ErrorOf("*RST"), "+0");
}

}  // namespace
