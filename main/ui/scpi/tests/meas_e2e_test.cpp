// The measurement roots of the real program ("torva -s", raw socket port
// enabled in a fresh home), over its raw socket and through pyvisa: running
// and triggering sweeps, the phase-noise set-up, the choice of the active
// measurement, the DC source outputs and the receiver settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "testing/client_programs.h"
#include "testing/program_fixtures.h"

namespace {

using torva::test::Exchange;

// The suite's cases talk to one running program through the inherited client c_, so whatever a
// case sets in the instrument stays set until the next SetUp. A new case may rely on the preset
// state below but not on what another case left behind, and it need not undo its own settings. The
// row fixtures further down derive from this class and get the same start.
class TorvaMeasTest : public torva::test::ProgramSuite {
 protected:
  // GoogleTest calls this once per test suite, not per test. Each INSTANTIATE_TEST_SUITE_P prefix
  // forms a suite of its own, so PhaseNoise, Trigger and the others each call StartProgram again,
  // while the tests within one prefix share a program.
  static void SetUpTestSuite() { StartProgram(); }

  // Each test starts from a preset instrument measuring PN continuously,
  // with an empty error queue.
  void SetUp() override {
    ProgramSuite::SetUp();
    // Reading the standard event status register also clears it, so bits left by start-up or an
    // earlier test are gone. The value itself does not matter here; the check only demands that
    // the program answers, and stops the test if it does not.
    ASSERT_EQ(c_.Query("*ESR?\n").empty(), false);
    // The order counts: *CLS follows the preset so that it also drops anything the preset queued,
    // and SOPC goes off before *OPC? so that a setting left on by an earlier test cannot make the
    // query wait for a sweep. The "+1" shows that the whole message was worked through before the
    // test body begins.
    ASSERT_EQ(c_.Query(":SYST:PRES;*CLS;:TRIG:SOPC OFF;*OPC?\n"), "+1\n");
  }

