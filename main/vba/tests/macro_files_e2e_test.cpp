// A macro's files in the real program: a measured trace written with
// Print # and read back equal, the same file the file commands then read;
// a file a macro writes held from the file commands until it closes; and
// names that leave the home refused with the language's error on the
// program's error stream.
#include <gtest/gtest.h>

#include <chrono>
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
  EXPECT_FALSE(AskBlock(":MMEM:DATA? \"F:\\held.txt\"").has_value());
  EXPECT_NE(c_.NextError(), "+0,\"No error\"");
  ASSERT_EQ(ErrorOf(":PROG:VAR:INT4 1"), "+0");
  EXPECT_EQ(c_.AskUntil(":PROG:SEL:STAT?", "STOP", kPollLimit), "STOP");
  EXPECT_EQ(AskBlock(":MMEM:DATA? \"F:\\held.txt\""), "mine\r\n");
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
  // Whole lines of 101 bytes up to 1 MiB.
  EXPECT_EQ(Number(":PROG:VAR:DOUB1?"), (1 << 20) / 101 * 101);
  EXPECT_EQ(ErrorOf(":MMEM:STOR:STAT \"F:\\after.sta\""), "+0");
  EXPECT_TRUE(std::filesystem::exists(Data("after.sta")));
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedFiles, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<RefusedRow>& row) { return std::string(row.param.name); });

}  // namespace
