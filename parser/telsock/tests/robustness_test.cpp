// Clients that misbehave: they leave in the middle of a command, send
// garbage, flood the server without reading, or switch the server off from
// their own session. None of it may hang the instrument or another session.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kpx/parser.h"
#include "lan_fixture.h"
#include "test_language.h"

namespace lan_test {
namespace {

class RobustnessTest : public LanTest {
 protected:
  bool SocketSessions(int n) {
    return Eventually([this, n] { return socket_->ActiveSessions() == n; });
  }
};

TEST_F(RobustnessTest, AClientThatLeavesInTheMiddleOfABlockFreesItsSession) {
  Client other = SocketClient();
  {
    Client leaving(socketPort_);
    ASSERT_TRUE(leaving.Send("TEST:BLOC #9100000000" + std::string(1000, 'x')));
    EXPECT_EQ(other.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
  }
  EXPECT_TRUE(SocketSessions(1));
  EXPECT_EQ(other.Query("TEST:INT 3;INT?\n"), "+3\n");
}

// The command is running (commands run one at a time, so another session's
// waits for it) when its client goes; it finishes, its answer goes nowhere,
// and the session is free again.
TEST_F(RobustnessTest, AClientThatLeavesWhileItsCommandRunsFreesItsSession) {
  std::latch running(1);
  std::promise<void> finish;
  std::shared_future<void> finished = finish.get_future().share();
  port_test::SetHandler(kpx_test::kTestInteger, [&running, finished](Scpi_Parser*, const Se_CallRecord& call,
                                                                     Kpx_Value* const* results) {
    running.count_down();
    finished.wait();
    if (call.query) results[0]->int32 = 42;
    return Kpx_Happening{0};
  });
  Client other = SocketClient();
  {
    Client leaving(socketPort_);
    ASSERT_TRUE(leaving.Send("TEST:INT?\n"));
    running.wait();
  }
  ASSERT_TRUE(other.Send("*IDN?\n"));
  finish.set_value();
  EXPECT_EQ(other.ReadLine(), "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_TRUE(SocketSessions(1));
  Client again = SocketClient();
  EXPECT_EQ(again.Query("TEST:INT?\n"), "+42\n");
}

std::string Garbage(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST_F(RobustnessTest, GarbageNeitherHangsTheServerNorOtherSessionsAndADeviceClearRecovers) {
  Client other = SocketClient();
  Client noisy = SocketClient();
  const std::string answer = noisy.Query("SYST:COMM:LAN:CONT?\n");
  Client control(std::stoi(answer.substr(1)));
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    ASSERT_TRUE(noisy.Send(Garbage(16384, seed)));
    EXPECT_EQ(other.Query("TEST:INT " + std::to_string(seed) + ";INT?\n"), "+" + std::to_string(seed) + "\n");
    EXPECT_EQ(control.Query("DCL\n"), "DCL\n");
    // What the garbage made the session write before the clear may still
    // arrive; the next line that ends in the identity is the answer.
    ASSERT_TRUE(noisy.Send("*IDN?\n"));
    const auto reply = noisy.ReadUntil("TORVA,SSA-TEST,0,1.00\n");
    EXPECT_TRUE(reply.has_value());
  }
  Client garbageTerminal(telnetPort_);
  ASSERT_TRUE(garbageTerminal.Send(Garbage(16384, 99)));
  EXPECT_EQ(other.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

// A client that sends queries and never reads: once the socket takes no
// more, its session waits in the send, holding nothing the others need;
// after the send stall limit the server drops it.
TEST_F(RobustnessTest, AClientThatFloodsWithoutReadingIsDroppedAndHoldsNobodyUp) {
  Socket().SetSendStallLimit(300ms);
  Client other = SocketClient();
  std::string list = "TEST:RLIS 1";
  for (int i = 2; i <= 1601; ++i) list += "," + std::to_string(i) + ".25";
  Client flood = SocketClient();
  ASSERT_TRUE(flood.Send(list + "\n"));
  std::string queries;
  for (int i = 0; i < 300; ++i) queries += "TEST:RLIS?\n";  // some 10 MB of answers
  ASSERT_TRUE(flood.Send(queries));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(other.Query("TEST:INT?\n"), "+0\n");
  EXPECT_TRUE(SocketSessions(1));
  EXPECT_TRUE(flood.ClosedByServer());
  EXPECT_EQ(other.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

// Far more input than the session's buffer holds: the reader stops taking
// it while the buffer is full and goes on once the parser has made room;
// nothing is lost or reordered.
TEST_F(RobustnessTest, InputBeyondTheBufferIsTakenAsTheParserMakesRoom) {
  Client c = SocketClient();
  std::string commands;
  for (int i = 1; i <= 10000; ++i) commands += "TEST:INT " + std::to_string(i % 60000) + "\n";
  ASSERT_GT(commands.size(), 52224u * 2);
  auto sender = std::async(std::launch::async, [&c, &commands] { return c.Send(commands + "TEST:INT?\n"); });
  EXPECT_EQ(c.ReadLine(), "+10000\n");
  EXPECT_TRUE(sender.get());
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(RobustnessTest, AClientThatLeavesWhileWaitingForTheGateFreesItsSession) {
  Sessions().SetSessionSync(true);
  Sessions().Notify(BrellScpi::kGateClose);
  Client other = SocketClient();
  {
    Client waiting = SocketClient();
    ASSERT_TRUE(waiting.Send("*OPC?\n"));
    EXPECT_EQ(other.Query("TEST:INT 8;INT?\n"), "+8\n");
  }
  EXPECT_TRUE(SocketSessions(1));
  EXPECT_FALSE(Sessions().GateOpen());
}

// A session that switches the socket server off (as SYSTem:COMMunicate
// does, on the UI thread) while its own command waits for the UI thread.
TEST_F(RobustnessTest, ASessionCanSwitchItsOwnServerOff) {
  port_test::SetHandler(kpx_test::kTestQuit, [this](Scpi_Parser*, const Se_CallRecord&, Kpx_Value* const*) {
    ui_->Run([this] { socket_->Disable(); });
    return Kpx_Happening{0};
  });
  Client c = SocketClient();
  Client terminal(telnetPort_);
  ASSERT_TRUE(c.Send("TEST:QUIT\n"));
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_FALSE(Socket().IsEnabled());
  ASSERT_TRUE(terminal.ReadExactly(6).has_value());
  ASSERT_TRUE(terminal.Send("*IDN?\r\n"));
  EXPECT_TRUE(terminal.ReadUntil("TORVA,SSA-TEST,0,1.00\r\n").has_value());
}

// Clients that connect and close without a word, on either server. A
// closed connection frees its session at once: the five clients after them
// are all served (a session the closed ones still held would refuse one of
// them), and so are five more after those have closed in turn; only a
// sixth live client is refused.
struct ServerKind {
  const char* name;
  bool telnet;
  const char* query;
  const char* answer;
};

class ClosedClientTest : public LanTest, public ::testing::WithParamInterface<ServerKind> {
 protected:
  int Port() const { return GetParam().telnet ? telnetPort_ : socketPort_; }
};

TEST_P(ClosedClientTest, ClientsThatCloseWithoutAWordHoldNoSession) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < LanSessionPool::kSessions; ++i) {
      Client silent(Port());
      ASSERT_TRUE(silent.IsOpen());
    }
    std::vector<Client> served;
    for (int i = 0; i < LanSessionPool::kSessions; ++i) served.emplace_back(Port());
    for (size_t i = 0; i < served.size(); ++i) {
      ASSERT_TRUE(served[i].Send(GetParam().query)) << i;
      EXPECT_TRUE(served[i].ReadUntil(GetParam().answer).has_value()) << i << ": " << served[i].Pending();
    }
    if (round == 1) {
      Client sixth(Port());
      EXPECT_TRUE(sixth.ClosedByServer());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, ClosedClientTest,
                         ::testing::Values(ServerKind{"Socket", false, "*IDN?\n", "TORVA,SSA-TEST,0,1.00\n"},
                                           ServerKind{"Telnet", true, "*IDN?\r\n", "TORVA,SSA-TEST,0,1.00\r\n"}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace lan_test
