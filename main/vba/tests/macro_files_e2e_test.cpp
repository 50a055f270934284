// A macro's files in the real program: a measured trace written with
// Print # and read back equal, the same file the file commands then read;
// a file a macro writes held from the file commands until it closes; and
// names that leave the home refused with the language's error on the
// program's error stream.
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"

namespace {

constexpr std::chrono::seconds kPollLimit{60};

using torva::test::Block;

constexpr char kModule[] =
    "Sub Keep()\n"
    " Dim y, i As Long, f As Integer, v As Double, same As Long, n As Long\n"
    " y = SCPI.CALCulate.PN(1).TRACe(1).DATA.FDATa\n"
    " f = FreeFile\n"
    " Open \"F:\\trace.txt\" For Output As #f\n"
    " For i = LBound(y) To UBound(y)\n  Print #f, y(i)\n Next\n"
    " Close #f\n"
    " Open \"trace.txt\" For Input As #f\n"
    " i = LBound(y)\n"
    " Do While Not EOF(f)\n  Input #f, v\n  If CStr(v) = CStr(y(i)) Then same = same + 1\n  i = i + 1: n = n + 1\n Loop\n"
    " Close #f\n"
    " SCPI.PROGram.VARiable.INTeger(2) = same\n"
    " SCPI.PROGram.VARiable.INTeger(1) = n\n"
    "End Sub\n"
    "Sub Hold()\n"
    " Open \"F:\\held.txt\" For Output As #1\n Print #1, \"mine\"\n"
    " SCPI.PROGram.VARiable.INTeger(3) = 1\n"
    " Do While SCPI.PROGram.VARiable.INTeger(4) = 0\n  DoEvents\n Loop\n"
    " Close #1\n"
    "End Sub\n"
    "Sub HoldAll()\n"
    " Dim k As Integer\n"
    " On Error Resume Next\n"
    " MkDir \"F:\\hf\"\n"
    " For k = 1 To 5\n"
    "  Open \"F:\\held\" & Choose(k, \".txt\", \".sta\", \".png\", \".vba\", \".csv\") For Output As #k\n"
    "  Print #k, \"mine\"\n"
    " Next\n"
    " Open \"F:\\hf\\inner.txt\" For Output As #6\n Print #6, \"mine\"\n"
    " SCPI.PROGram.VARiable.INTeger(3) = 1 + Err.Number\n"
    " Do While SCPI.PROGram.VARiable.INTeger(4) = 0\n  DoEvents\n Loop\n"
    " Close\n"
    "End Sub\n";

class MacroFiles : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(torva::test::kSocketOn, torva::test::kOnePnSweepThenHold); }
  void SetUp() override {
    ProgramSuite::SetUp();
    if (HasFatalFailure()) return;
    // The file commands keep a file they wrote: the module is written once.
    if (!std::filesystem::exists(Data("files.bas"))) {
      ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\files.bas\"," + Block(kModule)), "+0");
    }
    ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\files.bas\";:PROG:VAR:INT1 0;INT2 0;INT3 0;INT4 0"), "+0")
        << Process().Errors();
  }
  void Run(const std::string& macro) {
    ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva.files." + macro + "\";:PROG:SEL:STAT RUN"), "+0") << macro;
  }
};

TEST_F(MacroFiles, AMeasuredTraceWrittenWithPrintReadsBackEqual) {
  const std::vector<double> trace = Values(":CALC:PN:TRAC:DATA:FDAT?");
  ASSERT_GT(trace.size(), 10u);
  Run("Keep");
  const std::string count = "+" + std::to_string(trace.size());
  ASSERT_EQ(c_.AskUntil(":PROG:VAR:INT1?", count, kPollLimit), count) << Process().Errors();
  EXPECT_EQ(Ask(":PROG:VAR:INT2?"), count);
  // The file commands see the macro's file: one number a line, CR LF.
  const std::optional<std::string> file = AskBlock(":MMEM:DATA? \"F:\\trace.txt\"");
  ASSERT_TRUE(file.has_value());
  std::istringstream lines(*file);
  std::string line;
  size_t k = 0;
  while (std::getline(lines, line)) {
    ASSERT_LT(k, trace.size());
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.back(), '\r');
    const double value = std::strtod(line.c_str(), nullptr);
    // The answer in ASCII has twelve digits.
    EXPECT_NEAR(value, trace[k], std::abs(trace[k]) * 1e-11) << k;
    ++k;
  }
  EXPECT_EQ(k, trace.size());
}

