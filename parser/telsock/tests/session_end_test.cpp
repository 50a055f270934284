// Every way a connection ends gives its session back: clients that flood
// the server without reading and then close, stay or close their sending
// side; clients that close their sending side after their last command
// (they get their answers, then the end); bursts of clients that connect
// and close at once.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "kpx/memmgr.h"
#include "lan_fixture.h"

namespace lan_test {
namespace {

struct Server {
  const char* name;
  bool telnet;
  const char* lineEnd;  // what ends a line the client types
  const char* answerEnd;  // what ends an answer line
};

const Server kServers[] = {{"Socket", false, "\n", "\n"}, {"Telnet", true, "\r\n", "\r\n"}};

std::string ServerName(const ::testing::TestParamInfo<Server>& row) { return row.param.name; }

class SessionEndTest : public LanTest {
 protected:
  int Port(const Server& server) const { return server.telnet ? telnetPort_ : socketPort_; }
  LanSessionPool& Pool(const Server& server) const {
    return server.telnet ? static_cast<LanSessionPool&>(*telnet_) : static_cast<LanSessionPool&>(*socket_);
  }
  std::string Identity(const Server& server) const {
    return std::string("TORVA,SSA-TEST,0,1.00") + server.answerEnd;
  }
  // A client of the server whose session is taken (it has been answered).
  Client Served(const Server& server) {
    Client c(Port(server));
    EXPECT_TRUE(c.Send(std::string("*IDN?") + server.lineEnd));
    EXPECT_TRUE(c.ReadUntil(Identity(server)).has_value()) << c.Pending();
    return c;
  }
  // Every session of the server is free: five clients at once are all
  // served (a session a gone client still held would refuse one of them).
  void ExpectFiveServed(const Server& server) {
    std::vector<Client> clients;
    for (int i = 0; i < LanSessionPool::kSessions; ++i) clients.emplace_back(Port(server));
    for (size_t i = 0; i < clients.size(); ++i) {
      ASSERT_TRUE(clients[i].Send(std::string("*IDN?") + server.lineEnd)) << i;
      EXPECT_TRUE(clients[i].ReadUntil(Identity(server)).has_value()) << i << ": " << clients[i].Pending();
    }
  }
};

// ---- Clients that flood without reading -----------------------------------------------

enum class Leaving { Close, Stay, HalfClose };

struct LeavingRow {
  const char* name;
  Leaving how;
};

const LeavingRow kLeavings[] = {{"Closes", Leaving::Close}, {"Stays", Leaving::Stay}, {"HalfCloses", Leaving::HalfClose}};

class FloodTest : public SessionEndTest, public ::testing::WithParamInterface<std::tuple<Server, LeavingRow>> {};

// Five clients in turn send queries with large answers (the telnet server
// echoes them as well) and never read, until the server is stuck: its
// input buffer is full and its sends wait. Then each closes (a reset,
// since answers are unread: seen at once), stays connected or closes its
// sending side (both dropped by the send stall limit); either way its
// session comes free. Then five well-behaved clients are all served.
TEST_P(FloodTest, FloodingClientsInTurnGiveTheirSessionsBack) {
  const auto& [server, leaving] = GetParam();
  if (leaving.how != Leaving::Close) Pool(server).SetSendStallLimit(200ms);
  {
    Client setter(socketPort_);
    std::string list = "TEST:RLIS 1";
    for (int i = 2; i <= 1601; ++i) list += "," + std::to_string(i) + ".25";
    EXPECT_EQ(setter.Query(list + ";*OPC?\n"), "+1\n");
  }
  const std::string flood = std::string("TEST:RLIS?") + server.lineEnd;
  std::vector<Client> stayed;
  for (int i = 0; i < LanSessionPool::kSessions; ++i) {
    SCOPED_TRACE(i);
    Client flooder = Served(server);
    ASSERT_TRUE(flooder.FloodWithoutReading(flood));
    if (leaving.how == Leaving::HalfClose) flooder.ShutdownSend();
    if (leaving.how == Leaving::Close) flooder.Close();
    EXPECT_TRUE(Eventually([&] { return Pool(server).ActiveSessions() == 0; }));
    if (leaving.how != Leaving::Close) stayed.push_back(std::move(flooder));
  }
  ExpectFiveServed(server);
  for (Client& c : stayed) EXPECT_TRUE(c.ClosedByServer());
}

INSTANTIATE_TEST_SUITE_P(Clients, FloodTest, ::testing::Combine(::testing::ValuesIn(kServers), ::testing::ValuesIn(kLeavings)),
                         [](const auto& row) {
                           return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).name;
                         });

// ---- Clients that close their sending side --------------------------------------------

class HalfCloseTest : public SessionEndTest, public ::testing::WithParamInterface<Server> {};

// A client that closes its sending side after its last command gets every
// answer and then the end of the connection, and its session is free
// again. A last line without its line feed runs as if it had one.
TEST_P(HalfCloseTest, TheClientGetsItsAnswersThenTheEnd) {
  const Server& server = GetParam();
  Client c(Port(server));
  const std::string end = server.lineEnd;
  ASSERT_TRUE(c.Send("TEST:INT 12;INT?" + end + "*IDN?" + end + "TEST:INT 13;INT?"));
  c.ShutdownSend();
  for (const std::string answer : {"+12", "TORVA,SSA-TEST,0,1.00", "+13"}) {
    EXPECT_TRUE(c.ReadUntil(answer + server.answerEnd).has_value()) << answer << ": " << c.Pending();
  }
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_TRUE(Eventually([&] { return Pool(server).ActiveSessions() == 0; }));
  ExpectFiveServed(server);
}

// A client that closes after a last line without its line feed: the line
// still runs. The telnet client reads what the server sends (the options,
// the echo), as terminals do: a client that closes with data unread resets
// the connection, which drops what it sent.
TEST_P(HalfCloseTest, ALastLineWithoutItsLineFeedRunsBeforeAClose) {
  const Server& server = GetParam();
  {
    Client brief(Port(server));
    const std::string line = "TEST:STR 'tail'";
    ASSERT_TRUE(brief.Send(line));
    if (server.telnet) {
      EXPECT_TRUE(brief.ReadUntil(line).has_value());
    }
  }
  Client other = SocketClient();
  EXPECT_TRUE(Eventually([&other] { return other.Query("TEST:STR?\n") == "\"tail\"\n"; }));
}

INSTANTIATE_TEST_SUITE_P(Servers, HalfCloseTest, ::testing::ValuesIn(kServers), ServerName);

// ---- Connect bursts ---------------------------------------------------------------------

class BurstTest : public SessionEndTest, public ::testing::WithParamInterface<Server> {};

// Two hundred clients connect and close without pause: every connect
// succeeds, and afterwards five clients are served and a sixth live one is
// refused, as ever. (How fast the burst goes is measured in bench_torva_lan.)
TEST_P(BurstTest, ABurstOfConnectionsLeavesEverySessionFree) {
  const Server& server = GetParam();
  for (int i = 0; i < 200; ++i) {
    Client c;
    ASSERT_TRUE(c.Connect(Port(server))) << i;
  }
  std::vector<Client> five;
  for (int i = 0; i < LanSessionPool::kSessions; ++i) five.push_back(Served(server));
  Client sixth(Port(server));
  EXPECT_TRUE(sixth.ClosedByServer());
  ASSERT_TRUE(five.back().Send(std::string("*IDN?") + server.lineEnd));
  EXPECT_TRUE(five.back().ReadUntil(Identity(server)).has_value());
}

INSTANTIATE_TEST_SUITE_P(Servers, BurstTest, ::testing::ValuesIn(kServers), ServerName);

// The accept thread only accepts: while one connection's offer waits (as
// it does for a session whose client is leaving), the next connection is
// offered all the same.
TEST(LanServerTest, ANewConnectionIsOfferedWhileAnEarlierOfferWaits) {
  struct Offers {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
    bool release = false;
  } offers;
  const auto offer = [](Kpx_PortDriver*, int connected, void* context) {
    auto& o = *static_cast<Offers*>(context);
    if (!connected) return 0;
    std::unique_lock lock(o.lock);
    const bool first = ++o.count == 1;
    o.changed.notify_all();
    if (first) o.changed.wait_for(lock, kPatience, [&o] { return o.release; });
    return 9;  // refused: the connection closes itself
  };
  Kpx_Ptr<Kpx_MemMgr> mm = Kpx_MemMgr::Create();
  int error = 0;
  Telsock_Server* server = telsock_openServer(false, 0, -1, 0, *mm, offer, &offers, &error);
  ASSERT_NE(server, nullptr) << error;
  Client waiting(telsock_serverPort(server));
  Client next(telsock_serverPort(server));
  {
    std::unique_lock lock(offers.lock);
    EXPECT_TRUE(offers.changed.wait_for(lock, kPatience, [&offers] { return offers.count == 2; }));
    offers.release = true;
    offers.changed.notify_all();
  }
  EXPECT_TRUE(waiting.ClosedByServer());
  EXPECT_TRUE(next.ClosedByServer());
  telsock_closeServer(server);
}

}  // namespace
}  // namespace lan_test