  // Adds the newline that ends a message on the raw socket. The answer keeps its own newline,
  // which is why the expected strings in the tests end in \n. A message that asks nothing has no
  // answer to read and goes through c_.Send instead.
  std::string Query(const std::string& message) { return c_.Query(message + "\n"); }
  // Reading takes the oldest entry out of the queue, so a second call sees the next error or "No
  // error". Call it once for each error expected.
  std::string NextError() { return Query("SYST:ERR?"); }
};

// *OPC? under SOPC waits for the single sweep to end.
TEST_F(TorvaMeasTest, OneSingleSweepCompletesTheOperation) {
  // The preset leaves PN sweeping continuously, so CONT OFF has to come before IMM for the
  // initiate to start a single sweep. SOPC must be on before *OPC? is reached, or the answer would
  // not depend on the sweep.
  EXPECT_EQ(Query(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1\n");
  // Queries sent in one message are answered on one line, joined by semicolons: SOPC is still on,
  // and the finished single sweep has not turned continuous sweeping back on.
  EXPECT_EQ(Query(":TRIG:SOPC?;:INIT:PN:CONT?"), "1;0\n");
  EXPECT_EQ(NextError(), "+0,\"No error\"\n");
}

// A sweep waiting for its bus trigger is pending: a second initiate is
// refused and changes nothing; the trigger then runs the one sweep.
TEST_F(TorvaMeasTest, ASecondInitiateOfAPendingSweepIsIgnored) {
  // SOPC is still off from SetUp, so *OPC? answers although the sweep is waiting for its trigger.
  // With SOPC on, this line would wait for a sweep that nothing has triggered yet.
  ASSERT_EQ(Query(":INIT:PN:CONT OFF;:TRIG:PN:SOUR BUS;:INIT:PN:IMM;*OPC?"), "+1\n");
  // An initiate has no answer, refused or not; the refusal shows only in the error queue read
  // next.
  c_.Send(":INIT:PN:IMM\n");
  EXPECT_EQ(NextError(), "-213,\"Init ignored\"\n");
  EXPECT_EQ(Query(":TRIG:PN:SOUR?;:INIT:PN:CONT?"), "BUS;0\n");
  // Under SOPC the operation completes when the triggered sweep has ended.
  EXPECT_EQ(Query(":TRIG:SOPC ON;*TRG;*OPC?"), "+1\n");
  // The trigger source is still BUS, so this initiate leaves a new sweep waiting. That it is
  // accepted shows that *TRG used up the earlier one.
  c_.Send(":INIT:PN:IMM\n");
  EXPECT_EQ(NextError(), "+0,\"No error\"\n") << "taken again after its sweep";
  // SOPC is on by now and no trigger will come for the sweep just initiated. ABOR has to end it
  // first, or *OPC? would keep waiting.
  EXPECT_EQ(Query(":ABOR;*OPC?"), "+1\n");
}

// A named table of messages that runs as one test. The rows go to the same instrument in order
// with no preset between them, so a row can build on the settings of the rows above it; moving or
// removing one can change what later rows answer.
struct Exchanges {
  // Becomes the last part of the test name, so it must be unique within its instantiation and hold
  // only characters GoogleTest accepts there.
  const char* name;
  std::vector<Exchange> rows;
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of Exchanges. Failure
// messages then show the table's name instead of a dump of its contents.
void PrintTo(const Exchanges& e, std::ostream* out) { *out << e.name; }

// One table is one parameter and therefore one test: SetUp presets the instrument once before the
// whole table, not before each row.
class TorvaMeasRows : public TorvaMeasTest, public ::testing::WithParamInterface<Exchanges> {};

// A row holds the message, the answer and the entry then expected from the error queue. A null
// answer marks a message that returns nothing, either because it only sets something or because it
// is refused.
TEST_P(TorvaMeasRows, AnswerAndError) { c_.Expect(GetParam().rows); }

// Written without the newline, as the table rows need it; tests that compare it with NextError add
// "\n" themselves.
constexpr const char* kNoError = "+0,\"No error\"";

// Most rows set a value and read it back in one message. By the SCPI path rule, STAR? after the
// semicolon continues at :SENS:PN:FREQ, while a header with a leading colon starts again at the
// root. Numbers outside the range are clipped without an error: a start of 5 reads back as 10 and
// 5000 as 1000. Others move to a permitted step: IFG 24 becomes 20, 26 becomes 30, and DIV 3
// becomes 4. The point count can be read but not set, so setting it is an undefined header.
INSTANTIATE_TEST_SUITE_P(
    PhaseNoise, TorvaMeasRows,
    ::testing::Values(Exchanges{"Setup", {
        {":SENS:PN:FREQ:STAR 5;STAR?", "+1.00000000000E+001", kNoError},
        {":SENS:PN:FREQ:STAR 5000;STAR?", "+1.00000000000E+003", kNoError},
        {":SENS:PN:FREQ:STOP 3e6;STOP?", "+5.00000000000E+006", kNoError},
        {":SENS:PN:FREQ:STOP 2e8;STOP?", "+1.00000000000E+008", kNoError},
        {":SENS:PN:FBAN BAND6;FBAN?", "BAND4", kNoError},
        {":SENS:PN:FBAN BAND2;FBAN?", "BAND2", kNoError},
        {":SENS:PN:IFG 24;IFG?", "+2.00000000000E+001", kNoError},
        {":SENS:PN:IFG 26;IFG?", "+3.00000000000E+001", kNoError},
        {":SENS:PN:IFG 60;IFG?", "+5.00000000000E+001", kNoError},
        {":SENS:PN:CORR:COUN 0;COUN?", "+1", kNoError},
        {":SENS:PN:CORR:COUN 20000;COUN?", "+10000", kNoError},
        {":SENS:PN:CRAN WIDE;CRAN?", "WIDE", kNoError},
        {":SENS:PN:SEGT FAST;:SENS:PN:SEGT:MEAS:QUAL?", "FAST", kNoError},
        {":SENS:PN:LOB NARR;LOB?", "NARR", kNoError},
        {":SENS:PN:DCON:FREQ 1e9;FREQ?", "+3.00000000000E+009", kNoError},
        {":SENS:PN:DCON:SSE:EXEC", nullptr, kNoError},  // the simulation finds its carrier
        {":SENS:PN:EPR:DIV 3;DIV?", "+4", kNoError},
        {":SENS:PN:EPR:DIV 300;DIV?", "+256", kNoError},
        {":SENS:PN:ROSC:REF2:SOUR EXT;:SENS:PN:ROSC:REF2:SOUR?;:SENS:PN:ROSC:REF1:SOUR?", "EXT;INT", kNoError},
        {"*RST;:SENS:PN:SWE:POIN?", "+517", kNoError},
        {":SENS:PN:SWE:POIN 11", nullptr, "-113,\"Undefined header\""},
        {":SENS:PN2:FREQ:STAR?", nullptr, "-113,\"Undefined header\""},
        {":SENS:USER1:FREQ:STAR?", nullptr, "-113,\"Undefined header\""},
    }}),
    [](const auto& row) { return std::string(row.param.name); });

// Unlike a number out of range, an unknown choice such as USER1 is refused with -224. The row
// after the failing POL NEG depends on it: POL? still answers POS, so a set that ends in an
// execution error leaves the old value. The INIT row shows that AM and PN keep separate continuous
// settings.
INSTANTIATE_TEST_SUITE_P(
    Trigger, TorvaMeasRows,
    ::testing::Values(Exchanges{"Modes", {
        {":TRIG:MODE AM1;MODE?", "AM1", kNoError},
        {":TRIG:SP:SOUR MAN;SOUR?", "MAN", kNoError},
        {":TRIG:MODE USER1", nullptr, "-224,\"Illegal parameter value\""},
        {":INIT:AM:CONT ON;:INIT:AM:CONT?;:INIT:PN:CONT OFF;:INIT:PN:CONT?", "1;0", kNoError},
        // The simulation has no hardware behind the trigger output line.
        {":TRIG:OUTP:POL NEG", nullptr, "-200,\"Execution error\""},
        {":TRIG:OUTP:POL?;SEL?;STAT?", "POS;EOM;0", kNoError},
        {":TRIG:OUTP:SEL IND;SEL?", "IND", kNoError},
        {":TRIG:EXT:SLOP POS;SLOP?", "POS", kNoError},
        {":TRIG:AVER ON;AVER?", "1", kNoError},
    }}),
    [](const auto& row) { return std::string(row.param.name); });

// The correction data are pairs of frequency and coefficient, and the rows build on each other.
// The first set stores two pairs. The following three are refused, one for giving 1e9 twice and
// two for a frequency without its coefficient, and the plain query then finds the first table
// whole, so a refused list replaces nothing. *RST leaves a single pair of zeros. Elsewhere values
// are adjusted silently: attenuation 12 reads back as 10 and 40 as 35.
INSTANTIATE_TEST_SUITE_P(
    Receiver, TorvaMeasRows,
    ::testing::Values(Exchanges{"Settings", {
        {":SENS:ATT:LEV 12;LEV?", "+1.00000000000E+001", kNoError},
        {":SENS:ATT:LEV 40;LEV?", "+3.50000000000E+001", kNoError},
        {":SENS:ROSC:SOUR?", "INT", kNoError},
        {":SENS:ROSC:REF1:SOUR EXT;SOUR?", "EXT", kNoError},
        {":SENS:UDC:HARM 40;HARM?", "+34", kNoError},
        {":SENS:CORR:POW:DATA 1e9,0.5,2e9,0.7;DATA?",
         "+1.00000000000E+009,+5.00000000000E-001,+2.00000000000E+009,+7.00000000000E-001", kNoError},
        {":SENS:CORR:POW:DATA 1e9,0.5,1e9,0.7", nullptr, "-224,\"Illegal parameter value\""},
        {":SENS:CORR:POW:DATA 1e9", nullptr, "-109,\"Missing parameter\""},
        // A frequency without its coefficient is refused, not dropped.
        {":SENS:CORR:POW:DATA 3e9,0.1,4e9", nullptr, "-109,\"Missing parameter\""},
        {":SENS:CORR:POW:DATA?",
         "+1.00000000000E+009,+5.00000000000E-001,+2.00000000000E+009,+7.00000000000E-001", kNoError},
        {"*RST;:SENS:CORR:POW:DATA?", "+0.00000000000E+000,+0.00000000000E+000", kNoError},
    }}),
    [](const auto& row) { return std::string(row.param.name); });

// The limits affect each other: with LOW at 5, setting HIGH to 2 pulls LOW down to 2, so the limit
// set last holds. The AFC sensitivity keeps its sign while its size is raised to the minimum: 50
// becomes 100 and -0.5 becomes -100. An amplitude of 3.0004 is stored as 3.
INSTANTIATE_TEST_SUITE_P(
    Source, TorvaMeasRows,
    ::testing::Values(Exchanges{"Outputs", {
        // Kept, driven at the limit, warned on the status line only.
        {":SOUR:VOLT:CONT:LIM:HIGH 5;:SOUR:VOLT:CONT:LEV:AMPL 10;AMPL?", "+1.00000000000E+001", kNoError},
        {":SOUR:VOLT:CONT:LIM:HIGH -20;HIGH?", "-1.50000000000E+001", kNoError},
        {":SOUR:VOLT:CONT:LIM:LOW 5;:SOUR:VOLT:CONT:LIM:HIGH 2;LOW?", "+2.00000000000E+000", kNoError},
        {":SOUR:VOLT:POW:DEL 2;DEL?", "+1.00000000000E+000", kNoError},
        {":SOUR:VOLT:POW:LEV:AMPL 3.0004;AMPL?", "+3.00000000000E+000", kNoError},
        {":SOUR:VOLT:CONT:CORR ON;:SOUR:VOLT:CONT:CORR?", "1", kNoError},
        {":SOUR:VOLT:CONT:AFC:TOL 10;TOL?", "+2.00000000000E+001", kNoError},
        {":SOUR:VOLT:CONT:AFC:SENS 50;SENS?", "+1.00000000000E+002", kNoError},
        {":SOUR:VOLT:CONT:AFC:SENS -0.5;SENS?", "-1.00000000000E+002", kNoError},
        {":SOUR:VOLT:CONT:AFC:ITER 0;ITER?", "+1", kNoError},
        {":SOUR:VOLT:CONT:AFC:FBAN BAND4;FBAN?", "HIGH", kNoError},
        {":SOUR:VOLT:CONT:AFC:TARG 2e9;TARG?", "+2.00000000000E+009", kNoError},
        {":SOUR:VOLT:CONT:AFC:STAT ON;STAT?", "1", kNoError},
        // The control output is off: the AFC cannot tune.
        {":SOUR:VOLT:CONT:LEV:STAT OFF;:SOUR:VOLT:CONT:AFC:IMM", nullptr, "+120,\"AFC failed\""},
    }}),
    [](const auto& row) { return std::string(row.param.name); });

// The model's frequency limits as the leaves and the instruments apply
// them: a value far outside is clipped to the limit of the input in use
// (the analyzer's own input to 7 GHz, the carrier up to 337 GHz, the
// converter LO up to 330 GHz; with the downconverter its band of 3 to
// 26.5 GHz, its direct input to 3 GHz, the external mixer to 7 GHz).
INSTANTIATE_TEST_SUITE_P(
    ModelLimits, TorvaMeasRows,
    ::testing::Values(
        Exchanges{"OwnInput", {
            {":SENS:SP:FREQ:CENT 1e15;CENT?", "+7.00000000000E+009", kNoError},
            {":SENS:SP:FREQ:CENT 0;CENT?", "+1.00000000000E+007", kNoError},
            {":SENS:SP:FREQ:STAR 0;STAR?", "+9.00000000000E+006", kNoError},
            {":SENS:SP:FREQ:STOP 1e15;STOP?", "+7.00750000000E+009", kNoError},
            {":SENS:SP:CARR:FREQ 1e15;FREQ?", "+3.37000000000E+011", kNoError},
            {":SENS:SP:CARR:FREQ 0;FREQ?", "+1.00000000000E+007", kNoError},
            {":SOUR:VOLT:CONT:AFC:TARG 1e15;TARG?", "+7.00000000000E+009", kNoError},
            {":SOUR:VOLT:CONT:AFC:TARG 0;TARG?", "+1.00000000000E+007", kNoError},
            {":SENS:TR:NARR:FREQ:TARG 1e15;TARG?", "+7.00000000000E+009", kNoError},
            {":SENS:TR:NARR:FREQ:TARG 0;TARG?", "+1.00000000000E+007", kNoError},
            {":SENS:TR:NARR:FREQ:PREF 0;PREF?", "+9.20000000000E+006", kNoError},
            {":SENS:TR:WIDE:FREQ:MAX 0;MAX?", "+1.50000000000E+008", kNoError},
            {":SENS:UDC:LO 1e15;LO?", "+3.30000000000E+011", kNoError},
            {":SENS:UDC:LO 0;LO?", "+1.00000000000E+007", kNoError},
        }},
        Exchanges{"UpDownConverter", {
            {":SENS:UDC:STAT ON;:SENS:UDC:LO 100e9;:SENS:SP:FREQ:CENT 1e15;CENT?", "+1.07000000000E+011", kNoError},
            {":SENS:UDC:LO 330e9;:SENS:SP:FREQ:CENT 1e15;CENT?", "+3.37000000000E+011", kNoError},
            {":SENS:SP:FREQ:STOP 1e15;STOP?", "+3.37007500000E+011", kNoError},
        }},
        Exchanges{"Downconverter", {
            {":SENS:DCON:STAT ON;:SENS:SP:FREQ:CENT 1e15;CENT?", "+2.65000000000E+010", kNoError},
            {":SENS:SP:FREQ:CENT 0;CENT?", "+3.00000000000E+009", kNoError},
            {":SENS:TR:NARR:FREQ:TARG 1e15;TARG?", "+2.65000000000E+010", kNoError},
            {":SOUR:VOLT:CONT:AFC:TARG 1e15;TARG?", "+2.65000000000E+010", kNoError},
            {":SENS:PN:DCON:FREQ 1e15;FREQ?", "+1.00000000000E+010", kNoError},
            {":SENS:PN:DCON:FREQ 0;FREQ?", "+3.00000000000E+009", kNoError},
            {":SENS:DCON:INP DIR;:SENS:SP:FREQ:CENT 1e15;CENT?", "+3.00000000000E+009", kNoError},
            {":SENS:TR:NARR:FREQ:TARG 1e15;TARG?", "+3.00000000000E+009", kNoError},
            {":SENS:DCON:INP DCON;:SENS:DCON:MEXT ON;:SENS:SP:FREQ:CENT 1e15;CENT?", "+7.00000000000E+009",
             kNoError},
        }}),
    [](const auto& row) { return std::string(row.param.name); });

// Every mode sweeps once and completes the operation under SOPC.
TEST_F(TorvaMeasTest, EveryModeSweepsOnceRemotely) {
  // The modes run one after another without a preset between them, so each starts with the earlier
  // modes' single-sweep settings still in place.
  for (const char* mode : {"PN", "SP", "AM", "BB", "FP", "TR"}) {
    const std::string m(mode);
    // For SP the message reads :TRIG:SOPC ON;:TRIG:MODE SP1;:INIT:SP:CONT OFF;:INIT:SP:IMM;*OPC?.
    // The mode must be made the measuring one before its initiate; otherwise the sweep would only
    // be held and *OPC? would answer without anything having run.
    EXPECT_EQ(Query(":TRIG:SOPC ON;:TRIG:MODE " + m + "1;:INIT:" + m + ":CONT OFF;:INIT:" + m + ":IMM;*OPC?"), "+1\n")
        << mode;
    // Read inside the loop so that an error is charged to the mode that raised it and does not
    // wait in the queue for the next one.
    EXPECT_EQ(NextError(), std::string(kNoError) + "\n") << mode;
  }
}

// A mode that TRIG:MODE does not make the measuring one is held: a single
// initiate only marks its sweep as pending (a second one is refused while
// it waits), nothing runs, and the operation is complete at once, also
// under SOPC. The pending sweep runs when the mode becomes the measuring
// one; *OPC? then waits for its end, after which the mode takes a new
// initiate and its trace holds the sweep's data.
TEST_F(TorvaMeasTest, ASingleInitiateOfAHeldModeRunsWhenTheModeMeasures) {
  // PN is left out because it is the measuring mode after *RST, so its initiate would not be held.
  for (const char* mode : {"SP", "FP", "TR", "AM", "BB"}) {
    SCOPED_TRACE(mode);
    const std::string m(mode);
    // The reset in each round makes PN the measuring mode again; without it the mode of the
    // previous round would still be measuring. SOPC is on, yet *OPC? answers, because a held sweep
    // does not count as a running operation.
    EXPECT_EQ(Query("*RST;:TRIG:SOPC ON;:INIT:" + m + ":IMM;*OPC?"), "+1\n");
    EXPECT_EQ(NextError(), std::string(kNoError) + "\n");
    // The refusal is the evidence that the first initiate was kept: the "+1" above would look the
    // same had it been lost.
    c_.Send(":INIT:" + m + ":IMM\n");
    EXPECT_EQ(NextError(), "-213,\"Init ignored\"\n") << "still pending";
    // Neither initiate may switch the measuring mode by itself.
    EXPECT_EQ(Query(":TRIG:MODE?"), "PN1\n");
    // Selecting the mode releases the held sweep, with no further initiate sent. *OPC? in the same
    // message then waits for it under SOPC.
    EXPECT_EQ(Query(":TRIG:MODE " + m + "1;*OPC?"), "+1\n");
    // The same command that was refused above is now accepted, so nothing is pending any more. It
    // also starts another sweep.
    c_.Send(":INIT:" + m + ":IMM\n");
    EXPECT_EQ(NextError(), std::string(kNoError) + "\n") << "the pending sweep has ended";
    // Waits for the sweep just started, so that the trace is read after it has ended.
    EXPECT_EQ(Query("*OPC?"), "+1\n");
    const std::vector<double> data = c_.Values(":CALC:" + m + ":TRAC1:DATA:FDAT?");
    // One value other than zero is enough. An empty answer fails as well, since any_of is false
    // for an empty range.
    EXPECT_TRUE(std::any_of(data.begin(), data.end(), [](double v) { return v != 0; }));
  }
}

// Four tables, each with its own preset. Reference levels go to the nearest 5, so 8 becomes 10 and
// 7 becomes 5. AM stops at 40 MHz where BB takes 100 MHz, and setting one leaves the other alone.
// A FP sweep from -15 to 35 limits a span of 60 to 50. The later FP rows are one sequence: three
// points are swept, so marker position 7 ends at 3. The transient range R80 gives R1_6 for a
// target of 1e8 but R25_6 for 3e8. The LO answers for 7 GHz and 7.01 GHz are the same two
// frequencies in opposite order.
INSTANTIATE_TEST_SUITE_P(
    ModeSetup, TorvaMeasRows,
    ::testing::Values(
        Exchanges{"Spectrum", {
            {":SENS:SP:POW:RLEV 8;RLEV?", "+1.00000000000E+001", kNoError},
            {":SENS:SP:POW:RLEV 7;RLEV?", "+5.00000000000E+000", kNoError},
            {":SENS:SP:POW:RLEV 40;RLEV?", "+3.00000000000E+001", kNoError},
            {":SENS:SP:BAND:RES 1;RES?", "+1.53000000000E+000", kNoError},
            {":SENS:SP:FREQ:SPAN 50;SPAN?", "+1.00000000000E+002", kNoError},
            {":SENS:SP:FREQ:SPAN 1e8;SPAN?", "+1.50000000000E+007", kNoError},
            {":SENS:SP:AVER:TYPE RMS;TYPE?", "RMS", kNoError},
            {":SENS:SP:DET:FUNC SAMP;FUNC?", "SAMP", kNoError},
            {":SENS:SP:CARR:FBAN BAND4;FBAN?", "HIGH", kNoError},
            {":SENS:SP:CARR:FBAN LOW;FBAN?", "LOW", kNoError},
            {":SENS:SP:CARR:SET:CENT?", nullptr, "-113,\"Undefined header\""},
        }},
        Exchanges{"OffsetModes", {
            {":SENS:AM:FREQ:STOP 100e6;STOP?", "+4.00000000000E+007", kNoError},
            {":SENS:BB:FREQ:STOP 100e6;STOP?", "+1.00000000000E+008", kNoError},
            {":SENS:AM:FREQ:STOP?", "+4.00000000000E+007", kNoError},
            {":SENS:AM:FAST ON;FAST?", "1", kNoError},
            {"*RST;:SENS:AM:FAST?", "0", kNoError},
            {":SENS:AM:FBAN BAND6;FBAN?", "BAND4", kNoError},
            {":SENS:AM:FBAN BAND2;FBAN?", "BAND2", kNoError},
            {":SENS:AM:FBAN BAND1", nullptr, "-224,\"Illegal parameter value\""},
            {":SENS:AM:CORR:COUN 5;COUN?", "+5", kNoError},
            {":SENS:BB:COFR HIGH;COFR?", "HIGH", kNoError},
            {":SENS:BB:IFG 26;IFG?", "+3.00000000000E+001", kNoError},
            {":SENS:BB:DISC", nullptr, kNoError},
            {"*RST;:SENS:AM:SWE:POIN?;:SENS:BB:SWE:POIN?", "+517;+517", kNoError},
        }},
        Exchanges{"FreqAndPower", {
            {":SENS:FP:POW:INP:LEV:MAX 31;MAX?", "+3.00000000000E+001", kNoError},
            {":SENS:FP:POW:INP:LEV:MAX -45.05;MAX?", "-4.50000000000E+001", kNoError},
            {":SENS:FP:SWE:DWEL 2;DWEL?", "+1.00000000000E+000", kNoError},
            {":SENS:FP:AVER:COUN 1000;COUN?", "+999", kNoError},
            {":SENS:FP:AVER:COUN 0;COUN?", "+1", kNoError},
            {":SENS:FP:FBAN BAND4;FBAN?", "HIGH", kNoError},
            {":SENS:FP:FREQ:RES NARR;RES?", "NARR", kNoError},
            {":SENS:FP:SWE:TIME:DATA 1", nullptr, "-113,\"Undefined header\""},
            {":SOUR:FP:VOLT:CONT:STAR -15;STOP 35;SPAN 60;SPAN?", "+5.00000000000E+001", kNoError},
            {":SOUR:FP:SWE:PAR POW;:SOUR:FP:VOLT:POW:STAR 5;STAR?", "+5.00000000000E+000", kNoError},
            {":SOUR:FP:SWE:PAR?", "POW", kNoError},
            {":SOUR:FP:SWE:POIN 5000;POIN?", "+1001", kNoError},
            {":SOUR:FP:SWE:POIN 1;POIN?", "+2", kNoError},
            // Start and stop at 5 V: a sweep at one voltage is drawn over
            // the point numbers, where its markers sit too.
            {":TRIG:SOPC ON;:TRIG:MODE FP1;:INIT:FP:CONT OFF;:SOUR:FP:VOLT:POW:STOP?", "+5.00000000000E+000",
             kNoError},
            {":SOUR:FP:SWE:POIN 3;:INIT:FP:IMM;*OPC?", "+1", kNoError},
            {":CALC:FP:TRAC1:MARK1:STAT ON;:CALC:FP:TRAC1:MARK1:X 2;X?", "+2.00000000000E+000", kNoError},
            {":CALC:FP:TRAC1:MARK1:X 7;X?", "+3.00000000000E+000", kNoError},
        }},
        Exchanges{"Transient", {
            {":SENS:TR:NARR:TIME:REF LEFT;OFFS 0.2;SPAN 1;SPAN?;OFFS?",
             "+1.00000000000E+000;+2.00000000000E-001", kNoError},
            {":SENS:TR:NARR:FREQ:TARG 1e8;:SENS:TR:NARR:FREQ:RANG R80;RANG?", "R1_6", kNoError},
            {":SENS:TR:NARR:FREQ:TARG 3e8;:SENS:TR:NARR:FREQ:RANG R80;RANG?", "R25_6", kNoError},
            {":SENS:TR:NARR:FREQ:RANG R3K;RANG?", "R3K", kNoError},
            {":SENS:TR:NARR:FREQ:RES R3;RES?", "R3", kNoError},
            {":SENS:TR:WIDE:TIME:SPAN 20;SPAN?", "+1.00000000000E+001", kNoError},
            {":SENS:TR:POW:INP:LEV:MAX 31;MAX?", "+3.00000000000E+001", kNoError},
            {":SENS:TR:NARR:AMOD ON;AMOD?", "1", kNoError},
            {":SENS:TR:NARR:TIME:ZOUT ON;ZOUT?", "1", kNoError},
            {"*RST;:SENS:TR:NARR:SWE:POIN?;:SENS:TR:WIDE:SWE:POIN?", "+801;+801", kNoError},
            {":SENS:TR:WIDE:FREQ:MAX?", "+1.20000000000E+009", kNoError},
            {":TRIG:TR:NARR:VID:THR -150;THR?", "-1.00000000000E+002", kNoError},
            {":TRIG:TR:NARR:VID:THR 5;THR?", "+0.00000000000E+000", kNoError},
            {":TRIG:TR:NARR:VID:THR -20.4;THR?", "-2.00000000000E+001", kNoError},
            {":TRIG:TR:ETTA 2e-6;ETTA?", "+1.00000000000E-006", kNoError},
            {":TRIG:TR:ETTA 1.234e-7;ETTA?", "+1.20000000000E-007", kNoError},
            {":TRIG:TR:SOUR NVID;SOUR?", "NVID", kNoError},
            {":TRIG:TR:WIDE:VID:MODE NEG;MODE?", "NEG", kNoError},
        }},
        Exchanges{"Downconverter", {
            {":SENS:DCON:MAN:CALC:LO? 1,10e9", "+8.87500000000E+009,+8.92500000000E+009", kNoError},
            {":SENS:DCON:MAN:CALC:LO? 1,3e9", "+4.12500000000E+009,+4.07500000000E+009", kNoError},
            {":SENS:DCON:MAN:CALC:LO? 1,7e9", "+8.12500000000E+009,+5.87500000000E+009", kNoError},
            {":SENS:DCON:MAN:CALC:LO? 1,7.01e9", "+5.87500000000E+009,+8.12500000000E+009", kNoError},
            {":SENS:DCON:MAN:CALC:LO? 1,11.25e9", "+1.00250000000E+010,+1.00250000000E+010", kNoError},
            {":SENS:DCON:MAN:CALC:LO? 34,3e9", "+0.00000000000E+000,+0.00000000000E+000", kNoError},
            {":SENS:DCON:IDN?", "\"0,0,0,0\"", kNoError},
            {":SENS:DCON:MAN:IFG1 35;IFG1?", "+3.50000000000E+001", kNoError},
            {":SENS:DCON:MAN:LO2:FREQ 1e9;FREQ?", "+2.97500000000E+009", kNoError},
            {":SENS:DCON:MAN:LO1:LEV 13.2;LEV?", "+1.30000000000E+001", kNoError},
            {":SENS:DCON:MAN:MEXT2:BIAS:CURR 0.5;CURR?", "+1.00000000000E-002", kNoError},
            {":SENS:DCON:MAN:IFD 12345.4;IFD?", "+1.23450000000E+004", kNoError},
            {":SENS:DCON:INP DIR;:SENS:DCON:STAT ON;STAT?;INP?;MEXT?", "1;DIR;OFF", kNoError},
            {"*RST;:SENS:DCON:STAT?", "0", kNoError},
        }}),
    [](const auto& row) { return std::string(row.param.name); });

// A reset reaches the instruments as a set does: whatever the
// downconverter's use, input and mixer were, afterwards the instruments
// measure on the analyzer's own input (TR's ranges as without the
// downconverter, the AFC's target and band there too, so that a failing
// AFC leaves the control voltage where its steps put it).
struct ResetCase {
  const char* name;
  // Sent as a single message ahead of the checks. It must end in a reset, because the rows that
  // follow expect reset values.
  const char* before;  // the settings, then the reset
};

class TorvaResetRows : public TorvaMeasTest, public ::testing::WithParamInterface<ResetCase> {};

// The same checks run after every kind of reset, so each case must end in the same state whatever
// path was in use before.
TEST_P(TorvaResetRows, AResetLeavesTheDownconverterPath) {
  // The first row gives only a message and leaves answer and error at their defaults. The R80 row
  // tells the inputs apart through the range chosen for 2e8. The AFC row needs the control output
  // on and fails on purpose, since the 35 V it leaves behind depends on the target and band it
  // worked with. The last reset then has a voltage and an output state to clear: 0 V and off.
  c_.Expect({
      {GetParam().before},
      {":SENS:DCON:STAT?;:SENS:DCON:INP?;:SENS:DCON:MEXT?", "0;DCON;OFF", kNoError},
      {":SENS:TR:NARR:FREQ:TARG 2e8;:SENS:TR:NARR:FREQ:RANG R80;RANG?", "R25_6", kNoError},
      {":SOUR:VOLT:CONT:AFC:TARG?;FBAN?", "+1.00000000000E+009;HIGH", kNoError},
      {":SOUR:VOLT:CONT:LEV:STAT ON;:SOUR:VOLT:CONT:AFC:IMM", nullptr, "+120,\"AFC failed\""},
      {":SOUR:VOLT:CONT:LEV:AMPL?", "+3.50000000000E+001", kNoError},
      {"*RST;:SOUR:VOLT:CONT:LEV:AMPL?;STAT?", "+0.00000000000E+000;0", kNoError},
  });
}

// ResetAlone touches no downconverter setting and so gives the reference the others must match.
// The next three leave through the external mixer, the downconverter input and the direct input,
// and the last repeats the mixer case with :SYST:PRES in place of *RST.
INSTANTIATE_TEST_SUITE_P(
    Downconverter, TorvaResetRows,
    ::testing::Values(ResetCase{"ResetAlone", "*RST"},
                      ResetCase{"ExternalMixer", ":SENS:DCON:STAT ON;:SENS:DCON:MEXT ON;*RST"},
                      ResetCase{"DownconverterInput", ":SENS:DCON:STAT ON;*RST"},
                      ResetCase{"DirectInput", ":SENS:DCON:INP DIR;:SENS:DCON:STAT ON;*RST"},
                      ResetCase{"SystemPreset", ":SENS:DCON:STAT ON;:SENS:DCON:MEXT ON;:SYST:PRES"}),
    [](const auto& row) { return std::string(row.param.name); });

// Python source in a raw string, so its line breaks and quotes reach the interpreter as written.
// It uses ask and inst without defining them, so RunPyvisa has to provide both. The query for PN2
// is written rather than asked because an undefined header brings no answer, and waiting for one
// would end in a timeout; the next ask collects its error.
constexpr const char* kVisaScript = R"(ask(':SYST:PRES;*CLS;:TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?',
    ':SENS:PN:FREQ:STAR 5;STAR?', ':SENS:PN:FREQ:STOP 2e8;STOP?', ':SENS:PN:FBAN BAND6;FBAN?',
    ':SENS:PN:IFG 24;IFG?', ':SENS:PN:IFG 26;IFG?', ':SOUR:VOLT:CONT:AFC:TOL 10;TOL?', ':TRIG:MODE AM1;MODE?',
    ':TRIG:SP:SOUR MAN;SOUR?', ':SOUR:VOLT:CONT:LIM:HIGH 5;:SOUR:VOLT:CONT:LEV:AMPL 10;AMPL?')
inst.write(':SENS:PN2:FREQ:STAR?')
ask('SYST:ERR?', '*RST;:SENS:PN:SWE:POIN?;:TRIG:SOPC OFF;*OPC?', 'SYST:ERR?')
)";

TEST_F(TorvaMeasTest, PyvisaRunsAndSetsUpTheMeasurement) {
  // A machine without pyvisa skips the test and reports the reason instead of failing.
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto [out, status] = torva::test::RunPyvisa(kVisaScript, torva::test::SocketResource(Port()));
  // Compared before the text and printed with the output, so a script that broke off shows how far
  // it got.
  EXPECT_EQ(status, 0) << out;
  // One line for each message asked, in the script's order: ten from the first ask and three from
  // the second. The written PN2 query adds no line of its own, only the -113 that follows. The
  // closing "No error" shows that nothing else was queued.
  EXPECT_EQ(out,
            "+1\n"
            "+1.00000000000E+001\n"
            "+1.00000000000E+008\n"
            "BAND4\n"
            "+2.00000000000E+001\n"
            "+3.00000000000E+001\n"
            "+2.00000000000E+001\n"
            "AM1\n"
            "MAN\n"
            "+1.00000000000E+001\n"
            "-113,\"Undefined header\"\n"
            "+517;+1\n"
            "+0,\"No error\"\n");
}

}  // namespace
