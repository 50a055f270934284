// Statements whose work grows with their texts, in the real program under
// a value budget of 16 MiB (macro_memory_mib): Format of a two-million-zero
// format, InStr of 100,000 "a" and a "b" in three million "a", Like of two
// million "a" against "*", 20,000 "a" and "b", Format of a ten-million-comma
// format (which passes the budget), Like against 300,000 "?", which is
// seconds of work however it is done, and Like of 20,000 different
// characters against a list of a million. Each macro repeats its statement
// without yielding; STOP from the session ends it, and another session's
// ordinary command (which waits for the program's loop) is answered long
// before the work could have ended had the stop not reached it inside the
// statement. SIGTERM ends the program while such a statement runs.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/program_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
using torva::test::ScpiClient;
using torva::test::SimulatedInstrument;

// How long a wait for the program may take; a passing test never waits
// that long.
constexpr std::chrono::seconds kPatience{30};
// From STOP (or SIGTERM) to the end: what the instrument promises (it
// takes tens of milliseconds), far below what the work takes when nothing
// reaches it inside a statement (the first four rows' statements took 26
// to 97 s each with quadratic searches and formats; the Like of marks
// takes several seconds, the Like over a long list took 46 s when each
// character scanned the list).
constexpr std::chrono::milliseconds kEndedLong{500};

const std::vector<std::string> kSettings = {"socket_stat=1", "macro_memory_mib=16"};

// A definite-length block: "#<digits><length><bytes>".
std::string Block(const std::string& bytes) {
  const std::string length = std::to_string(bytes.size());
  return "#" + std::to_string(length.size()) + length + bytes;
}

struct LongRow {
  const char* name;       // also the module's
  const char* text;       // the length of t, "a" throughout
  const char* statement;  // repeated
  const char* setup = nullptr;  // makes t and p instead
};
void PrintTo(const LongRow& row, std::ostream* out) { *out << row.name; }

// Go makes t, saves a state file F:\<name>.sta to say that it runs, and
// then repeats the statement (an error, such as Out of memory, and all).
std::string ModuleOf(const LongRow& row) {
  const std::string setup = row.setup ? row.setup : std::string(" t = String$(") + row.text + ", \"a\")";
  return "Sub Go()\n Dim t As String, s As String, n As Long, b As Boolean, p As String, parts\n"
         " On Error Resume Next\n" +
         setup + "\n SCPI.MMEMory.STORe.STATe = \"F:\\" + row.name + ".sta\"\n Do\n  " + row.statement +
         "\n Loop\nEnd Sub\n";
}

// Puts the row's module into the program, runs Go and waits until it runs.
bool StartLongWork(ScpiClient& c, const std::filesystem::path& home, const LongRow& row) {
  const std::string name = row.name;
  if (c.ErrorOf(":MMEM:DATA \"F:\\" + name + ".bas\"," + Block(ModuleOf(row))) != "+0" ||
      c.ErrorOf(":MMEM:LOAD:PROG \"F:\\" + name + ".bas\"") != "+0" ||
      !c.Send(":PROG:SEL:NAME \"Torva." + name + ".Go\";:PROG:SEL:STAT RUN\n"))
    return false;
  const auto end = Clock::now() + kPatience;
  const std::filesystem::path marker = home / "F" / (name + ".sta");
  while (!std::filesystem::exists(marker) && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!std::filesystem::exists(marker)) return false;
  // Well inside the statements' work, as a user stops what takes too long.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return true;
}

class LongWork : public torva::test::ProgramSuite, public ::testing::WithParamInterface<LongRow> {
 protected:
  static void SetUpTestSuite() { StartProgram(kSettings); }
};

TEST_P(LongWork, EndsAtStopLongBeforeTheWorkWould) {
  ScpiClient other = Session();
  ASSERT_TRUE(StartLongWork(c_, Home(), GetParam()));
  const Clock::time_point stopped = Clock::now();
  Expect({{":PROG:SEL:STAT STOP"}, {":PROG:SEL:STAT?", "STOP"}});
  EXPECT_EQ(other.Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
  EXPECT_LT(Clock::now() - stopped, kEndedLong);
  EXPECT_EQ(other.Ask("SYST:ERR?"), "+0,\"No error\"");
}

const LongRow kLongRows[] = {
    {"FormatOfZeros", "1", "s = Format(1, String$(2000000, \"0\"))"},
    {"InStrOfARun", "3000000", "n = InStr(t, String$(100000, \"a\") & \"b\")"},
    {"LikeOfARun", "2000000", "b = t Like \"*\" & String$(20000, \"a\") & \"b\""},
    {"FormatOfCommas", "1", "s = Format(1, String$(10000000, \",\"))"},
    {"LikeOfMarks", "2000000", "b = t Like \"*\" & String$(300000, \"?\") & \"b*\""},
    // 20,000 different characters against a list of a million.
    {"LikeOfALongList", "0", "b = t Like p",
     " ReDim parts(19999)\n For n = 0 To 19999: parts(n) = ChrW(256 + n): Next\n t = Join(parts, \"\")\n"
     " p = \"*[\" & String$(1000000, \"b\") & \"]*\""},
};

INSTANTIATE_TEST_SUITE_P(Macros, LongWork, ::testing::ValuesIn(kLongRows),
                         [](const ::testing::TestParamInfo<LongRow>& row) { return std::string(row.param.name); });

// The end of the program (SIGTERM) reaches a statement at work: the
// program ends, in order, at once.
TEST(LongWorkAtTheEnd, SigtermEndsTheProgramWhileAStatementWorks) {
  SimulatedInstrument program(kSettings);
  ASSERT_GT(program.Port(), 0) << program.Problem();
  ScpiClient c(program.Port());
  ASSERT_TRUE(StartLongWork(c, program.Home(), kLongRows[4]));
  const Clock::time_point signalled = Clock::now();
  program.Process().Signal(SIGTERM);
  EXPECT_EQ(program.Process().WaitExit(kPatience), 0) << program.Process().Errors().substr(0, 2000);
  EXPECT_LT(Clock::now() - signalled, kEndedLong);
}

}  // namespace
