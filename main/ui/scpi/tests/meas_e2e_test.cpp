// The measurement roots of the real program ("torva -s", raw socket port
// enabled in a fresh home), over its raw socket and through pyvisa: running
// and triggering sweeps, the phase-noise set-up, the choice of the active
// measurement, the DC source outputs and the receiver settings.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "lan_client.h"
#include "support/torva_process.h"
#include "testing/client_programs.h"

namespace {

using lan_test::Client;

class TorvaMeasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    instrument_ = new torvatest::SimulatedInstrument({"socket_stat=1"});
    ASSERT_GT(instrument_->Port(), 0) << instrument_->Problem();
    port_ = instrument_->Port();
  }

  static void TearDownTestSuite() {
    if (instrument_ && instrument_->Port() > 0) {
      EXPECT_EQ(instrument_->Stop(), 0);
      const std::string errors = instrument_->Process().Errors();
      EXPECT_EQ(errors.find("Assertion failed"), std::string::npos) << errors;
    }
    delete instrument_;
    instrument_ = nullptr;
  }

  // Each test starts from a preset instrument measuring PN continuously,
  // with an empty error queue.
  void SetUp() override {
    ASSERT_GT(port_, 0) << "the program did not start";
    client_ = Client(port_);
    ASSERT_EQ(client_.Query("*ESR?\n").empty(), false);
    ASSERT_EQ(client_.Query(":SYST:PRES;*CLS;:TRIG:SOPC OFF;*OPC?\n"), "+1\n");
  }

  std::string Query(const std::string& message) { return client_.Query(message + "\n"); }
  std::string NextError() { return Query("SYST:ERR?"); }

  static inline torvatest::SimulatedInstrument* instrument_ = nullptr;
  static inline int port_ = 0;
  Client client_;
};

// *OPC? under SOPC waits for the single sweep to end.
TEST_F(TorvaMeasTest, OneSingleSweepCompletesTheOperation) {
  EXPECT_EQ(Query(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1\n");
  EXPECT_EQ(Query(":TRIG:SOPC?;:INIT:PN:CONT?"), "1;0\n");
  EXPECT_EQ(NextError(), "+0,\"No error\"\n");
}

// A sweep waiting for its bus trigger is pending: a second initiate is
// refused and changes nothing; the trigger then runs the one sweep.
TEST_F(TorvaMeasTest, ASecondInitiateOfAPendingSweepIsIgnored) {
  ASSERT_EQ(Query(":INIT:PN:CONT OFF;:TRIG:PN:SOUR BUS;:INIT:PN:IMM;*OPC?"), "+1\n");
  client_.Send(":INIT:PN:IMM\n");
  EXPECT_EQ(NextError(), "-213,\"Init ignored\"\n");
  EXPECT_EQ(Query(":TRIG:PN:SOUR?;:INIT:PN:CONT?"), "BUS;0\n");
  // Under SOPC the operation completes when the triggered sweep has ended.
  EXPECT_EQ(Query(":TRIG:SOPC ON;*TRG;*OPC?"), "+1\n");
  client_.Send(":INIT:PN:IMM\n");
  EXPECT_EQ(NextError(), "+0,\"No error\"\n") << "taken again after its sweep";
  EXPECT_EQ(Query(":ABOR;*OPC?"), "+1\n");
}

struct Exchange {
  const char* send;
  const char* answer;
  const char* error;
};

struct Exchanges {
  const char* name;
  std::vector<Exchange> rows;
};
void PrintTo(const Exchanges& e, std::ostream* out) { *out << e.name; }

class TorvaMeasRows : public TorvaMeasTest, public ::testing::WithParamInterface<Exchanges> {};

TEST_P(TorvaMeasRows, AnswerAndError) {
  for (const Exchange& e : GetParam().rows) {
    SCOPED_TRACE(e.send);
    if (e.answer)
      EXPECT_EQ(Query(e.send), std::string(e.answer) + "\n");
    else
      client_.Send(std::string(e.send) + "\n");
    EXPECT_EQ(NextError(), std::string(e.error) + "\n");
  }
}

constexpr const char* kNoError = "+0,\"No error\"";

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

constexpr const char* kVisaScript = R"(
import sys
import pyvisa
rm = pyvisa.ResourceManager('@py')
inst = rm.open_resource('TCPIP::127.0.0.1::%s::SOCKET' % sys.argv[1], read_termination='\n',
                        write_termination='\n', timeout=20000)
print(inst.query(':SYST:PRES;*CLS;:TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?'))
print(inst.query(':SENS:PN:FREQ:STAR 5;STAR?'))
print(inst.query(':SENS:PN:FREQ:STOP 2e8;STOP?'))
print(inst.query(':SENS:PN:FBAN BAND6;FBAN?'))
print(inst.query(':SENS:PN:IFG 24;IFG?'))
print(inst.query(':SENS:PN:IFG 26;IFG?'))
print(inst.query(':SOUR:VOLT:CONT:AFC:TOL 10;TOL?'))
print(inst.query(':TRIG:MODE AM1;MODE?'))
print(inst.query(':TRIG:SP:SOUR MAN;SOUR?'))
print(inst.query(':SOUR:VOLT:CONT:LIM:HIGH 5;:SOUR:VOLT:CONT:LEV:AMPL 10;AMPL?'))
inst.write(':SENS:PN2:FREQ:STAR?')
print(inst.query('SYST:ERR?'))
print(inst.query('*RST;:SENS:PN:SWE:POIN?;:TRIG:SOPC OFF;*OPC?'))
print(inst.query('SYST:ERR?'))
inst.close()
rm.close()
)";

TEST_F(TorvaMeasTest, PyvisaRunsAndSetsUpTheMeasurement) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto [out, status] = torva::test::RunPython(kVisaScript, std::to_string(port_));
  EXPECT_EQ(status, 0) << out;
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
