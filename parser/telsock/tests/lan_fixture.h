#pragma once
// The LAN tests' fixture: a UI thread with the port test kit's tree, and
// both LAN servers listening on ports the system chose.
#include <gtest/gtest.h>

#include <memory>

#include "kpx/dataformat.h"
#include "port_testkit.h"
#include "portmgr/ScpiSessionMgr.h"
#include "telsock/LanPorts.h"
#include "telsock/Telsock.h"
#include "testing/lan_client.h"

namespace lan_test {

using Client = torva::test::LanClient;
using torva::test::Eventually;
using torva::test::kPatience;
using namespace std::chrono_literals;

class LanTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { port_test::UsePortLanguage(); }

  void SetUp() override {
    ui_ = std::make_unique<port_test::UiThread>();
    port_test::SetControlPortQuery([](Scpi_Parser* parser) { return SocketPorts::Get().GetControlPort(parser); });
    ScpiSetDataFormat(scpi_formatAscii);
    ScpiSetByteOrder(0);
    ScpiSetSessionSync(false);
    ScpiSessionNotify(30003);
    for (LanSessionPool* pool : {static_cast<LanSessionPool*>(&SocketPorts::Get()),
                                 static_cast<LanSessionPool*>(&TelnetPorts::Get())}) {
      pool->SetListenPort(0);
      ASSERT_TRUE(pool->Enable());
    }
    socketPort_ = SocketPorts::Get().ListeningPort();
    telnetPort_ = TelnetPorts::Get().ListeningPort();
  }

  void TearDown() override {
    SocketPorts::Get().Disable();
    TelnetPorts::Get().Disable();
    ui_.reset();
    port_test::ClearHandlers();
    ScpiSessionNotify(30003);
    ScpiSetSessionSync(false);
    telsock_setSendStallLimit(std::chrono::seconds(60));
  }

  // A raw socket client with its session taken (it has answered a query).
  Client SocketClient() {
    Client c(socketPort_);
    EXPECT_EQ(c.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
    return c;
  }

  std::unique_ptr<port_test::UiThread> ui_;
  int socketPort_ = 0;
  int telnetPort_ = 0;
};

}  // namespace lan_test