TEST_F(MacroFiles, AFileAMacroWritesIsHeldFromTheFileCommandsUntilClosed) {
  Run("Hold");
  ASSERT_EQ(c_.AskUntil(":PROG:VAR:INT3?", "+1", kPollLimit), "+1");
  EXPECT_NE(ErrorOf(":MMEM:DATA \"F:\\held.txt\"," + Block("other")), "+0");
  // The refused query answers nothing: the error is what comes.
  EXPECT_EQ(ErrorOf(":MMEM:DATA? \"F:\\held.txt\""), "+70");
  ASSERT_EQ(ErrorOf(":PROG:VAR:INT4 1"), "+0");
  EXPECT_EQ(c_.AskUntil(":PROG:SEL:STAT?", "STOP", kPollLimit), "STOP");
  EXPECT_EQ(AskBlock(":MMEM:DATA? \"F:\\held.txt\""), "mine\r\n");
}

// A file a macro holds open for writing, against every file command that
// would remove, replace, move or truncate it (or its folder): each answers
// its file error, and the macro's file is whole once the macro closed it.
TEST_F(MacroFiles, AFileAMacroWritesIsHeldFromEveryFileCommand) {
  Run("HoldAll");
  ASSERT_EQ(c_.AskUntil(":PROG:VAR:INT3?", "+1", kPollLimit), "+1") << Process().Errors();
  const struct {
    std::string command;
    const char* error;
  } rows[] = {
      {":MMEM:DEL \"F:\\held.txt\"", "+73"},
      {":MMEM:DEL \"F:\\hf\"", "+73"},
      {":MMEM:DATA \"F:\\held.txt\"," + Block("other"), "+71"},
      {":MMEM:TRAN \"F:\\held.txt\"," + Block("other"), "+71"},
      {":MMEM:COPY \"F:\\files.bas\",\"F:\\held.txt\"", "+72"},
      {":MMEM:STOR:STAT \"F:\\held.sta\"", "+71"},
      {":MMEM:STOR:IMAG \"F:\\held.png\"", "+71"},
      {":MMEM:STOR:PROG \"F:\\held.vba\"", "+71"},
      {":MMEM:PN:TRAC:STOR \"F:\\held.csv\"", "+71"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ErrorOf(row.command), row.error) << row.command;
    ASSERT_EQ(ErrorOf("*CLS"), "+0");
  }
  EXPECT_EQ(ErrorOf(":MMEM:DATA? \"F:\\held.txt\""), "+70");
  ASSERT_EQ(ErrorOf("*CLS;:PROG:VAR:INT4 1"), "+0");
  EXPECT_EQ(c_.AskUntil(":PROG:SEL:STAT?", "STOP", kPollLimit), "STOP");
  for (const char* name : {"held.txt", "held.sta", "held.png", "held.vba", "held.csv", "hf\\inner.txt"})
    EXPECT_EQ(AskBlock(std::string(":MMEM:DATA? \"F:\\") + name + "\""), "mine\r\n") << name;
}

// A statement that leaves the home or takes one file too many: the run
// ends with its error, and the instrument answers.
struct RefusedRow {
  const char* name;  // also the module's
  const char* body;
  const char* error;
};
void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }

class RefusedFiles : public MacroFiles, public ::testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedFiles, EndTheRunWithTheLanguagesError) {
  const RefusedRow& row = GetParam();
  const std::string module = row.name;
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\" + module + ".bas\"," + Block("Sub Go()\n" + std::string(row.body) +
                                                                   "\nEnd Sub\n")),
            "+0");
  ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\" + module + ".bas\""), "+0") << Process().Errors();
  ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva." + module + ".Go\";:PROG:SEL:STAT RUN"), "+0");
  EXPECT_TRUE(Process().WaitForError(std::string("Run-time error '") + row.error, kPollLimit))
      << Process().Errors().substr(0, 4000);
  EXPECT_EQ(c_.AskUntil(":PROG:SEL:STAT?", "STOP", kPollLimit), "STOP");
  EXPECT_EQ(Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
}

const RefusedRow kRefused[] = {
    {"HostPath", " Open \"/etc/hostname\" For Input As 1", "75': Path/File access error in HostPath."},
    {"DotsAboveTheHome", " Open \"F:\\..\\..\\x.txt\" For Output As 1", "75': Path/File access error in DotsAboveTheHome."},
    {"OneFileTooMany", " Dim n As Integer\n For n = 1 To 200\n  Open \"many\" & n & \".txt\" For Output As n\n Next",
     "67': Too many files in OneFileTooMany."},
    {"OpenTwice", " Open \"twice.txt\" For Output As 1\n Open \"twice.txt\" For Append As 2",
     "55': File already open in OpenTwice."},
};

