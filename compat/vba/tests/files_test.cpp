// A macro's files: each row a macro run in a fresh instrument home whose
// reports show what the statements and functions give, with the bytes it
// left in a file; the refusals that keep a macro inside the home; the
// files closed at every end of a run; a file shared between runs; the
// bounds on open files and written bytes; and the writes and reads the
// system refuses, each refused in turn.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <iterator>
#include <string>
#include <vector>

#include "fs/beneath.h"
#include "fs/home.h"
#include "fs/open_files.h"
#include "fs/regular_file.h"
#include "testing/temp_home.h"
#include "vba/interp/interp.h"
#include "vba/library/files.h"
#include "vba/tests/macro_run.h"

namespace {

namespace fsys = std::filesystem;
using compat_vba::RunEnd;
using compat_vba::RunFailure;
using vbatest::RowName;

std::string Contents(const fsys::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A home with the drive F and the run's fixture.
struct FileHome {
  FileHome() { fsys::create_directories(home / "F"); }
  torva::test::TempHome home;
  vbatest::Fixture run;
  RunEnd Run(const std::string& source, RunFailure* failure = nullptr) {
    try {
      return run.Run(source, failure);
    } catch (const compat_vba::RuntimeError& e) {
      ADD_FAILURE() << "not compiled: " << std::string(e.description.data(), e.description.size());
      return RunEnd::Missing;
    }
  }
};

// A macro that runs to its end, what it reported ("|" between reports)
// and what it left in F:\<file> (no file: nothing checked).
struct FileRow {
  const char* name;
  const char* source;
  const char* reported;
  const char* file = nullptr;
  std::string content = {};
};

class FileStatements : public ::testing::TestWithParam<FileRow> {};

TEST_P(FileStatements, GiveWhatTheLanguageGives) {
  const FileRow& row = GetParam();
  FileHome h;
  RunFailure failure;
  ASSERT_EQ(h.Run(row.source, &failure), RunEnd::Completed) << failure.description << " line " << failure.line;
  EXPECT_EQ(h.run.Log(), row.reported);
  if (row.file) {
    EXPECT_EQ(Contents(h.home / "F" / row.file), row.content);
  }
}

// Reports the error a statement raises: "E<number>".
#define TRAP " On Error Resume Next\n"
#define ERR " Report \"E\" & Err.Number: Err.Clear\n"

const FileRow kFileRows[] = {
    {"PrintThenLineInputSumsTheValues",
     "Sub Main()\n Dim f As Integer, line As String, total As Double\n f = FreeFile\n Open \"res.txt\" For Output As #f\n"
     " Print #f, \"1.5\"\n Print #f, \"2.5\"\n Close #f\n Open \"res.txt\" For Input As #f\n Do While Not EOF(f)\n"
     "  Line Input #f, line\n  total = total + Val(line)\n Loop\n Close #f\n Report CStr(total)\nEnd Sub\n",
     "4", "res.txt", "1.5\r\n2.5\r\n"},
    {"PrintPutsBlanksAroundNumbers",
     "Sub Main()\n Open \"p.txt\" For Output As 1\n Print #1, 1; -2; \"x\"; 2.5\n Close\n Report \"ok\"\nEnd Sub\n", "ok",
     "p.txt", " 1 -2 x 2.5 \r\n"},
    {"PrintCommaGoesToTheNextZone",
     "Sub Main()\n Open \"p.txt\" For Output As 1\n Print #1, \"a\", \"b\"\n Print #1, \"abcdefghijklmno\", \"c\"\n Close 1\n"
     " Report \"ok\"\nEnd Sub\n",
     "ok", "p.txt", "a             b\r\nabcdefghijklmno             c\r\n"},
    {"PrintSpcAndTab",
     "Sub Main()\n Open \"p.txt\" For Output As 1\n Print #1, \"a\"; Spc(3); \"b\"; Tab(10); \"c\"\n"
     " Print #1, \"abcdef\"; Tab(3); \"g\"\n Print #1, \"a\"; Tab; \"b\"\n Close 1\n Report \"ok\"\nEnd Sub\n",
     "ok", "p.txt", "a   b    c\r\nabcdef\r\n  g\r\na             b\r\n"},
    {"PrintSeparatorAtTheEndKeepsTheLineOpen",
     "Sub Main()\n Open \"p.txt\" For Output As 1\n Print #1, \"a\";\n Print #1, \"b\"\n Print #1,\n Print #1, \"c\",\n"
     " Print #1, \"d\"\n Close 1\n Report \"ok\"\nEnd Sub\n",
     "ok", "p.txt", "ab\r\n\r\nc             d\r\n"},
    {"WidthWrapsPrintedLines",
     "Sub Main()\n Open \"p.txt\" For Output As 1\n Width #1, 4\n Print #1, \"abcdefghij\"\n Close 1\n Report \"ok\"\nEnd Sub\n",
     "ok", "p.txt", "abcd\r\nefgh\r\nij\r\n"},
    {"WriteQuotesTextsAndWritesNumbersWithADot",
     "Sub Main()\n Open \"w.txt\" For Output As 1\n Write #1, \"x y\", 1.5, True, -3, , False\n Write #1,\n"
     " Write #1, DateSerial(2020, 1, 2)\n Close 1\n Report \"ok\"\nEnd Sub\n",
     "ok", "w.txt", "\"x y\",1.5,#TRUE#,-3,,#FALSE#\r\n\r\n#2020-01-02#\r\n"},
    {"InputReadsWhatWriteWrote",
     "Sub Main()\n Dim s As String, d As Double, b As Boolean, n As Long, v, t As String\n"
     " Open \"w.txt\" For Output As 1\n Write #1, \"a, b\", 2.25, True, 7\n Print #1, \"  plain text , 42\"\n Close 1\n"
     " Open \"w.txt\" For Input As 1\n Input #1, s, d, b, n\n Input #1, t, v\n Close 1\n"
     " Report s & \"|\" & d & \"|\" & b & \"|\" & n & \"|\" & t & \"|\" & v & \"|\" & TypeName(v)\nEnd Sub\n",
     "a, b|2.25|True|7|plain text|42|Double"},
    {"AppendAddsAtTheEnd",
     "Sub Main()\n Open \"a.txt\" For Output As 1\n Print #1, \"one\"\n Close 1\n Open \"a.txt\" For Append As 1\n"
     " Print #1, \"two\"\n Report LOF(1)\n Close 1\nEnd Sub\n",
     "10", "a.txt", "one\r\ntwo\r\n"},
    {"OutputReplacesWhatWasThere",
     "Sub Main()\n Open \"a.txt\" For Output As 1\n Print #1, \"a long first line\"\n Close 1\n"
     " Open \"a.txt\" For Output As 1\n Print #1, \"b\"\n Close 1\n Report FileLen(\"a.txt\")\nEnd Sub\n",
     "3", "a.txt", "b\r\n"},
    {"InputFunctionReadsCharactersLineEndsToo",
     "Sub Main()\n Open \"i.txt\" For Output As 1\n Print #1, \"ab\"\n Print #1, \"cd\"\n Close 1\n"
     " Open \"i.txt\" For Input As 1\n Report Input(4, #1) = \"ab\" & vbCrLf\n Report Input(2, 1)\n Report EOF(1)\n"
     " Report Loc(1) & \" \" & Seek(1)\n Close 1\nEnd Sub\n",
     "True|cd|False|1 7"},
    {"LineInputTakesLfAndCrLfLines",
     "Sub Main()\n Dim a As String, b As String, c As String\n Open \"l.txt\" For Output As 1\n"
     " Print #1, \"one\" & vbLf & \"two\" & vbCr & \"three\";\n Close 1\n Open \"l.txt\" For Input As 1\n"
     " Line Input #1, a\n Line Input #1, b\n Line Input #1, c\n Report a & \"/\" & b & \"/\" & c & \"/\" & EOF(1)\n"
     "Close\nEnd Sub\n",
     "one/two/three/True"},
    {"TextIsWrittenInTheInstrumentsCodePage",
     "Sub Main()\n Dim s As String\n Open \"g.txt\" For Output As 1\n Print #1, ChrW(916) & \"f \" & ChrW(181) & \"s\"\n"
     " Close 1\n Open \"g.txt\" For Input As 1\n Line Input #1, s\n Close 1\n"
     " Report (s = ChrW(916) & \"f \" & ChrW(181) & \"s\") & \" \" & FileLen(\"g.txt\")\nEnd Sub\n",
     "True 7", "g.txt", "\xC4" "f \xB5s\r\n"},
    {"CloseOfANumberNotOpenIsNoError",
     "Sub Main()\n Close 3\n Close #4, #5\n Open \"c.txt\" For Output As 1\n Print #1, \"c\"\n Close 1, 2\n Close 1\n"
     " Report Err.Number & \" \" & FreeFile\nEnd Sub\n",
     "0 1", "c.txt", "c\r\n"},
    {"FreeFileGivesTheLowestFreeNumber",
     "Sub Main()\n Report FreeFile\n Open \"a.txt\" For Output As 1\n Report FreeFile\n Report FreeFile(1)\n"
     " Close\n Report FreeFile\nEnd Sub\n",
     "1|2|256|1"},
    {"BinaryPutAndGetByType",
     "Sub Main()\n Dim i As Integer, l As Long, d As Double, s As String, b As Byte\n"
     " Open \"b.bin\" For Binary As 1\n Put #1, , 258\n Put #1, , CLng(-2)\n Put #1, , 0.5\n Put #1, , \"hi\"\n"
     " Report LOF(1) & \" \" & Seek(1) & \" \" & Loc(1)\n Get #1, 1, i\n Get #1, , l\n Get #1, , d\n s = Space(2)\n Get #1, , s\n"
     " Report i & \" \" & l & \" \" & d & \" \" & s & \" \" & EOF(1)\n Get #1, , b\n Report b & \" \" & EOF(1)\n"
     " Put #1, 2, CByte(255)\n Get #1, 1, i\n Report i\n Close 1\nEnd Sub\n",
     "16 17 16|258 -2 0.5 hi False|0 True|-254", "b.bin",
     std::string("\x02\xFF\xFE\xFF\xFF\xFF\x00\x00\x00\x00\x00\x00\xE0\x3F" "hi", 16)},
    {"RandomRecordsOfAUserType",
     "Type Point\n n As Long\n name As String\n x As Double\nEnd Type\n"
     "Sub Main()\n Dim p As Point, q As Point\n Open \"r.dat\" For Random As #1 Len = 20\n"
     " p.n = 1: p.name = \"ab\": p.x = 1.5\n Put #1, 1, p\n p.n = 2: p.name = \"cde\": p.x = -2\n Put #1, , p\n"
     " Report LOF(1) & \" \" & Loc(1) & \" \" & Seek(1)\n Get #1, 1, q\n Report q.n & q.name & q.x & \" \" & Loc(1)\n"
     " Get #1, , q\n Report q.n & q.name & q.x & \" \" & EOF(1)\n Get #1, 5, q\n Report q.n & \"[\" & q.name & \"] \" & EOF(1)\n"
     " Close 1\nEnd Sub\n",
     "37 2 3|1ab1.5 1|2cde-2 False|0[] True"},
    {"RandomRecordTooLongIsRefused",
     "Sub Main()\n" TRAP " Open \"r.dat\" For Random As 1 Len = 4\n Put #1, 1, \"abcdef\"\n" ERR
     " Report LOF(1)\n Close\nEnd Sub\n",
     "E59|0"},
    {"SeekMovesAndTells",
     "Sub Main()\n Dim s As String\n Open \"s.bin\" For Binary As 1\n Put #1, , \"abcdef\"\n Seek #1, 3\n s = Space(2)\n"
     " Get #1, , s\n Report s & \" \" & Seek(1)\n Seek 1, 1\n Put 1, , \"X\"\n Close 1\nEnd Sub\n",
     "cd 5", "s.bin", "Xbcdef"},
    {"VariantsCarryTheirType",
     "Sub Main()\n Dim v, w, x\n Open \"v.bin\" For Binary As 1\n v = \"txt\": Put #1, 1, v\n v = 3.25: Put #1, , v\n"
     " Get #1, 1, w\n Get #1, , x\n Report TypeName(w) & w & \" \" & TypeName(x) & x & \" \" & LOF(1)\n Close 1\nEnd Sub\n",
     "Stringtxt Double3.25 17"},
    {"FileFunctionsByName",
     "Sub Main()\n Open \"k.txt\" For Output As 1\n Print #1, \"1234\"\n Close 1\n MkDir \"sub\"\n FileCopy \"k.txt\", \"sub\\c.txt\"\n"
     " Report FileLen(\"sub\\c.txt\") & \" \" & GetAttr(\"sub\") & \" \" & GetAttr(\"k.txt\")\n"
     " Name \"sub\\c.txt\" As \"sub\\d.txt\"\n Report Dir(\"sub\\*.txt\") & \" \" & (Dir() = \"\")\n"
     " SetAttr \"k.txt\", vbReadOnly\n Report GetAttr(\"k.txt\")\n SetAttr \"k.txt\", vbNormal\n"
     " Kill \"sub\\*.txt\"\n RmDir \"sub\"\n Report Dir(\"sub\", vbDirectory) = \"\"\n"
     " Report Year(FileDateTime(\"k.txt\")) >= 2024\nEnd Sub\n",
     "6 16 32|d.txt True|33|True|True"},
    {"DirGivesTheNextNameAtEachCall",
     "Sub Main()\n Dim n, names As String\n For Each n In Array(\"b.log\", \"a.log\", \"c.txt\", \"C.log\")\n"
     "  Open n For Output As 1: Close 1\n Next\n MkDir \"d.log\"\n n = Dir(\"F:\\*.log\")\n Do While n <> \"\"\n"
     "  names = names & n & \" \"\n  n = Dir\n Loop\n Report names\n Report Dir(\"F:\\d*\", vbDirectory) & Dir() & \"|\" & Dir(\"nothing*\")\n"
     "End Sub\n",
     "a.log b.log C.log |d.log|"},
    {"CurDirAndChDirFollowTheDrive",
     "Sub Main()\n Report CurDir\n MkDir \"logs\"\n ChDir \"logs\"\n Report CurDir & \" \" & CurDir(\"F\")\n"
     " Open \"in.txt\" For Output As 1: Close\n Report FileLen(\"F:\\logs\\in.txt\")\n ChDir \"..\"\n Report CurDir\nEnd Sub\n",
     "F:\\|F:\\logs F:\\logs|0|F:\\"},
    {"LenOfAUserTypeIsItsRecordLength",
     "Type R\n n As Long\n s As String * 8\nEnd Type\nSub Main()\n Dim r As R\n"
     " Report Len(r) & \" \" & LenB(\"ab\") & \" \" & LenB(r)\n Open \"r.dat\" For Random As 1 Len = Len(r)\n"
     " r.n = 7: r.s = \"abc\"\n Put #1, 1, r\n Put #1, 2, r\n Report LOF(1)\n Close\nEnd Sub\n",
     "12 4 12|24"},
    {"ErrorsTheLanguageGives",
     "Sub Main()\n Dim s As String\n" TRAP
     " Open \"missing.txt\" For Input As 1\n" ERR
     " Open \"nowhere\\x.txt\" For Output As 1\n" ERR
     " Open \"\" For Output As 1\n" ERR
     " Open \"x.txt\" For Output As 600\n" ERR
     " Print #3, \"x\"\n" ERR
     " Open \"x.txt\" For Output As 1\n Open \"y.txt\" For Output As 1\n" ERR
     " Open \"x.txt\" For Output As 2\n" ERR
     " Open \"x.txt\" For Input As 2\n" ERR
     " Line Input #1, s\n" ERR
     " Get #1, , s\n" ERR
     " Kill \"x.txt\"\n" ERR
     " Name \"x.txt\" As \"z.txt\"\n" ERR
     " Close 1\n Open \"x.txt\" For Input As 1\n Print #1, \"a\"\n" ERR
     " Line Input #1, s\n" ERR
     " Report Input(1, #1)\n" ERR
     " Close\n Kill \"none*.txt\"\n" ERR
     " Name \"x.txt\" As \"x.txt\"\n" ERR
     " MkDir \"F:\\\"\n" ERR
     " RmDir \"nowhere\"\n" ERR
     " ChDir \"nowhere\"\n" ERR
     " ChDrive \"Q\"\n" ERR
     " x = Dir()\n" ERR
     " Report FileLen(\"none.txt\")\n" ERR
     "End Sub\n",
     "E53|E76|E52|E52|E52|E55|E55|E55|E54|E54|E75|E75|E54|E62|E62|E53|E58|E75|E76|E76|E68|E5|E53"},
};

INSTANTIATE_TEST_SUITE_P(Rows, FileStatements, ::testing::ValuesIn(kFileRows), RowName<FileRow>);

// A statement that reaches outside the home, or a file that is no regular
// file: the error it raises, with a folder outside the home that must stay
// as it was (F:\out is a link to it) and a FIFO at F:\fifo.
struct RefusalRow {
  const char* name;
  const char* statement;
  int error;
};

class FileRefusals : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(FileRefusals, LeaveNothingOutsideTheHome) {
  FileHome h;
  const fsys::path outside = h.home.Path().string() + "-outside";
  fsys::create_directories(outside);
  { std::ofstream(outside / "kept.txt") << "kept"; }
  { std::ofstream(h.home / "F" / "a.txt") << "a"; }
  fsys::create_directory_symlink(outside, h.home / "F" / "out");
  fsys::create_directories(h.home / "F" / "sub");
  ASSERT_EQ(::mkfifo((h.home / "F" / "fifo").c_str(), 0644), 0);
  const std::string source = std::string("Sub Main()\n On Error Resume Next\n ") + GetParam().statement +
                             "\n Report Err.Number\nEnd Sub\n";
  RunFailure failure;
  ASSERT_EQ(h.Run(source, &failure), RunEnd::Completed) << failure.description;
  EXPECT_EQ(h.run.Log(), std::to_string(GetParam().error));
  std::vector<std::string> names;
  for (const auto& entry : fsys::directory_iterator(outside)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"kept.txt"});
  EXPECT_EQ(Contents(outside / "kept.txt"), "kept");
  EXPECT_FALSE(fsys::exists(h.home.Path().parent_path() / "x.txt"));
  fsys::remove_all(outside);
}

const RefusalRow kRefusals[] = {
    {"HostPathRead", "Open \"/etc/hostname\" For Input As 1", 75},
    {"HostPathWrite", "Open \"/tmp/x.txt\" For Output As 1", 75},
    {"DotsAboveTheDrive", "Open \"F:\\..\\..\\x.txt\" For Output As 1", 75},
    {"DotsFromTheCurrentFolder", "Open \"..\\..\\x.txt\" For Append As 1", 75},
    {"LinkOutOpened", "Open \"out\\kept.txt\" For Output As 1", 75},
    {"LinkOutCreated", "Open \"out\\new.txt\" For Binary As 1", 75},
    {"LinkOutKilled", "Kill \"out\\*.txt\"", 75},
    {"LinkOutListed", "x = Dir(\"out\\*\")", 75},
    {"LinkOutFolderMade", "MkDir \"out\\d\"", 75},
    {"LinkOutCopiedTo", "FileCopy \"a.txt\", \"out\\a.txt\"", 75},
    {"LinkOutRenamedTo", "Name \"a.txt\" As \"out\\a.txt\"", 75},
    {"LinkOutRemoved", "RmDir \"out\"", 75},
    {"LinkOutEntered", "ChDir \"out\"", 75},
    {"DotsRenamedTo", "Name \"a.txt\" As \"..\\..\\x.txt\"", 75},
    {"FolderOpenedAsAFile", "Open \"sub\" For Input As 1", 75},
    {"FolderOpenedForOutput", "Open \"sub\" For Output As 1", 75},
    {"FifoOpenedForInput", "Open \"fifo\" For Input As 1", 75},
    {"FifoOpenedForOutput", "Open \"fifo\" For Output As 1", 75},
    {"DeviceNameOfTheHost", "Open \"/dev/zero\" For Binary As 1", 75},
};

INSTANTIATE_TEST_SUITE_P(Rows, FileRefusals, ::testing::ValuesIn(kRefusals), RowName<RefusalRow>);

// However a run ends, what it wrote is in the file and nothing holds it.
struct EndRow {
  const char* name;
  const char* after;  // the statement after the writes
  RunEnd end;
  long breakAfter = -1;
};

class RunEnds : public ::testing::TestWithParam<EndRow> {};

TEST_P(RunEnds, CloseEveryFile) {
  FileHome h;
  h.run.host.breakAfter = GetParam().breakAfter;
  const std::string source = std::string(
                                 "Sub Main()\n Open \"e.txt\" For Output As 1\n Open \"b.bin\" For Binary As 2\n"
                                 " Print #1, \"written\"\n Put #2, , 7&\n ") +
                             GetParam().after + "\n Do: Loop\nEnd Sub\n";
  EXPECT_EQ(h.Run(source), GetParam().end);
  EXPECT_EQ(Contents(h.home / "F" / "e.txt"), "written\r\n");
  EXPECT_EQ(Contents(h.home / "F" / "b.bin"), std::string("\x07\0\0\0", 4));
  EXPECT_FALSE(torva_fs::HeldOpen(h.home / "F" / "e.txt"));
  EXPECT_FALSE(torva_fs::HeldOpen(h.home / "F" / "b.bin"));
}

const EndRow kEnds[] = {
    {"ExitSub", "Exit Sub", RunEnd::Completed},
    {"EndStatement", "End", RunEnd::Ended},
    {"UntrappedError", "Err.Raise 5", RunEnd::Failed},
    {"Break", "Report \"looping\"", RunEnd::Ended, 40},
};

INSTANTIATE_TEST_SUITE_P(Rows, RunEnds, ::testing::ValuesIn(kEnds), RowName<EndRow>);

// A file one run writes is not opened for writing by another run, nor
// replaced or read by the file commands, until the first closes it.
TEST(SharedFiles, AFileOpenForWritingIsHeldUntilItsRunClosesIt) {
  FileHome h;
  const fsys::path path = h.home / "F" / "held.txt";
  auto other = compat_vba::Compile(
      {{"Module1",
        "Sub Main()\n On Error Resume Next\n Open \"held.txt\" For Output As 1\n Report \"O\" & Err.Number: Err.Clear\n"
        " Open \"held.txt\" For Binary As 1\n Report \"B\" & Err.Number: Err.Clear\n"
        " Open \"held.txt\" For Input As 1\n Report \"I\" & Err.Number: Err.Clear\n"
        " Kill \"held.txt\"\n Report \"K\" & Err.Number\nEnd Sub\n"}},
      &h.run.probe);
  std::error_code written, read;
  h.run.host.onDoEvents = [&] {
    compat_vba::RunProcedure(*other, "Module1", "Main", h.run.host, nullptr);
    EXPECT_FALSE(torva_fs::WriteFileAtomic(path, "replaced", written));
    std::string data;
    torva_fs::RegularFileReader reader;
    EXPECT_FALSE(reader.Open(path, read));
  };
  ASSERT_EQ(h.Run("Sub Main()\n Open \"held.txt\" For Output As 1\n Print #1, \"mine\"\n DoEvents\n Close 1\n"
                  " Report \"closed\"\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(h.run.Log(), "O55|B55|I55|K75|closed");
  EXPECT_EQ(written, std::errc::device_or_resource_busy);
  EXPECT_EQ(read, std::errc::device_or_resource_busy);
  EXPECT_EQ(Contents(path), "mine\r\n");
  EXPECT_TRUE(torva_fs::WriteFileAtomic(path, "replaced", written)) << written.message();
}

TEST(FileBounds, OpenFilesAreBounded) {
  FileHome h;
  ASSERT_EQ(h.Run("Sub Main()\n Dim n As Integer\n On Error GoTo Full\n For n = 1 To 200\n"
                  "  Open \"f\" & n & \".txt\" For Output As n\n Next\n Exit Sub\nFull:\n Report Err.Number & \" \" & n\n"
                  " Close\n Open \"again.txt\" For Output As 1\n Report \"reopened\"\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(h.run.Log(), "67 " + std::to_string(compat_vba::kMaxOpenFiles + 1) + "|reopened");
}

// Past the run's budget a write is Disk full and writes nothing; the
// instrument's own files still save.
TEST(FileBounds, WrittenBytesAreBoundedByTheBudget) {
  FileHome h;
  // The new file is a block of the budget, then 1000 bytes of lines.
  h.run.host.fileBudget = torva_fs::kNewEntryBytes + 1000;
  ASSERT_EQ(h.Run("Sub Main()\n Dim n As Long\n On Error GoTo Full\n Open \"log.txt\" For Output As 1\n Do\n"
                  "  Print #1, \"0123456789012345678\"\n  n = n + 1\n Loop\nFull:\n Report Err.Number & \" \" & n & \" \" & LOF(1)\n"
                  " Close 1\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(h.run.Log(), "61 47 987");
  std::error_code error;
  EXPECT_TRUE(torva_fs::WriteFileAtomic(h.home / "F" / "state.sta", "state", error));
}

// Every write and read of the module refused once, in turn (the disk full,
// a device error): the error reaches the macro, which traps it; the file
// is as it was before the failed statement; the run ends whole and closes
// its files. Refusing stops once a run takes fewer operations than the
// one refused.
struct FaultRow {
  const char* name;
  int systemError;
  const char* writeError;
};

class FileFaults : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FileFaults, EachOperationRefusedInTurnIsTrapped) {
  const std::string source =
      "Sub Main()\n Dim i As Integer, s As String\n On Error Resume Next\n Open \"t.txt\" For Output As 1\n"
      " For i = 1 To 4\n  Print #1, \"line\" & i\n  If Err.Number <> 0 Then Report \"W\" & Err.Number: Err.Clear\n Next\n"
      " Close 1\n Open \"t.txt\" For Input As 1\n Do While Not EOF(1)\n  If Err.Number <> 0 Then Exit Do\n"
      "  Line Input #1, s\n  If Err.Number <> 0 Then Report \"R\" & Err.Number: Exit Do\n Loop\n"
      " If Err.Number <> 0 Then Report \"R\" & Err.Number\n Close\nEnd Sub\n";
  const std::string whole = "line1\r\nline2\r\nline3\r\nline4\r\n";
  int refused = 0;
  for (int nth = 1;; ++nth) {
    FileHome h;
    compat_vba::RefuseFileOperation(nth, GetParam().systemError);
    RunFailure failure;
    ASSERT_EQ(h.Run(source, &failure), RunEnd::Completed) << nth << ": " << failure.description;
    const bool fired = compat_vba::FileOperationsCounted() >= nth;
    compat_vba::RefuseFileOperation(0, 0);
    if (!fired) break;
    ++refused;
    const std::string log = h.run.Log();
    const std::string content = Contents(h.home / "F" / "t.txt");
    if (log == GetParam().writeError) {
      // One line missing, the others whole.
      EXPECT_EQ(content.size(), whole.size() - 7) << nth;
      EXPECT_EQ(content.find("line"), 0u) << nth;
    } else {
      EXPECT_EQ(log, "R57") << nth;
      EXPECT_EQ(content, whole) << nth;
    }
    EXPECT_FALSE(torva_fs::HeldOpen(h.home / "F" / "t.txt")) << nth;
  }
  EXPECT_GE(refused, 5);
}

const FaultRow kFaults[] = {
    {"DiskFull", ENOSPC, "W61"},
    {"DeviceError", EIO, "W57"},
};

INSTANTIATE_TEST_SUITE_P(Rows, FileFaults, ::testing::ValuesIn(kFaults), RowName<FaultRow>);


// ---- A macro's drives ----------------------------------------------------------------

// Every name below a folder (links as links) with its contents, but the
// folders left out.
std::map<std::string, std::string> Snapshot(const fsys::path& folder, const std::set<std::string>& leftOut = {}) {
  std::map<std::string, std::string> out;
  for (auto it = fsys::recursive_directory_iterator(folder); it != fsys::recursive_directory_iterator(); ++it) {
    const std::string name = fsys::relative(it->path(), folder).string();
    if (leftOut.count(name)) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) out[name] = "-> " + fsys::read_symlink(it->path()).string();
    else if (it->is_regular_file()) out[name] = Contents(it->path());
    else out[name] = "<folder>";
  }
  return out;
}

// A home whose program folder holds the settings and the calibration
// beside the drives F and G, and a folder outside it: F:\out links to it,
// F:\dl is a link to a name there that does not exist yet.
struct DriveHome : FileHome {
  DriveHome() : outside(home.Path().string() + "-outside") {
    fsys::create_directories(outside);
    fsys::create_directories(home / "syscal");
    fsys::create_directories(home / "G");
    fsys::create_directories(home / "F" / "sub");
    std::ofstream(outside / "kept.txt") << "kept";
    std::ofstream(home / "torvacfg.xml") << "settings";
    std::ofstream(home / "syscal" / "a.csv") << "cal";
    std::ofstream(home / "G" / "g.txt") << "g";
    std::ofstream(home / "F" / "a.txt") << "a";
    fsys::create_directory_symlink(outside, home / "F" / "out");
    fsys::create_symlink(outside / "new.txt", home / "F" / "dl");
  }
  ~DriveHome() { fsys::remove_all(outside); }
  fsys::path outside;
};

// Statements run under Resume Next and report what they give; what lies
// beside drive F and outside the home stays as it was.
struct DriveRow {
  const char* name;
  const char* statements;
  const char* reported;
};

class MacroDrives : public ::testing::TestWithParam<DriveRow> {};

TEST_P(MacroDrives, ReachTheMacrosDriveOnly) {
  DriveHome h;
  const auto beside = Snapshot(h.home.Path(), {"F"});
  const auto outside = Snapshot(h.outside);
  const std::string source =
      std::string("Sub Main()\n Dim x\n On Error Resume Next\n ") + GetParam().statements + "\nEnd Sub\n";
  RunFailure failure;
  ASSERT_EQ(h.Run(source, &failure), RunEnd::Completed) << failure.description;
  EXPECT_EQ(h.run.Log(), GetParam().reported);
  EXPECT_EQ(Snapshot(h.home.Path(), {"F"}), beside);
  EXPECT_EQ(Snapshot(h.outside), outside);
}

const DriveRow kDriveRows[] = {
    {"RootedNameIsTheDrivesRoot",
     "Open \"\\torvacfg.xml\" For Output As 1\n Print #1, \"x\"\n Close 1\n Report FileLen(\"F:\\torvacfg.xml\")", "3"},
    {"ProgramFolderCopiedOut", "FileCopy \"\\torvacfg.xml\", \"F:\\leak.xml\"\n Report Err.Number", "53"},
    {"CalibrationKilled", "Kill \"\\syscal\\*.csv\"\n Report Err.Number", "53"},
    {"EverythingOnTheRootKilled", "Kill \"\\*\"\n Report Err.Number & \"[\" & Dir(\"F:\\*\") & \"]\"", "0[]"},
    {"RootListed", "Report Dir(\"\\*\", vbDirectory) & \",\" & Dir & \",\" & Dir", "a.txt,sub,"},
    {"RootMadeReadOnly", "SetAttr \"\\\", vbReadOnly\n Report Err.Number", "75"},
    {"DriveRenamed", "Name \"F:\\\" As \"\\Moved\"\n Report Err.Number", "75"},
    {"OtherDriveRemoved", "RmDir \"G:\\\"\n Report Err.Number", "75"},
    {"OwnRootRemoved", "RmDir \"\\\"\n Report Err.Number", "75"},
    {"FolderOnTheRootIsNoNewDrive", "MkDir \"\\H\"\n Report Err.Number & \" \" & GetAttr(\"F:\\H\")", "0 16"},
    {"ChDirToTheRoot", "ChDir \"sub\"\n ChDir \"\\\"\n Report Err.Number & CurDir", "0F:\\"},
    {"ChDriveOfNothing", "ChDrive \"\"\n Report Err.Number & CurDir", "0F:\\"},
    {"ChDriveAndARootedName", "ChDrive \"G\"\n Report CurDir & FileLen(\"\\g.txt\")", "G:\\1"},
    {"RenamedAcrossDrives", "Name \"F:\\a.txt\" As \"G:\\a.txt\"\n Report Err.Number", "74"},
    {"DanglingLinkOutput", "Open \"F:\\dl\" For Output As 1\n Report Err.Number", "75"},
    {"DanglingLinkAppend", "Open \"F:\\dl\" For Append As 1\n Report Err.Number", "75"},
    {"DanglingLinkBinary", "Open \"F:\\dl\" For Binary As 1\n Report Err.Number", "75"},
    {"DanglingLinkRandom", "Open \"F:\\dl\" For Random As 1\n Report Err.Number", "75"},
    {"DanglingLinkInput", "Open \"F:\\dl\" For Input As 1\n Report Err.Number", "75"},
    {"DanglingLinkCopiedFrom", "FileCopy \"dl\", \"b.txt\"\n Report Err.Number", "75"},
    {"DanglingLinkLength", "x = FileLen(\"dl\")\n Report Err.Number", "75"},
    {"DanglingLinkTime", "x = FileDateTime(\"dl\")\n Report Err.Number", "75"},
    {"DanglingLinkAttributes", "x = GetAttr(\"dl\")\n Report Err.Number", "75"},
    {"DanglingLinkAttributesSet", "SetAttr \"dl\", vbNormal\n Report Err.Number", "75"},
    {"DanglingLinkFolderMade", "MkDir \"dl\"\n Report Err.Number", "75"},
    {"DanglingLinkFolderRemoved", "RmDir \"dl\"\n Report Err.Number", "75"},
    {"DanglingLinkEntered", "ChDir \"dl\"\n Report Err.Number", "75"},
    {"DanglingLinkKilled", "Kill \"dl\"\n Report Err.Number", "53"},
    {"DanglingLinkListed", "Report \"[\" & Dir(\"dl\") & \"]\"", "[]"},
    {"DanglingLinkRenamedOnto", "Name \"a.txt\" As \"dl\"\n Report Err.Number", "58"},
    // The copy replaces the link's own name with a file inside the drive.
    {"DanglingLinkCopiedOnto", "FileCopy \"a.txt\", \"dl\"\n Report Err.Number & GetAttr(\"dl\")", "032"},
    {"LessThanInAName", "Open \"a<b.txt\" For Output As 1\n Report Err.Number", "52"},
    {"GreaterThanInAName", "MkDir \"a>b\"\n Report Err.Number", "52"},
    {"BarInAName", "x = FileLen(\"a|b\")\n Report Err.Number", "52"},
    {"QuoteInAName", "Open \"a\" & Chr(34) & \"b\" For Output As 1\n Report Err.Number", "52"},
    {"StarInAnOpen", "Open \"a*.txt\" For Output As 1\n Report Err.Number", "52"},
    {"QuestionMarkInACopy", "FileCopy \"a.txt\", \"b?.txt\"\n Report Err.Number", "52"},
    {"QuestionMarkInAFolderOfAPattern", "Kill \"s?b\\*.txt\"\n Report Err.Number", "52"},
};

INSTANTIATE_TEST_SUITE_P(Rows, MacroDrives, ::testing::ValuesIn(kDriveRows), RowName<DriveRow>);

// ---- What a run adds to the disk, and what its reads build ------------------------------

struct DiskRow {
  const char* name;
  uint64_t budget;
  const char* source;
  const char* reported;
};

class DiskCharges : public ::testing::TestWithParam<DiskRow> {};

TEST_P(DiskCharges, CountWhatAStatementAddsBeforeItWrites) {
  FileHome h;
  h.run.host.fileBudget = GetParam().budget;
  RunFailure failure;
  ASSERT_EQ(h.Run(GetParam().source, &failure), RunEnd::Completed) << failure.description;
  EXPECT_EQ(h.run.Log(), GetParam().reported);
}

constexpr uint64_t kBlock = torva_fs::kNewEntryBytes;

const DiskRow kDiskRows[] = {
    // A Put a gigabyte past the end charges the gap: nothing is written.
    {"PutFarPastTheEnd", uint64_t{1} << 20,
     "Sub Main()\n" TRAP " Open \"b.bin\" For Binary As 1\n Put #1, 1000000001, \"E\"\n" ERR " Report LOF(1)\nEnd Sub\n",
     "E61|0"},
    // Overwriting what is there adds nothing.
    {"OverwriteAddsNothing", kBlock + 10,
     "Sub Main()\n" TRAP " Open \"b.bin\" For Binary As 1\n Put #1, , \"0123456789\"\n Put #1, 1, \"abcdefghij\"\n"
     " Put #1, 11, \"k\"\n" ERR " Report LOF(1)\nEnd Sub\n",
     "E61|10"},
    // Each folder and each new empty file is a block.
    {"FoldersAndEmptyFiles", 10 * 2 * kBlock,
     "Sub Main()\n Dim n As Long\n On Error GoTo Full\n Do\n  n = n + 1\n  MkDir \"d\" & n\n"
     "  Open \"f\" & n & \".txt\" For Output As 1\n  Close 1\n Loop\nFull:\n Report Err.Number & \" \" & n\nEnd Sub\n",
     "61 11"},
    // A copy charges its size, a block at the least.
    {"CopyChargesItsSize", 2 * kBlock + 20000,
     "Sub Main()\n" TRAP " Open \"a.txt\" For Output As 1\n Print #1, String(9998, \"x\")\n Close 1\n"
     " FileCopy \"a.txt\", \"b.txt\"\n" ERR " FileCopy \"a.txt\", \"c.txt\"\n" ERR " Report Dir(\"c.txt\") = \"\"\nEnd Sub\n",
     "E0|E61|True"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DiskCharges, ::testing::ValuesIn(kDiskRows), RowName<DiskRow>);

// A reserve the file system cannot keep refuses every write of every run,
// before anything is written; reading goes on.
TEST(DiskCharges, AReserveTheDiskCannotKeepRefusesEveryWrite) {
  FileHome h;
  { std::ofstream(h.home / "F" / "old.txt") << "old\r\n"; }
  h.run.host.fileReserve = uint64_t{1} << 62;
  ASSERT_EQ(h.Run("Sub Main()\n Dim s As String\n" TRAP " Open \"new.txt\" For Output As 1\n" ERR
                  " MkDir \"d\"\n" ERR " Open \"old.txt\" For Append As 1\n Print #1, \"more\"\n" ERR
                  " FileCopy \"old.txt\", \"copy.txt\"\n" ERR " Close\n Open \"old.txt\" For Input As 1\n Line Input #1, s\n"
                  " Report s\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(h.run.Log(), "E61|E61|E61|E61|old");
  EXPECT_EQ(Contents(h.home / "F" / "old.txt"), "old\r\n");
  EXPECT_FALSE(fsys::exists(h.home / "F" / "new.txt"));
  EXPECT_FALSE(fsys::exists(h.home / "F" / "d"));
}

// The thread's value budget for the length of a test.
class ValueBudget {
 public:
  explicit ValueBudget(size_t bytes) : saved_(compat_vba::ThreadValueMemory().Budget()) {
    compat_vba::ThreadValueMemory().SetBudget(bytes);
  }
  ~ValueBudget() { compat_vba::ThreadValueMemory().SetBudget(saved_); }

 private:
  size_t saved_;
};

// A file of 64 MiB without a line end (sparse: it takes no room).
void MakeHugeLine(const fsys::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, off_t{64} << 20), 0);
  ::close(fd);
}

struct ReadRow {
  const char* name;
  const char* read;  // the statement, with the file open as #1
};

class BoundedReads : public ::testing::TestWithParam<ReadRow> {};

// What a read builds is the run's memory: past the budget Out of memory,
// and the run goes on whole.
TEST_P(BoundedReads, ChargeWhatTheyBuildToTheMemoryBudget) {
  FileHome h;
  MakeHugeLine(h.home / "F" / "huge.bin");
  const ValueBudget budget(size_t{8} << 20);
  RunFailure failure;
  ASSERT_EQ(h.Run(std::string("Sub Main()\n Dim s As String\n") + TRAP " Open \"huge.bin\" For Input As 1\n " +
                      GetParam().read + "\n" ERR " Close 1\n Report Len(s)\nEnd Sub\n",
                  &failure),
            RunEnd::Completed)
      << failure.description;
  EXPECT_EQ(h.run.Log(), "E7|0");
}

// A stop reaches the read inside the statement: the run ends there.
TEST_P(BoundedReads, EndAtAStopInsideTheStatement) {
  FileHome h;
  MakeHugeLine(h.home / "F" / "huge.bin");
  long seen = 0;
  h.run.host.breakIf = [&] { return h.run.probe.reports >= 1 && ++seen == 3; };
  RunFailure failure;
  EXPECT_EQ(h.Run(std::string("Sub Main()\n Dim s As String\n Open \"huge.bin\" For Input As 1\n Report \"ready\"\n ") +
                      GetParam().read + "\n Report \"read\"\nEnd Sub\n",
                  &failure),
            RunEnd::Ended)
      << failure.description;
  EXPECT_EQ(h.run.Log(), "ready");
}

const ReadRow kReadRows[] = {
    {"LineInput", "Line Input #1, s"},
    {"Input", "Input #1, s"},
    {"InputFunction", "s = Input(60000000, #1)"},
};

INSTANTIATE_TEST_SUITE_P(Rows, BoundedReads, ::testing::ValuesIn(kReadRows), RowName<ReadRow>);

TEST(BoundedReads, ADirListingIsTheRunsMemory) {
  FileHome h;
  fsys::create_directories(h.home / "F" / "many");
  for (int k = 0; k < 3000; ++k)
    std::ofstream(h.home / "F" / "many" / (std::string(100, 'n') + std::to_string(k)));
  const ValueBudget budget(size_t{256} << 10);
  RunFailure failure;
  ASSERT_EQ(h.Run("Sub Main()\n Dim s\n" TRAP " s = Dir(\"many\\*\")\n" ERR " Report Dir(\"a*\") = \"\"\nEnd Sub\n",
                  &failure),
            RunEnd::Completed)
      << failure.description;
  EXPECT_EQ(h.run.Log(), "E7|True");
}

// Get reads what its value needs, however large the file.
TEST(BoundedReads, GetTakesOnlyWhatItsValueNeeds) {
  FileHome h;
  MakeHugeLine(h.home / "F" / "huge.bin");
  const ValueBudget budget(size_t{1} << 20);
  ASSERT_EQ(h.Run("Sub Main()\n Dim i As Integer, s As String, n As Long\n Open \"huge.bin\" For Binary As 1\n"
                  " For n = 1 To 1000: Get #1, , i: Next\n s = Space(3): Get #1, , s\n"
                  " Report Seek(1) & \" \" & Len(s) & \" \" & EOF(1)\n Close\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(h.run.Log(), "2004 3 False");
}

}  // namespace

// Two numbers open on one file: what one writes, the other reads next,
// whatever it read of the file before.
TEST(SharedFiles, AReadAfterAnotherNumbersWriteSeesTheWrite) {
  FileHome h;
  ASSERT_EQ(h.Run("Sub Main()\n Dim s As String * 3, t As String\n Open \"t.bin\" For Binary As 1\n"
                  " Put #1, 1, \"abcdef\"\n Open \"t.bin\" For Binary As 2\n Get #2, 1, s\n Report s\n"
                  " Put #1, 4, \"XYZ\"\n Get #2, 4, s\n Report s\n Close\n"
                  " Open \"l.txt\" For Output As 1: Print #1, \"one\": Print #1, \"two\": Close 1\n"
                  " Open \"l.txt\" For Input As 2\n Open \"l.txt\" For Binary As 3\n Line Input #2, t\n"
                  " Put #3, 7, \"W\"\n Line Input #2, t\n Report t\n Close\nEnd Sub\n"),
            RunEnd::Completed);
  EXPECT_EQ(h.run.Log(), "abc|XYZ|tWo");
}
