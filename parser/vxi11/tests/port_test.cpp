// The VXI-11 port's own behaviour: enabling that cannot serve, disabling
// that lets the clients go and frees the ports, and the address.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "vxi11_fixture.h"

namespace vxi11_test {
namespace {

using namespace std::chrono_literals;

// A port that cannot listen reports itself disabled and says why.
TEST_F(Vxi11Test, AnEnableThatCannotListenLeavesThePortDisabled) {
  Vxi11().Disable();
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // past the connections' TIME_WAIT
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port_);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  Vxi11().SetListenPort(port_);
  EXPECT_FALSE(Vxi11().Enable());
  EXPECT_FALSE(Vxi11().IsEnabled());
  EXPECT_EQ(Vxi11().ListeningPort(), 0);
  EXPECT_NE(Vxi11().Problem(), "");
  close(taken);
  EXPECT_TRUE(Vxi11().Enable());
  EXPECT_EQ(Vxi11().ListeningPort(), port_);
}

// Disabling ends a read in progress and the clients' connections, and the
// same port serves again at once.
TEST_F(Vxi11Test, DisablingLetsClientsGoAndFreesThePort) {
  EXPECT_TRUE(Vxi11().Enable());  // already: nothing changes
  EXPECT_EQ(Vxi11().ListeningPort(), port_);
  auto reader = NewClient();
  const auto link = reader->CreateLink("inst0");
  auto read = std::async(std::launch::async, [&] { return reader->Read(link.lid, 100, 60000); });
  EXPECT_EQ(read.wait_for(50ms), std::future_status::timeout);
  Vxi11().Disable();
  EXPECT_FALSE(Vxi11().IsEnabled());
  const auto ended = read.get();
  EXPECT_TRUE(ended.error == 23 || reader->LastStatus() != RPC_SUCCESS);
  EXPECT_NE(client_->Write(link_.lid, "*CLS\n").error, 0);
  Vxi11().Disable();
  Vxi11().SetListenPort(port_);
  ASSERT_TRUE(Vxi11().Enable());
  Client again("127.0.0.1", port_);
  const auto fresh = again.CreateLink("inst0");
  EXPECT_EQ(again.Query(fresh.lid, "*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

TEST_F(Vxi11Test, TheAddressTakesZeroToThirty) {
  struct Row {
    int sent;
    int address;
  };
  for (const Row& row : {Row{5, 5}, Row{31, 5}, Row{-1, 5}, Row{0, 0}, Row{30, 30}}) {
    SCOPED_TRACE(row.sent);
    Vxi11().SetAddress(row.sent);
    EXPECT_EQ(Vxi11().GetAddress(), row.address);
    EXPECT_EQ(client_->CreateLink("gpib0," + std::to_string(row.address)).error, 0);
  }
}

}  // namespace
}  // namespace vxi11_test
