// The IEEE 488.2 common commands over raw socket sessions: the standard
// event and service request registers of the sending session, *OPC, *CLS,
// identification, *TRG, *RST and the device clear, with the operation-
// complete gate where a command opens it.
#include <algorithm>
#include <thread>

#include "ScpiMgr/ScpiBridge.h"
#include "fixture.h"
#include "tree_fixtures.h"

namespace common_test {
namespace {

class CommonCommandsTest : public InstrumentTest {};

struct Exchange {
  const char* message;
  const char* reply;
  const char* error = "+0,\"No error\"\n";
};

// Each row on a fresh session: a message, its answer and the error it left.
// A value the register cannot hold is refused and changes nothing.
TEST_F(CommonCommandsTest, EnableRegistersKeepOnlyTheBitsTheyHave) {
  constexpr const char* kOutOfRange = "-222,\"Data out of range\"\n";
  const Exchange rows[] = {
      {"*ESE 300;*ESE?\n", "+0\n", kOutOfRange},
      {"*ESE 255;*ESE?\n", "+255\n"},
      {"*ESE -1;*ESE?\n", "+0\n", kOutOfRange},
      {"*SRE 255;*SRE?\n", "+191\n"},   // bit 6 cannot be enabled
      {"*SRE 64;*SRE?\n", "+0\n"},
      {"*SRE 300;*SRE?\n", "+0\n", kOutOfRange},
  };
  for (const Exchange& row : rows) {
    SCOPED_TRACE(row.message);
    Client c = SocketClient();
    EXPECT_EQ(c.Query(row.message), row.reply);
    EXPECT_EQ(c.Query("SYST:ERR?\n"), row.error);
  }
}

TEST_F(CommonCommandsTest, OperationCompleteIsSetAtOnceAndReadingTheEventRegisterClearsIt) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("*ESR?\n"), "+128\n");  // power on, from taking the session
  EXPECT_EQ(c.Query("*ESR?\n"), "+0\n");
  EXPECT_EQ(c.Query("*OPC;*ESR?\n"), "+1\n");
  EXPECT_EQ(c.Query("*ESR?\n"), "+0\n");
  EXPECT_EQ(c.Query("*OPC?\n"), "+1\n");
  EXPECT_EQ(c.Query("*ESR?\n"), "+0\n");  // *OPC? has nothing to do with the bit
}

TEST_F(CommonCommandsTest, ReadingTheStatusByteClearsNothing) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("*ESR?\n"), "+128\n");
  EXPECT_EQ(c.Query("*ESE 1;*OPC;*STB?\n"), "+32\n");  // ESB
  EXPECT_EQ(c.Query("*STB?\n"), "+32\n");
  EXPECT_EQ(c.Query("FOO\n*STB?\n"), "+36\n");  // and the error queue
  EXPECT_EQ(c.Query("*STB?\n"), "+36\n");
  EXPECT_EQ(c.Query("*ESR?\n"), "+33\n");  // operation complete and command error
  EXPECT_EQ(c.Query("*STB?\n"), "+4\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(c.Query("*STB?\n"), "+0\n");
}

// *CLS empties the queue and the event registers; conditions, enables and
// filters stay.
TEST_F(CommonCommandsTest, ClearStatusEmptiesTheQueueAndTheEventsOnly) {
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("*ESE 36;*SRE 32;:STAT:OPER:ENAB 4096;:STAT:OPER:BIT12:ENAB 8;NTR 2\n"));
  ASSERT_TRUE(c.Send("STAT:OPER:BIT12:SET 3;*OPC\nFOO\n"));
  // OPERation, the master summary, ESB and the queue.
  EXPECT_EQ(c.Query("*STB?\n"), "+228\n");
  ASSERT_TRUE(c.Send("*CLS\n"));
  EXPECT_EQ(c.Query("*STB?;*ESR?;SYST:ERR?\n"), "+0;+0;+0,\"No error\"\n");
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:EVEN?;COND?\n"), "+0;+8\n");
  EXPECT_EQ(c.Query("*ESE?;*SRE?\n"), "+36;+32\n");
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:ENAB?;NTR?;PTR?\n"), "+8;+2;+32767\n");
  // OPERation bit 12 is BIT12's summary: its event is gone.
  EXPECT_EQ(c.Query("STAT:OPER:ENAB?;COND?\n"), "+4096;+0\n");
}

TEST_F(CommonCommandsTest, IdentificationOptionsAndSelfTest) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("*IDN?\n"), "Maxtrel Technologies,Torvax,----------,A.03.04\n");
  EXPECT_EQ(c.Query("*OPT?\n"), "0\n");
  EXPECT_EQ(c.Query("*TST?\n"), "+0\n");
  EXPECT_EQ(c.Query("*WAI;*TST?\n"), "+0\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(CommonCommandsTest, ABusTriggerWithoutAnInstrumentIsIgnored) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("*TRG;SYST:ERR?\n"), "-211,\"Trigger ignored\"\n");
}

