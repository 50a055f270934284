// The STATus registers over raw socket sessions: ranges, transition
// filters, the user bits of BIT12 that reach every session, the instrument's
// status events, summaries into the status byte and the service request on
// the control connection.
#include "fixture.h"
#include "ui/scpi/StatusPost.h"

namespace common_test {
namespace {

class StatusTest : public InstrumentTest {};

TEST_F(StatusTest, RegisterValuesAreSixteenBitsOfWhichBit15IsNeverStored) {
  struct Row {
    const char* message;
    const char* reply;
  };
  const Row rows[] = {
      {"STAT:OPER:PTR 65535;PTR?\n", "+32767\n"},
      {"STAT:OPER:PTR 65536;PTR?\n", "+32767\n"},  // refused: the default stays
      {"STAT:QUES:NTR 32769;NTR?\n", "+1\n"},
      {"STAT:QUES:LIM:TR1:ENAB 40000;ENAB?\n", "+7232\n"},
      {"STAT:QUES:DCON:ENAB -1;ENAB?\n", "+0\n"},
      {"STAT:OPER:BIT12:SET 15;COND?\n", "+0\n"},
  };
  const char* errors[] = {"+0", "-222", "+0", "+0", "-222", "-222"};
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].message);
    Client c = SocketClient();
    EXPECT_EQ(c.Query(rows[i].message), rows[i].reply);
    EXPECT_EQ(c.Query("SYST:ERR?\n").substr(0, std::string(errors[i]).size()), errors[i]);
  }
}

TEST_F(StatusTest, AUserBitSetByOneSessionIsSeenByEveryOther) {
  Client a = SocketClient();
  Client b = SocketClient();
  ASSERT_TRUE(a.Send("STAT:OPER:BIT12:SET 3\n"));
  EXPECT_EQ(a.Query("*OPC?\n"), "+1\n");
  EXPECT_EQ(b.Query("STAT:OPER:BIT12:COND?\n"), "+8\n");
  EXPECT_EQ(b.Query("STAT:OPER:BIT12:EVEN?\n"), "+8\n");
  EXPECT_EQ(Inst().Internal("STAT:OPER:BIT12:COND?"), "+8\n");
  ASSERT_TRUE(b.Send("STAT:OPER:BIT12:CLE 3\n"));
  EXPECT_EQ(b.Query("*OPC?\n"), "+1\n");
  EXPECT_EQ(a.Query("STAT:OPER:BIT12:COND?\n"), "+0\n");
}

// Default filters latch a rising edge only; a negative filter latches the
// falling one.
TEST_F(StatusTest, TransitionFiltersDecideWhatLatches) {
  Client c = SocketClient();
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:SET 3;EVEN?\n"), "+8\n");
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:SET 3;EVEN?\n"), "+0\n");  // no new edge
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:CLE 3;EVEN?\n"), "+0\n");
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:NTR 8;SET 3;CLE 3;EVEN?\n"), "+8\n");
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:PTR 0;SET 5;EVEN?;COND?\n"), "+0;+32\n");
}

TEST_F(StatusTest, TheEventHeaderMayBeLeftOutAndEveryReadClears) {
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("STAT:OPER:BIT12:ENAB 1;:STAT:OPER:BIT12:SET 0\n"));
  EXPECT_EQ(c.Query("STAT:OPER?\n"), "+4096\n");
  EXPECT_EQ(c.Query("STAT:OPER:EVEN?\n"), "+0\n");
  // BIT12's own event must be read before its summary can rise again.
  EXPECT_EQ(c.Query("STAT:OPER:BIT12:CLE 0;EVEN?\n"), "+1\n");
  ASSERT_TRUE(c.Send("STAT:OPER:BIT12:SET 0\n"));
  EXPECT_EQ(c.Query("STATUS:OPERATION:EVENT?\n"), "+4096\n");
  EXPECT_EQ(c.Query("STAT:OPER?\n"), "+0\n");
}

TEST_F(StatusTest, EventOnlyRegistersHaveNoConditionOrFilters) {
  Client c = SocketClient();
  for (const char* header : {"STAT:QUES:CURR:COND?\n", "STAT:QUES:REF:PTR 1\n", "STAT:QUES:MISC:NTR?\n"}) {
    SCOPED_TRACE(header);
    ASSERT_TRUE(c.Send(header));
    EXPECT_EQ(c.Query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  }
}

// Each posting function sets its bit in every session; an event latches
// every time it is posted.
TEST_F(StatusTest, TheInstrumentsEventsReachTheirBits) {
  struct Row {
    void (*post)();
    const char* query;
    const char* reply;
  };
  const Row rows[] = {
      {&PostDcControlOverloadEvent, "STAT:QUES:CURR?\n", "+1\n"},
      {&PostDcPowerOverloadEvent, "STAT:QUES:CURR?\n", "+2\n"},
      {&PostPllFreqRangeOverEvent, "STAT:QUES:PHAS?\n", "+2\n"},
      {&PostOvenColdEvent, "STAT:QUES:REF?\n", "+32\n"},
      {&PostAfcOutOfLoopEvent, "STAT:QUES:MISC?\n", "+64\n"},
      {&PostDcnvRefPllUnlockEvent, "STAT:QUES:DCON?\n", "+2048\n"},
      {&PostDcnvFanStopEvent, "STAT:QUES:DCON?\n", "+4096\n"},
      {&PostDcnvPowerFailEvent, "STAT:QUES:DCON?\n", "+8192\n"},
  };
  Client a = SocketClient();
  Client b = SocketClient();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.query);
    row.post();
    EXPECT_EQ(a.Query(row.query), row.reply);
    EXPECT_EQ(a.Query(row.query), "+0\n");
    row.post();
    row.post();
    EXPECT_EQ(a.Query(row.query), row.reply);
    EXPECT_EQ(b.Query(row.query), row.reply);
  }
  PostBit12Set(15);
  PostBit12Set(3);
  EXPECT_EQ(a.Query("STAT:OPER:BIT12:COND?\n"), "+8\n");
  PostBit12Clear(15);
  PostBit12Clear(3);
  EXPECT_EQ(a.Query("STAT:OPER:BIT12:COND?\n"), "+0\n");
}

