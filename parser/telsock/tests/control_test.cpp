// The control connection of a socket session: "DCL" clears the device,
// every other line is answered with a line feed, service requests arrive
// as "SRQ +<status byte>".
#include <gtest/gtest.h>

#include <string>

#include "lan_fixture.h"

namespace lan_test {
namespace {

class ControlTest : public LanTest {
 protected:
  // The control connection of the session `data` is served by, as a
  // client finds it: SYSTem:COMMunicate:LAN:CONTrol? names the port.
  Client ControlOf(Client& data, const char* source = nullptr) {
    const std::string answer = data.Query("SYST:COMM:LAN:CONT?\n");
    const int port = std::stoi(answer.substr(answer[0] == '+' ? 1 : 0));
    EXPECT_GT(port, 0) << answer;
    Client control(port, source);
    // The control connection is taken once it answers an empty line.
    if (!source) {
      EXPECT_EQ(control.Query("\n"), "\n");
    }
    return control;
  }
};

TEST_F(ControlTest, LinesOnTheControlConnection) {
  struct Case {
    std::string line;
    const char* reply;
    int clears;
  };
  const Case cases[] = {
      {"DCL\n", "DCL\n", 1},
      {"dcl\n", "DCL\n", 1},          // the line is upper-cased
      {"XYZdCl\n", "DCL\n", 1},       // ends in DCL
      {"DCL\r\n", "\n", 0},           // the CR stands in between
      {"*IDN?\n", "\n", 0},           // no SCPI here
      {"\n", "\n", 0},
      {std::string(40, 'A') + "DCL\n", "DCL\n", 1},  // longer than the line buffer
  };
  Client data = SocketClient();
  Client control = ControlOf(data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const int before = port_test::DeviceClears();
    EXPECT_EQ(control.Query(c.line), c.reply);
    EXPECT_EQ(port_test::DeviceClears() - before, c.clears);
  }
  EXPECT_TRUE(control.Silent(20ms));
  EXPECT_EQ(data.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

TEST_F(ControlTest, ADeviceClearDropsTheUnfinishedMessage) {
  Client data = SocketClient();
  Client control = ControlOf(data);
  EXPECT_EQ(data.Query("TEST:INT 7;INT?\n"), "+7\n");
  ASSERT_TRUE(data.Send("TEST:INT 8;:TEST:STR 'never ended"));
  EXPECT_EQ(control.Query("DCL\n"), "DCL\n");
  // Whether or not the parser had reached the first unit, the string and
  // what follows are gone.
  const std::string answer = data.Query("TEST:STR?;:TEST:INT?\n");
  EXPECT_TRUE(answer == "\"\";+7\n" || answer == "\"\";+8\n") << answer;
  EXPECT_EQ(data.Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(ControlTest, ServiceRequestsArriveOnTheControlConnection) {
  Client data = SocketClient();
  Client control = ControlOf(data);
  ASSERT_TRUE(data.Send("*SRE 32;*ESE 1;*OPC\n"));
  EXPECT_EQ(control.ReadLine(), "SRQ +96\n");  // ESB and RQS
  ASSERT_TRUE(data.Send("*OPC\n"));            // ESB is set already
  EXPECT_EQ(data.Query("*ESR?\n"), "+129\n");  // operation complete and power on
  ASSERT_TRUE(data.Send("*OPC\n"));
  EXPECT_EQ(control.ReadLine(), "SRQ +96\n");
  // Message available raises a request when enabled.
  ASSERT_TRUE(data.Send("*CLS;*SRE 16\n*IDN?\n"));
  EXPECT_EQ(control.ReadLine(), "SRQ +80\n");
  EXPECT_EQ(data.ReadLine(), "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_TRUE(control.Silent(20ms));
}

TEST_F(ControlTest, EnablingABitThatIsSetRaisesTheRequestAtOnce) {
  Client data = SocketClient();
  Client control = ControlOf(data);
  ASSERT_TRUE(data.Send("*ESE 1;*OPC\n"));
  EXPECT_EQ(data.Query("*STB?\n"), "+32\n");
  EXPECT_TRUE(control.Silent(20ms));
  ASSERT_TRUE(data.Send("*SRE 32\n"));
  EXPECT_EQ(control.ReadLine(), "SRQ +96\n");
}

TEST_F(ControlTest, ASecondControlConnectionReplacesAndClosesTheFirst) {
  Client data = SocketClient();
  Client first = ControlOf(data);
  Client second = ControlOf(data);
  EXPECT_TRUE(first.ClosedByServer());
  ASSERT_TRUE(data.Send("*SRE 32;*ESE 1;*OPC\n"));
  EXPECT_EQ(second.ReadLine(), "SRQ +96\n");
  EXPECT_EQ(second.Query("DCL\n"), "DCL\n");
}

TEST_F(ControlTest, AControlConnectionFromAnotherAddressIsRefused) {
  Client data = SocketClient();
  Client control = ControlOf(data);
  Client stranger = ControlOf(data, "127.0.0.2");
  if (!stranger.IsOpen()) GTEST_SKIP() << "127.0.0.2 cannot be bound here";
  EXPECT_TRUE(stranger.ClosedByServer());
  EXPECT_EQ(control.Query("DCL\n"), "DCL\n");  // the session's own stays
}

// With session sync on, *OPC? waits for the operation-complete gate; the
// other sessions run meanwhile, and a device clear ends the wait without
// an answer.
TEST_F(ControlTest, ADeviceClearEndsAnOpcQueryThatWaitsForTheGate) {
  Sessions().SetSessionSync(true);
  Sessions().Notify(BrellScpi::kGateClose);
  Client data = SocketClient();
  Client control = ControlOf(data);
  Client other = SocketClient();
  ASSERT_TRUE(data.Send("*OPC?\n"));
  EXPECT_EQ(other.Query("TEST:INT 4;INT?\n"), "+4\n");
  EXPECT_TRUE(data.Silent(20ms));
  EXPECT_EQ(control.Query("DCL\n"), "DCL\n");
  EXPECT_EQ(data.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_FALSE(Sessions().GateOpen());
  // Armed while the gate is closed, operation complete comes when it opens.
  ASSERT_TRUE(data.Send("*SRE 32;*ESE 1;*OPC\n"));
  EXPECT_EQ(data.Query("*ESR?\n"), "+128\n");  // power on, no operation complete yet
  Sessions().Notify(BrellScpi::kGateOpenDeliver);
  EXPECT_EQ(control.ReadLine(), "SRQ +96\n");
  ASSERT_TRUE(data.Send("*OPC?\n"));
  EXPECT_EQ(data.ReadLine(), "+1\n");
}

}  // namespace
}  // namespace lan_test