TEST_F(CommonCommandsTest, ABusTriggerReachesTheActiveInstrumentOnlyWhenItsSourceIsBus) {
  struct Row {
    int source;
    bool accepts;
    const char* error;
    bool triggered;
  };
  const Row rows[] = {
      {BrellInstr::kTrigSourceBus, true, "+0,\"No error\"\n", true},
      {BrellInstr::kTrigSourceBus, false, "-211,\"Trigger ignored\"\n", true},  // its trigger system refused
      {BrellInstr::kTrigSourceInternal, true, "-211,\"Trigger ignored\"\n", false},
      {BrellInstr::kTrigSourceManual, true, "-211,\"Trigger ignored\"\n", false},
      {BrellInstr::kTrigSourceExternal, true, "-211,\"Trigger ignored\"\n", false},
  };
  UseHost({{"SP1", 1}, {"PN1", 1}});
  Client c = SocketClient();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    Instr(0).triggerSource = row.source;
    Instr(0).acceptsTrigger = row.accepts;
    EXPECT_EQ(c.Query("*TRG;SYST:ERR?\n"), row.error);
    const std::vector<std::string> expected =
        row.triggered ? std::vector<std::string>{"SP1 Trigger"} : std::vector<std::string>{};
    EXPECT_EQ(Calls(), expected);
  }
}

// The reset runs with the triggers suspended and the DC sources held, the
// preset inside the instruments' bulk update; the soft keys are reset
// afterwards by a message to the main window.
TEST_F(CommonCommandsTest, ResetRunsItsStepsInOrder) {
  UseHost();
  Client c = SocketClient();
  EXPECT_EQ(c.Query("*RST;*OPC?\n"), "+1\n");
  EXPECT_TRUE(Eventually([&] { return log_.Contains("ResetSoftkeys"); }));
  // The reset's own steps; what the instruments do inside the preset is
  // theirs.
  const std::vector<std::string> steps = {"SuspendTriggers reset", "BeginSourceUpdate", "BeginBulkAll",
                                          "EndBulkAll", "ResetAllMarkers", "EndSourceUpdate", "ResumeTriggers",
                                          "ResetSoftkeys"};
  std::vector<std::string> calls = Calls();
  std::erase_if(calls, [&](const std::string& call) { return std::find(steps.begin(), steps.end(), call) == steps.end(); });
  EXPECT_EQ(calls, steps);
}

TEST_F(CommonCommandsTest, AFailingResetStillEndsTheBulkUpdateAndResumesTheTriggers) {
  UseHost();
  ArmPresetFault(true);
  Client c = SocketClient();
  EXPECT_EQ(c.Query("*RST;SYST:ERR?\n"), "-200,\"Execution error\"\n");
  ArmPresetFault(false);
  const std::vector<std::string> calls = Calls();
  auto position = [&](const char* entry) { return std::find(calls.begin(), calls.end(), entry) - calls.begin(); };
  ASSERT_LT(position("EndBulkAll"), static_cast<long>(calls.size()));
  EXPECT_LT(position("BeginBulkAll"), position("EndBulkAll"));
  EXPECT_LT(position("EndBulkAll"), position("EndSourceUpdate"));
  EXPECT_EQ(calls.back(), "ResumeTriggers");
  EXPECT_FALSE(log_.Contains("ResetSoftkeys"));
}

// The end of the bulk update may fail too: during a failed preset the
// preset's error is the one reported (once), otherwise the bulk update's;
// the program goes on either way.
TEST_F(CommonCommandsTest, AFailingEndOfTheBulkUpdateIsReportedNeverFatal) {
  UseHost();
  Client c = SocketClient();
  meas_.endBulkError = -200;
  ArmPresetFault(true);
  EXPECT_EQ(c.Query("*RST;SYST:ERR?;:SYST:ERR?\n"), "-200,\"Execution error\";+0,\"No error\"\n");
  ArmPresetFault(false);
  EXPECT_EQ(c.Query("*RST;SYST:ERR?;:SYST:ERR?\n"), "-200,\"Execution error\";+0,\"No error\"\n");
  EXPECT_EQ(Calls().back(), "ResumeTriggers");
  meas_.endBulkError = 0;
  EXPECT_EQ(c.Query("*RST;*OPC?\n"), "+1\n");
}

// A reset touches neither the session's registers nor its enables.
TEST_F(CommonCommandsTest, ResetLeavesTheStatusRegisters) {
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("*ESE 4;*SRE 16;:STAT:OPER:ENAB 16;:STAT:QUES:PTR 3;*OPC\n"));
  EXPECT_EQ(c.Query("*RST;*ESE?;*SRE?;:STAT:OPER:ENAB?;:STAT:QUES:PTR?;*ESR?\n"), "+4;+16;+16;+3;+129\n");
}

// *OPC? waits for the gate while session sync is on; whatever opens the
// gate lets it answer.
TEST_F(CommonCommandsTest, ClearStatusResetAndDeviceClearOpenTheOperationCompleteGate) {
  struct Row {
    const char* name;
    std::function<void(Client& other)> open;
  };
  const Row rows[] = {
      {"*CLS", [](Client& other) { ASSERT_TRUE(other.Send("*CLS\n")); }},
      {"*RST", [](Client& other) { ASSERT_TRUE(other.Send("*RST\n")); }},
      {"device clear",
       [](Client& other) {
         Client control = ControlOf(other);
         EXPECT_EQ(control.Query("DCL\n"), "DCL\n");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Client waiting = SocketClient();
    Client other = SocketClient();
    Instrument::SetSessionSync(true);
    Instrument::Broadcast(BrellScpi::kGateClose);
    ASSERT_TRUE(waiting.Send("*OPC?\n"));
    EXPECT_TRUE(waiting.Silent(std::chrono::milliseconds(50)));
    row.open(other);
    EXPECT_EQ(waiting.ReadLine(), "+1\n");
    Instrument::SetSessionSync(false);
  }
}

}  // namespace
}  // namespace common_test
