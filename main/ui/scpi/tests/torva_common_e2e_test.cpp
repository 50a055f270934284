// The common commands, the status registers and the error queue of the real
// program, started as users start it (both LAN ports enabled in a fresh
// home), over its raw socket, its control connection and through pyvisa.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/client_programs.h"
#include "testing/program_fixtures.h"

namespace {

using torva::test::ScpiClient;
using namespace std::chrono_literals;

class TorvaCommonTest : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram({"telnet_stat=1", "socket_stat=1"}); }

  static ScpiClient ControlOf(ScpiClient& data) {
    const std::string answer = data.Query("SYST:COMM:LAN:CONT?\n");
    ScpiClient control(std::stoi(answer.substr(answer[0] == '+' ? 1 : 0)));
    EXPECT_EQ(control.Query("\n"), "\n");
    return control;
  }
};

// Each row on a fresh session, in order.
TEST_F(TorvaCommonTest, CommonCommandsAnswerAsDocumented) {
  struct Exchange {
    const char* message;
    const char* reply;
  };
  const Exchange rows[] = {
      {"*IDN?\n", "Maxtrel Technologies,Torvax,----------,A.03.04\n"},
      {"*OPT?;*TST?\n", "0;+0\n"},
      {"*ESE 44;*ESE?\n", "+44\n"},
      {"*SRE 255;*SRE?\n", "+191\n"},
      {"*SRE 0;*OPC;*ESR?\n", "+1\n"},
      {"*ESR?\n", "+0\n"},
      {"*OPC?\n", "+1\n"},
      {"FOO\n*STB?\n", "+36\n"},  // the queue, and the command error through *ESE 44
      {"*STB?\n", "+36\n"},       // reading the status byte clears nothing
      {"*ESR?\n", "+32\n"},
      {"*STB?\n", "+4\n"},
      {"SYST:ERR?\n", "-113,\"Undefined header\"\n"},
      {"SYST:ERR?\n", "+0,\"No error\"\n"},
      {"*STB?\n", "+0\n"},
      {"*ESE 4;*SRE 16;*RST;*ESE?;*SRE?\n", "+4;+16\n"},  // a reset keeps the enables
      {"*CLS;*ESE?;*SRE?;*ESR?\n", "+4;+16;+0\n"},
      {"*STB?\n", "+0\n"},
      // Answers waiting in the same message are a message available (MAV),
      // enabled here by *SRE 16, so the master summary is set too.
      {"*ESE?;*STB?\n", "+4;+80\n"},
  };
  ScpiClient c = Session();
  for (const Exchange& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(c.Query(row.message), row.reply);
  }
}

// An enable register holds 0 to 255: a value it cannot hold is -222 and
// leaves the register as it was, never cut to its low bits (which would
// enable other events); a fraction rounds to the nearest whole number
// first. *SRE keeps bit 6 out.
TEST_F(TorvaCommonTest, EnableValuesOutsideTheirRegisterAreRefusedAndFractionsRound) {
  ScpiClient c = Session();
  c.Expect({
      {"*ESE 36;*SRE 32"},
      {"*ESE 999", nullptr, "-222"},
      {"*ESE 256", nullptr, "-222"},
      {"*ESE -1", nullptr, "-222"},
      {"*ESE 255.7", nullptr, "-222"},
      {"*SRE 300", nullptr, "-222"},
      {"*SRE -0.6", nullptr, "-222"},
      {"*ESE?;*SRE?", "+36;+32"},
      {"*ESE 254.6;*ESE?", "+255"},
      {"*ESE 0.4;*ESE?", "+0"},
      {"*SRE 127.5;*SRE?", "+128"},
      {"*SRE 64;*SRE?", "+0"},
  });
}

// The queue keeps 100 entries: the 100th reads "Queue overflow", and the
// queue drains oldest first.
TEST_F(TorvaCommonTest, TheErrorQueueDrainsOldestFirstAndOverflows) {
  ScpiClient c = Session();
  std::string bad;
  for (int i = 0; i < 120; ++i) bad += i % 2 ? "FOO\n" : "SYST:TIME 25,0,0\n";
  ASSERT_TRUE(c.Send(bad));
  EXPECT_EQ(c.Query("*OPC?\n"), "+1\n");
  for (int i = 0; i < 99; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c.Query("SYST:ERR?\n"), i % 2 ? "-113,\"Undefined header\"\n" : "-222,\"Data out of range\"\n");
  }
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "-350,\"Queue overflow\"\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
  EXPECT_EQ(c.Query("*CLS;*STB?\n"), "+0\n");
}

// A user bit set by one client is seen by another, sums up through the
// enables into its status byte and requests service on its control
// connection.
TEST_F(TorvaCommonTest, AStatusBitFromOneClientRequestsServiceForAnother) {
  ScpiClient watcher = Session();
  ScpiClient control = ControlOf(watcher);
  ScpiClient other = Session();
  EXPECT_EQ(watcher.Query("*SRE 128;:STAT:OPER:ENAB 4096;:STAT:OPER:BIT12:ENAB 8;*OPC?\n"), "+1\n");
  EXPECT_TRUE(control.Silent(50ms));
  EXPECT_EQ(other.Query("STAT:OPER:BIT12:SET 3;*OPC?\n"), "+1\n");
  EXPECT_EQ(control.ReadLine(), "SRQ +192\n");
  // The instrument measures meanwhile: MEASuring (16) may be among the
  // operation events too.
  const std::string events = watcher.Query("STAT:OPER:BIT12:COND?;EVEN?;:STAT:OPER?\n");
  ASSERT_TRUE(events.starts_with("+8;+8;+")) << events;
  EXPECT_EQ(std::stoi(events.substr(7)) & ~16, 4096) << events;
  // Reading the events took the summaries back out of the status byte.
  EXPECT_EQ(watcher.Query("*STB?\n"), "+0\n");
  EXPECT_EQ(other.Query("STAT:OPER:BIT12:CLE 3;COND?\n"), "+0\n");
  EXPECT_EQ(watcher.Query("STAT:OPER:BIT12:COND?\n"), "+0\n");
}

// Two sessions: the common commands and the error queue of one, a user
// bit that the other sets and clears.
constexpr const char* kVisaScript = R"(other = session()
ask('*IDN?', '*ESR?', '*ESE 44;*ESE?', '*SRE 255;*SRE?')
inst.write('*SRE 0;*ESE 0')
ask('*OPC;*ESR?')
inst.write('FOO')
ask('*STB?', 'SYST:ERR?', 'SYST:ERR?')
other.query('STAT:OPER:BIT12:SET 5;*OPC?')
ask('STAT:OPER:BIT12:COND?')
other.query('STAT:OPER:BIT12:CLE 5;*OPC?')
ask('STAT:OPER:BIT12:COND?')
)";

TEST_F(TorvaCommonTest, PyvisaSeesTheSameInstrument) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  const auto [out, status] = torva::test::RunPyvisa(kVisaScript, torva::test::SocketResource(Port()));
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "Maxtrel Technologies,Torvax,----------,A.03.04\n"
            "+128\n"
            "+44\n"
            "+191\n"
            "+1\n"
            "+4\n"
            "-113,\"Undefined header\"\n"
            "+0,\"No error\"\n"
            "+32\n"
            "+0\n");
}

}  // namespace