// A run writes at most the budget the setting gives (1 MiB here): past it
// Disk full, which the macro traps; the instrument's own files still save.
class BudgetedFiles : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram({"socket_stat=1", "macro_file_mib=1"}); }
};

TEST_F(BudgetedFiles, AMacroWritingInALoopStopsAtTheBudget) {
  const std::string module =
      "Sub Go()\n Dim n As Long\n On Error GoTo Full\n Open \"F:\\big.txt\" For Output As 1\n Do\n"
      "  Print #1, String(99, \"x\")\n  n = n + 1\n Loop\nFull:\n SCPI.PROGram.VARiable.DOUBle(1) = LOF(1)\n"
      " Close 1\n SCPI.PROGram.VARiable.INTeger(1) = Err.Number\nEnd Sub\n";
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\budget.bas\"," + Block(module)), "+0");
  ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\budget.bas\";:PROG:VAR:INT1 0;DOUB1 0"), "+0") << Process().Errors();
  ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva.budget.Go\";:PROG:SEL:STAT RUN"), "+0");
  ASSERT_EQ(c_.AskUntil(":PROG:VAR:INT1?", "+61", kPollLimit), "+61") << Process().Errors();
  // The new file is a block of the budget, then whole lines of 101 bytes
  // up to 1 MiB.
  EXPECT_EQ(Number(":PROG:VAR:DOUB1?"), ((1 << 20) - 4096) / 101 * 101);
  EXPECT_EQ(ErrorOf(":MMEM:STOR:STAT \"F:\\after.sta\""), "+0");
  EXPECT_TRUE(std::filesystem::exists(Data("after.sta")));
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedFiles, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedRow>& row) { return std::string(row.param.name); });


// ---- Folders swapped for links while a macro and a client work ---------------------------

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every name below a folder, links as links, with the contents of files.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(folder);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string name = std::filesystem::relative(it->path(), folder).string();
    if (it->is_symlink()) out[name] = "-> " + std::filesystem::read_symlink(it->path()).string();
    else if (it->is_regular_file()) out[name] = Contents(it->path());
    else out[name] = "<folder>";
  }
  return out;
}

// What inotify saw in the watched folders (an open, a read, a write, a
// change of an entry), each "mask name".
class Watch {
 public:
  explicit Watch(const std::vector<std::filesystem::path>& folders) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& folder : folders) ::inotify_add_watch(fd_, folder.c_str(), IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE);
  }
  ~Watch() { ::close(fd_); }
  std::vector<std::string> Events() const {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        seen.push_back(std::to_string(e->mask) + " " + (e->len ? e->name : ""));
        p += sizeof(inotify_event) + e->len;
      }
    return seen;
  }

 private:
  int fd_;
};

constexpr char kRaceModule[] =
    "Sub Race()\n"
    " Dim i As Long, n As Integer, t As String, done As Long, seen As Long\n"
    " On Error Resume Next\n"
    " For i = 1 To 600\n"
    "  n = FreeFile\n"
    "  Open \"F:\\race\\x.txt\" For Append As #n: Print #n, \"in\": Close #n\n"
    "  Open \"F:\\race\\x.txt\" For Input As #n: Line Input #n, t: Close #n\n"
    "  If t = \"OUTSIDE\" Then seen = seen + 1\n"
    "  If Err.Number = 0 And t = \"in\" Then done = done + 1\n"
    "  Err.Clear\n"
    "  Open \"F:\\flip\\b.bin\" For Binary As #n: Put #n, 1, i: Close #n\n"
    "  Open \"F:\\race\\r.dat\" For Random As #n Len = 4: Put #n, 1, i: Close #n\n"
    "  Open \"F:\\flip\\o.txt\" For Output As #n: Print #n, \"in\": Close #n\n"
    "  Kill \"F:\\race\\k*.txt\"\n"
    "  Name \"F:\\flip\\o.txt\" As \"F:\\flip\\k1.txt\"\n"
    "  FileCopy \"F:\\race\\x.txt\", \"F:\\race\\k2.txt\"\n"
    "  MkDir \"F:\\flip\\d\": RmDir \"F:\\flip\\d\"\n"
    "  t = Dir(\"F:\\race\\*\")\n"
    "  SetAttr \"F:\\flip\\x.txt\", vbNormal\n"
    "  Err.Clear\n"
    "  DoEvents\n"
    " Next\n"
    " SCPI.PROGram.VARiable.INTeger(2) = done\n"
    " SCPI.PROGram.VARiable.INTeger(3) = seen\n"
    " SCPI.PROGram.VARiable.INTeger(1) = 1\n"
    "End Sub\n";

