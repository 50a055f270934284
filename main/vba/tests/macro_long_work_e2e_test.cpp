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
//
// Statements that build records, under the default budget (256 MiB): each
// knows the size of what it builds before it builds it, so what would
// pass the budget ends with Out of memory and what fits is built; STOP
// ends the run that repeats it, and the program's resident memory never
// passes the budget by more than the heap's own keeping.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/program_fixtures.h"
#include "testing/record_macros.h"
#include "testing/scpi_client.h"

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

using torva::test::Block;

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

// ---- statements that build records ------------------------------------------------

struct RecordRow {
  const char* name;       // the Sub's
  const char* setup;      // once, before the statement is repeated
  const char* statement;  // repeated
  int error;              // what the statement ends with: 0, or 7 (Out of memory)
};
void PrintTo(const RecordRow& row, std::ostream* out) { *out << row.name; }

const RecordRow kRecordRows[] = {
    {"DeclaredDoubling", "", "DeclareT40", 7},
    {"DeclaredFiveLevels", "", "DeclareP5", 7},
    {"ArrayOfDoubling", "", "ReDim big(1 To 2)", 7},
    {"MillionsOfPairs", "", "ReDim ra(1 To 16000000)", 7},
    {"PairsThatFit", "", "ReDim ra(1 To 20000)", 0},
    {"CopiedPairs", "ReDim ra(1 To 10000)", "rb = ra", 0},
    // Two texts of 70 MB fit the budget once, not twice.
    {"CopiedPastTheBudget",
     "ReDim na(1 To 2): na(1).Text = String$(70000000, \"a\"): na(2).Text = String$(70000000, \"b\")", "nb = na",
     7},
};

// Each row's Sub saves a state file F:\<name>-<setup's error>-<error>.sta
// after the statement's first pass (the program's loop answers no query while the
// macro runs), then repeats the statement.
std::string RecordModule() {
  std::string out = torva::test::RecordTypes() +
                    "Sub DeclareT40()\n Dim z As T40\nEnd Sub\n"
                    "Sub DeclareP5()\n Dim z As P5\nEnd Sub\n";
  for (const RecordRow& row : kRecordRows)
    out += std::string("Sub ") + row.name +
           "()\n Dim ra() As Pair, rb() As Pair, na() As Named, nb() As Named, big() As T40, e As Long, first As Long\n"
           " On Error Resume Next\n " +
           row.setup + "\n first = Err.Number\n Err.Clear\n " + row.statement +
           "\n e = Err.Number\n SCPI.MMEMory.STORe.STATe = \"F:\\" + row.name +
           "-\" & first & \"-\" & e & \".sta\"\n Do\n  " + row.statement + "\n Loop\nEnd Sub\n";
  return out;
}

// The name of the state file the row's Sub saved ("" when none came
// within kPatience).
std::string SavedState(const std::filesystem::path& drive, const std::string& name) {
  const auto end = Clock::now() + kPatience;
  do {
    for (const auto& entry : std::filesystem::directory_iterator(drive)) {
      const std::string file = entry.path().filename().string();
      if (file.starts_with(name + "-")) return file;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (Clock::now() < end);
  return "";
}

// The peak of the program's resident memory ("VmHWM:") or its resident
// memory now ("VmRSS:"), in bytes.
size_t Resident(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::stoul(line.substr(field.size())) * 1024;
  return 0;
}

// Under the default budget, where a record past it once made the
// program's resident memory pass it.
constexpr size_t kDefaultBudget = size_t{256} << 20;

class RecordBuilding : public torva::test::ProgramSuite, public ::testing::WithParamInterface<RecordRow> {
 protected:
  static void SetUpTestSuite() {
    StartProgram(torva::test::kSocketOn);
    ScpiClient c = Session();
    loaded_ = c.ErrorOf(":MMEM:DATA \"F:\\Records.bas\"," + Block(RecordModule())) == "+0" &&
              c.ErrorOf(":MMEM:LOAD:PROG \"F:\\Records.bas\"") == "+0";
  }
  static inline bool loaded_ = false;
};

TEST_P(RecordBuilding, EndsWithItsErrorWithinTheBudgetAndAtStop) {
  ASSERT_TRUE(loaded_);
  const RecordRow& row = GetParam();
  const pid_t pid = Process().Pid();
  // The peak is measured from here.
  ASSERT_TRUE(static_cast<bool>(std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"));
  const size_t before = Resident(pid, "VmRSS:");
  // The run starts once the command is done; no query is answered while it runs.
  ASSERT_TRUE(c_.Send(":PROG:SEL:NAME \"Torva.Records." + std::string(row.name) + "\";:PROG:SEL:STAT RUN\n"));
  EXPECT_EQ(SavedState(Home() / "F", row.name), row.name + std::string("-0-") + std::to_string(row.error) + ".sta");
  Expect({{":PROG:SEL:STAT STOP"}, {":PROG:SEL:STAT?", "STOP"}});
  EXPECT_EQ(Session().Ask("*IDN?").substr(0, 20), "Maxtrel Technologies");
  EXPECT_EQ(Ask("SYST:ERR?"), "+0,\"No error\"");
  EXPECT_LE(Resident(pid, "VmHWM:"), before + kDefaultBudget + (size_t{16} << 20));
}

INSTANTIATE_TEST_SUITE_P(Macros, RecordBuilding, ::testing::ValuesIn(kRecordRows),
                         [](const ::testing::TestParamInfo<RecordRow>& row) { return std::string(row.param.name); });

}  // namespace
