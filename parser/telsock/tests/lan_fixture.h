#pragma once
// The LAN tests' fixture: a UI thread with the port test kit's tree, a port
// manager of the test's own, and both LAN servers over it, listening on
// ports the system chose.
#include <gtest/gtest.h>

#include <memory>

#include "ScpiMgr/ScpiBridge.h"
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
  void SetUp() override {
    ui_ = std::make_unique<port_test::UiThread>();
    sessions_ = std::make_unique<ScpiSessionMgr>(port_test::PortLanguage());
    socket_ = std::make_unique<SocketPorts>(*sessions_);
    telnet_ = std::make_unique<TelnetPorts>(*sessions_);
    port_test::SetControlPortQuery([this](Scpi_Parser* parser) { return socket_->GetControlPort(parser); });
    ScpiSetDataFormat(scpi_formatAscii);
    ScpiSetByteOrder(0);
    for (LanSessionPool* pool : {static_cast<LanSessionPool*>(socket_.get()), static_cast<LanSessionPool*>(telnet_.get())}) {
      pool->SetListenPort(0);
      ASSERT_TRUE(pool->Enable());
    }
    socketPort_ = socket_->ListeningPort();
    telnetPort_ = telnet_->ListeningPort();
  }

  // The pools go while the UI thread still serves the commands their
  // sessions may be waiting for.
  void TearDown() override {
    port_test::SetControlPortQuery(nullptr);
    socket_.reset();
    telnet_.reset();
    sessions_.reset();
    ui_.reset();
    port_test::ClearHandlers();
  }

  SocketPorts& Socket() { return *socket_; }
  TelnetPorts& Telnet() { return *telnet_; }
  ScpiSessionMgr& Sessions() { return *sessions_; }

  // A raw socket client with its session taken (it has answered a query).
  Client SocketClient() {
    Client c(socketPort_);
    EXPECT_EQ(c.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
    return c;
  }

  std::unique_ptr<port_test::UiThread> ui_;
  std::unique_ptr<ScpiSessionMgr> sessions_;
  std::unique_ptr<SocketPorts> socket_;
  std::unique_ptr<TelnetPorts> telnet_;
  int socketPort_ = 0;
  int telnetPort_ = 0;
};

}  // namespace lan_test