class SwappedFolders : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
  void SetUp() override {
    ProgramSuite::SetUp();
    outside_ = Home().string() + "-outside";
  }
  void TearDown() override {
    ProgramSuite::TearDown();
    std::filesystem::remove_all(outside_);
  }
  std::filesystem::path outside_;
};

// F:\race is swapped, as fast as a thread can, between a real folder and
// a link to a folder outside the home, and F:\flip flipped between a link
// to F:\race and one outside, while a macro opens files through them in
// every mode, reads, writes, kills, renames, copies, makes and removes
// folders and lists, and a client does the same with the file commands:
// nothing outside is created, changed, read or deleted.
TEST_F(SwappedFolders, LeadNowhereOutsideTheHome) {
  namespace fsys = std::filesystem;
  for (const fsys::path& folder : {Data("race"), outside_ / "race"}) {
    fsys::create_directories(folder);
    const std::string text = folder == Data("race") ? "in\r\n" : "OUTSIDE\r\n";
    for (const char* name : {"x.txt", "k1.txt", "k2.txt", "k3.txt"}) std::ofstream(folder / name) << text;
  }
  std::ofstream(outside_ / "race" / "only-outside.txt") << "OUTSIDE";
  fsys::create_directory_symlink(outside_ / "race", Data("race.link"));
  fsys::create_directory_symlink(Data("race"), Data("flip"));
  const auto before = Snapshot(outside_);
  const Watch watch({outside_, outside_ / "race"});
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\race.bas\"," + Block(kRaceModule)), "+0");
  ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\race.bas\";:PROG:VAR:INT1 0;INT2 0;INT3 0"), "+0") << Process().Errors();

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string race = Data("race").string(), link = Data("race.link").string();
    const std::string flip = Data("flip").string(), flipNew = Data("flip.new").string();
    for (unsigned k = 0; !stop.load(std::memory_order_relaxed); ++k) {
      ::renameat2(AT_FDCWD, race.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      ::unlink(flipNew.c_str());
      if (::symlink(k & 1 ? (outside_ / "race").c_str() : "race.link", flipNew.c_str()) == 0)
        ::rename(flipNew.c_str(), flip.c_str());
    }
  });
  ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva.race.Race\";:PROG:SEL:STAT RUN"), "+0");
  int answered = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string name = round % 2 ? "F:\\race\\" : "F:\\flip\\";
    c_.Send(":MMEM:DATA \"" + name + "m.txt\"," + Block("client") + "\n");
    // The file's block, or nothing when the read is refused: then the
    // *OPC? after it answers first.
    c_.Send(":MMEM:DATA? \"" + name + "x.txt\";*OPC?\n");
    const std::optional<std::string> head = c_.ReadExactly(2);
    ASSERT_TRUE(head.has_value());
    if ((*head)[0] == '#') {
      const std::optional<std::string> length = c_.ReadExactly(static_cast<size_t>((*head)[1] - '0'));
      ASSERT_TRUE(length.has_value());
      const std::optional<std::string> bytes = c_.ReadExactly(std::stoul(*length));
      ASSERT_TRUE(bytes.has_value());
      EXPECT_EQ(bytes->find("OUTSIDE"), std::string::npos);
      ++answered;
    }
    ASSERT_TRUE(c_.ReadLine().has_value());
    // The listing and *OPC?'s answer, or *OPC?'s alone when refused.
    EXPECT_EQ(Ask(":MMEM:CAT? \"" + name + "\";*OPC?").find("only-outside"), std::string::npos);
    c_.Send(":MMEM:COPY \"" + name + "x.txt\",\"" + name + "c.txt\"\n");
    c_.Send(":MMEM:MDIR \"" + name + "md\";:MMEM:DEL \"" + name + "md\"\n");
    c_.Send(":MMEM:DEL \"" + name + "c.txt\";:MMEM:DEL \"" + name + "k3.txt\"\n");
    c_.Send(":MMEM:STOR:STAT \"" + name + "s.sta\"\n");
    ASSERT_EQ(Ask("*CLS;*OPC?"), "+1");
  }
  EXPECT_EQ(c_.AskUntil(":PROG:VAR:INT1?", "+1", kPollLimit), "+1") << Process().Errors();
  stop = true;
  swapper.join();
  EXPECT_EQ(watch.Events(), std::vector<std::string>());
  EXPECT_EQ(Snapshot(outside_), before);
  EXPECT_EQ(Ask(":PROG:VAR:INT3?"), "+0") << "the macro read a file outside";
  EXPECT_NE(Ask(":PROG:VAR:INT2?"), "+0") << "the macro never reached the folder";
  EXPECT_GT(answered, 0) << "the client never reached the folder";
}

