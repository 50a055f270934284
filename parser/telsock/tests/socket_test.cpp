// The raw socket server end to end: program messages in, responses out,
// through the sessions' parsers and the tree on the UI thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "lan_fixture.h"
#include "test_language.h"
#include "testing/asserts.h"

namespace lan_test {
namespace {

class SocketTest : public LanTest {};

std::string BigEndianDoubles(const std::vector<double>& values) {
  std::string bytes;
  for (double v : values) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, 8);
    for (int shift = 56; shift >= 0; shift -= 8) bytes += static_cast<char>((bits >> shift) & 0xFF);
  }
  return bytes;
}

TEST_F(SocketTest, AQueryAnswersOneLine) {
  Client c(socketPort_);
  EXPECT_EQ(c.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_EQ(c.Query("SENS:FREQ 1.5e6;FREQ?\n"), "+1.50000000000E+006\n");
  EXPECT_TRUE(c.Silent(20ms));  // nothing more than the one line
}

TEST_F(SocketTest, SeveralQueriesAnswerInOrder) {
  Client c(socketPort_);
  // Units of one message share one response line; separate messages in one
  // send are answered one line each, in order.
  EXPECT_EQ(c.Query("TEST:REAL 1;REAL?;:TEST:INT 5;INT?;:TEST:STR 'x';STR?\n"), "+1.00000000000E+000;+5;\"x\"\n");
  ASSERT_TRUE(c.Send("TEST:INT 1\nTEST:INT?\nTEST:INT 2\nTEST:INT?\n*IDN?\n"));
  EXPECT_EQ(c.ReadLine(), "+1\n");
  EXPECT_EQ(c.ReadLine(), "+2\n");
  EXPECT_EQ(c.ReadLine(), "TORVA,SSA-TEST,0,1.00\n");
}

TEST_F(SocketTest, ErrorsAreQueuedInTheSessionThatMadeThem) {
  Client a(socketPort_);
  Client b(socketPort_);
  ASSERT_TRUE(a.Send("TEST:NOPE 1\n"));
  EXPECT_EQ(a.Query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  EXPECT_EQ(b.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// A command class that raises an error number it never declared fails
// that command only: the client reads -200, the fault is reported, and
// the server goes on answering.
TEST_F(SocketTest, AnUndeclaredErrorNumberReachesTheClientAsAnExecutionError) {
  Client c = SocketClient();
  torva::test::ExpectAsserts asserts;
  ASSERT_TRUE(c.Send("TEST:FAIL\n"));
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "-200,\"Execution error\"\n");
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
  EXPECT_EQ(asserts.Conditions(),
            std::vector<std::string>{"ThrowScpiError: \"TEST:FAIL\" did not declare error -222"});
  EXPECT_EQ(c.Query("TEST:INT 7;INT?\n"), "+7\n");
}

// The block's length comes in one piece and its data in two; in between,
// another session is answered, so the first piece has long been taken in
// by the time the rest arrives.
TEST_F(SocketTest, AMessageSplitAcrossSegmentsIsParsedWhole) {
  Client a(socketPort_);
  Client other = SocketClient();
  std::string data(10000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  const std::string header = "TEST:BLOC #510000";
  ASSERT_TRUE(a.Send(header));
  ASSERT_TRUE(a.Send(data.substr(0, 3000)));
  EXPECT_EQ(other.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
  ASSERT_TRUE(a.Send(data.substr(3000)));
  ASSERT_TRUE(a.Send("\nTEST:BLOC?\n"));
  EXPECT_EQ(a.ReadExactly(data.size() + 1), data + "\n");
  EXPECT_EQ(a.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(SocketTest, BinaryBlocksPassBothWays) {
  Client c(socketPort_);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  ASSERT_TRUE(c.Send("TEST:BLOC #3256" + all + "\nTEST:BLOC?\n"));
  EXPECT_EQ(c.ReadExactly(257), all + "\n");

  const std::vector<double> values = {1.5, -2.25, 1e-300, 10.0 / 3};
  const std::string bytes = BigEndianDoubles(values);
  ASSERT_TRUE(c.Send("FORM REAL64;:TEST:RLIS #232" + bytes + "\nTEST:RLIS?\n"));
  EXPECT_EQ(c.ReadExactly(9 + 32 + 1), "#70000032" + bytes + "\n");
  ASSERT_TRUE(c.Send("FORM:BORD SWAP;:TEST:RLIS?\n"));
  std::string swapped = bytes;  // each value least significant byte first
  for (auto at = swapped.begin(); at != swapped.end(); at += 8) std::reverse(at, at + 8);
  EXPECT_EQ(c.ReadExactly(9 + 32 + 1), "#70000032" + swapped + "\n");
}

TEST_F(SocketTest, ASixthClientIsRefusedAndTheFirstFiveKeepWorking) {
  std::vector<Client> clients;
  for (int i = 0; i < LanSessionPool::kSessions; ++i) clients.push_back(SocketClient());
  EXPECT_EQ(Socket().ActiveSessions(), 5);
  Client sixth(socketPort_);
  EXPECT_TRUE(sixth.ClosedByServer());
  for (size_t i = 0; i < clients.size(); ++i) {
    const std::string value = std::to_string(i + 10);
    EXPECT_EQ(clients[i].Query("TEST:INT " + value + ";INT?\n"), "+" + value + "\n") << i;
  }
  // A client that leaves frees its session for the next one.
  clients[2].Close();
  ASSERT_TRUE(Eventually([this] { return socket_->ActiveSessions() == 4; }));
  Client next = SocketClient();
  EXPECT_EQ(next.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// A session taken again starts with its status preset and power on
// reported, whatever the client before left in it.
TEST_F(SocketTest, EachClientGetsAFreshStatus) {
  for (int round = 0; round < LanSessionPool::kSessions + 1; ++round) {
    SCOPED_TRACE(round);
    Client c(socketPort_);
    EXPECT_EQ(c.Query("*ESR?\n"), "+128\n");
    EXPECT_EQ(c.Query("*ESE?;*SRE?\n"), "+0;+0\n");
    ASSERT_TRUE(c.Send("*ESE 60;*SRE 48;TEST:NOPE\n"));
    c.Close();
    ASSERT_TRUE(Eventually([this] { return socket_->ActiveSessions() == 0; }));
  }
}

TEST_F(SocketTest, StatusHappeningsReachEverySession) {
  Client a = SocketClient();
  Client b = SocketClient();
  EXPECT_EQ(a.Query("TEST:POST 25005;*OPC?\n"), "+1\n");  // a measurement starts
  EXPECT_EQ(b.Query("STAT:OPER:COND?\n"), "+16\n");
  EXPECT_EQ(a.Query("STAT:OPER:COND?\n"), "+16\n");
  Sessions().Notify(25020);
  EXPECT_EQ(b.Query("STAT:OPER:COND?\n"), "+0\n");
}

// Programs often send a command and close at once (lxi scpi does): what
// came before the close still runs; a client that closes only its sending
// side still gets its answers.
TEST_F(SocketTest, WhatAClientSentBeforeClosingStillRuns) {
  Client other = SocketClient();
  {
    Client brief(socketPort_);
    ASSERT_TRUE(brief.Send("TEST:INT 11\nTEST:STR 'last'\n"));
  }
  EXPECT_TRUE(Eventually([&other] { return other.Query("TEST:INT?;STR?\n") == "+11;\"last\"\n"; }));
  Client halfClosed(socketPort_);
  ASSERT_TRUE(halfClosed.Send("TEST:INT 12;INT?\n*IDN?\n"));
  halfClosed.ShutdownSend();
  EXPECT_EQ(halfClosed.ReadLine(), "+12\n");
  EXPECT_EQ(halfClosed.ReadLine(), "TORVA,SSA-TEST,0,1.00\n");
}

TEST_F(SocketTest, DisablingClosesTheClientsAndEnablingServesAgain) {
  Client c = SocketClient();
  Socket().Disable();
  EXPECT_FALSE(Socket().IsEnabled());
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_EQ(Socket().ListeningPort(), 0);
  ASSERT_TRUE(Socket().Enable());
  EXPECT_TRUE(Socket().Enable());  // enabling an enabled pool changes nothing
  socketPort_ = Socket().ListeningPort();
  Client again = SocketClient();
  EXPECT_EQ(again.Query("TEST:INT?\n"), "+0\n");
}

TEST_F(SocketTest, APortInUseLeavesThePoolDisabled) {
  Socket().Disable();
  Socket().SetListenPort(telnetPort_);  // the telnet server has it
  EXPECT_FALSE(Socket().Enable());
  EXPECT_FALSE(Socket().IsEnabled());
  EXPECT_EQ(Socket().ListeningPort(), 0);
}

}  // namespace
}  // namespace lan_test