TEST_F(StatusTest, PresetSetsFiltersAndEnablesBackAndKeepsWhatLatched) {
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("*ESE 1;*SRE 8;STAT:QUES:REF:ENAB 32;:STAT:QUES:NTR 5;:STAT:OPER:BIT12:ENAB 9;PTR 7\n"));
  PostOvenColdEvent();
  EXPECT_EQ(c.Query("STAT:QUES:COND?\n"), "+1024\n");
  ASSERT_TRUE(c.Send("STAT:PRES\n"));
  EXPECT_EQ(c.Query("STAT:QUES:REF:ENAB?;:STAT:QUES:NTR?;PTR?;:STAT:OPER:BIT12:ENAB?;PTR?\n"),
            "+0;+0;+32767;+0;+32767\n");
  EXPECT_EQ(c.Query("*ESE?;*SRE?\n"), "+1;+8\n");
  EXPECT_EQ(c.Query("STAT:QUES:COND?;EVEN?\n"), "+0;+1024\n");
  EXPECT_EQ(c.Query("STAT:QUES:REF?\n"), "+32\n");
}

// An enable change sums up at once: a limit failure latched before its
// enable reaches LIMit when the enable is set.
TEST_F(StatusTest, AnEnableChangeReachesTheParentAtOnce) {
  Client c = SocketClient();
  Instrument::Broadcast(25302);  // USER trace 1 failed its limit test
  EXPECT_EQ(c.Query("STAT:QUES:LIM:USER1:COND?\n"), "+2\n");
  EXPECT_EQ(c.Query("STAT:QUES:LIM:COND?\n"), "+0\n");
  EXPECT_EQ(c.Query("STAT:QUES:LIM:USER:ENAB 2;:STAT:QUES:LIM:COND?;EVEN?\n"), "+32;+32\n");
  Instrument::Broadcast(25317);  // passed: the condition goes, the event stays
  EXPECT_EQ(c.Query("STAT:QUES:LIM:USER1:COND?;EVEN?\n"), "+0;+2\n");
  // That read cleared the event and took the summary back out of LIMit.
  EXPECT_EQ(c.Query("STAT:QUES:LIM:COND?\n"), "+0\n");
}

// Every mode's limit register is its own and sums up into its own bit of
// LIMit: trace 1 of mode register k fails with event 25182 + 30 k and
// passes again with 25197 + 30 k.
TEST_F(StatusTest, EachModesLimitRegisterSumsUpIntoItsOwnBit) {
  struct Row {
    const char* node;
    int reg;
    const char* summary;
  };
  const Row rows[] = {{"PN1", 0, "+2"},   {"SP1", 1, "+4"}, {"FP1", 2, "+8"},  {"TR1", 3, "+16"},
                      {"USER1", 4, "+32"}, {"BB1", 5, "+64"}, {"AM1", 6, "+128"}};
  Client c = SocketClient();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.node);
    const std::string node = std::string("STAT:QUES:LIM:") + r.node;
    ASSERT_TRUE(c.Send(node + ":ENAB 2\n"));
    Instrument::Broadcast(25182 + 30 * r.reg);
    EXPECT_EQ(c.Query(node + ":COND?\n"), "+2\n");
    EXPECT_EQ(c.Query("STAT:QUES:LIM:COND?\n"), std::string(r.summary) + "\n");
    Instrument::Broadcast(25197 + 30 * r.reg);
    EXPECT_EQ(c.Query(node + ":COND?;EVEN?\n"), "+0;+2\n");
    EXPECT_EQ(c.Query("STAT:QUES:LIM:COND?\n"), "+0\n");
  }
}

TEST_F(StatusTest, AnEnabledSummaryRaisesAServiceRequestOnTheControlConnection) {
  Client data = SocketClient();
  Client control = ControlOf(data);
  Client other = SocketClient();
  ASSERT_TRUE(data.Send("*SRE 128;:STAT:OPER:ENAB 4096;:STAT:OPER:BIT12:ENAB 1\n"));
  EXPECT_EQ(data.Query("*SRE?\n"), "+128\n");
  ASSERT_TRUE(other.Send("STAT:OPER:BIT12:SET 0\n"));
  EXPECT_EQ(control.ReadLine(), "SRQ +192\n");  // OPERation summary and RQS
  EXPECT_EQ(data.Query("*STB?\n"), "+192\n");
  ASSERT_TRUE(data.Send("*CLS;*SRE 8;STAT:QUES:ENAB 1024\n"));
  EXPECT_EQ(data.Query("*STB?\n"), "+0\n");
  PostOvenColdEvent();  // REFerence does not sum up: no request
  EXPECT_TRUE(control.Silent(std::chrono::milliseconds(50)));
  ASSERT_TRUE(data.Send("STAT:QUES:REF:ENAB 32\n"));
  EXPECT_EQ(control.ReadLine(), "SRQ +72\n");  // QUEStionable summary and RQS
}

}  // namespace
}  // namespace common_test