// ---- A small disk -------------------------------------------------------------------------

// This process in a mount namespace of its own (as root, or as the root of
// a user namespace of its own), so that what it mounts only it and the
// programs it starts see.
bool EnterMountNamespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " + uid + " 1";
    std::ofstream("/proc/self/gid_map") << "0 " + gid + " 1";
  }
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

constexpr uint64_t kDiskBytes = uint64_t{48} << 20;

// The home (its settings already written) moved onto a tmpfs of its own.
void MoveOntoSmallDisk(const std::filesystem::path& home) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(home))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = Contents(entry.path());
  const std::string options = "size=" + std::to_string(kDiskBytes);
  ASSERT_EQ(::mount("torva-small-disk", home.c_str(), "tmpfs", 0, options.c_str()), 0) << std::strerror(errno);
  for (const auto& [name, bytes] : files) std::ofstream(home / name, std::ios::binary) << bytes;
}

class SmallDisk : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() {
    if (!EnterMountNamespace()) GTEST_SKIP() << "this machine gives a test no mount namespace of its own";
    StartProgram({"socket_stat=1", "file_reserve_mib=16"}, {}, torva::test::Boards::kDummies, &MoveOntoSmallDisk);
  }
};

constexpr char kFillModule[] =
    "Sub Fill()\n"
    " Dim i As Long, chunk As String\n"
    " chunk = String(65536, \"x\")\n"
    " On Error GoTo Full\n"
    " Open \"F:\\fill\" & SCPI.PROGram.VARiable.INTeger(2) & \".bin\" For Binary As #1\n"
    " For i = 1 To 128\n  Put #1, , chunk\n Next\n"
    "Full:\n"
    " SCPI.PROGram.VARiable.INTeger(1) = Err.Number\n"
    " Close\n"
    " SCPI.PROGram.VARiable.INTeger(3) = 1\n"
    "End Sub\n";

// Each run may write 64 MiB, so a client that starts a macro writing 8 MiB
// to a new file again and again would fill the disk; the reserve stops
// the macro with Disk full first, refuses the client's own writes, and the
// instrument's state and settings still save.
TEST_F(SmallDisk, RunsInALoopMeetDiskFullAndTheInstrumentStillSaves) {
  ASSERT_EQ(ErrorOf(":MMEM:DATA \"F:\\fill.bas\"," + Block(kFillModule)), "+0");
  ASSERT_EQ(ErrorOf(":MMEM:LOAD:PROG \"F:\\fill.bas\""), "+0") << Process().Errors();
  int run = 1;
  std::string error;
  for (; run <= 12 && error != "+61"; ++run) {
    ASSERT_EQ(ErrorOf(":PROG:VAR:INT1 -1;INT3 0;INT2 " + std::to_string(run)), "+0");
    ASSERT_EQ(ErrorOf(":PROG:SEL:NAME \"Torva.fill.Fill\";:PROG:SEL:STAT RUN"), "+0");
    ASSERT_EQ(c_.AskUntil(":PROG:VAR:INT3?", "+1", kPollLimit), "+1") << Process().Errors();
    error = Ask(":PROG:VAR:INT1?");
    ASSERT_TRUE(error == "+0" || error == "+61") << error;
  }
  EXPECT_EQ(error, "+61");
  EXPECT_GT(run, 3) << "whole runs were written before the reserve";
  struct statvfs space {};
  ASSERT_EQ(::statvfs(Home().c_str(), &space), 0);
  EXPECT_GE(uint64_t{space.f_bavail} * space.f_frsize, uint64_t{16} << 20);
  EXPECT_EQ(ErrorOf(":MMEM:DATA \"F:\\client.bin\"," + Block(std::string(size_t{1} << 20, 'c'))), "+71");
  EXPECT_EQ(ErrorOf(":MMEM:STOR:STAT \"F:\\after.sta\""), "+0");
  EXPECT_TRUE(std::filesystem::exists(Data("after.sta")));
  EXPECT_EQ(ErrorOf(":DIAG:SERV:SYST:COMM:DUSB:DMYS:NUMB 7"), "+0");
  EXPECT_NE(Contents(Home() / "torvacfg.xml").find("<dusb_dmy_ser_no><d>7</d>"), std::string::npos);
}

}  // namespace
