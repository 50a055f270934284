#pragma once
// The VXI-11 tests' fixture: a UI thread with the port test kit's tree, a
// port manager of the test's own and the VXI-11 port over it, enabled on a
// free port, with clients of its core and abort channels. The test program runs in a network namespace of its own
// (testing/netns_exec), where the port's own port mapper serves port 111;
// without namespaces it uses the host's rpcbind.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "kpx/dataformat.h"
#include "port_testkit.h"
#include "port_mapper.h"
#include "portmgr/ScpiSessionMgr.h"
#include "vxi11/Vxi11Port.h"
#include "vxi11_client.h"

namespace vxi11_test {

class Vxi11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PortMapperProblem(), "");
    ui_ = std::make_unique<port_test::UiThread>();
    sessions_ = std::make_unique<ScpiSessionMgr>(port_test::PortLanguage());
    vxi11_ = std::make_unique<Vxi11Port>(*sessions_);
    ScpiSetDataFormat(scpi_formatAscii);
    ScpiSetByteOrder(0);
    vxi11_->SetListenPort(0);
    ASSERT_TRUE(vxi11_->Enable()) << vxi11_->Problem();
    port_ = static_cast<uint16_t>(vxi11_->ListeningPort());
    client_ = NewClient();
    link_ = client_->CreateLink("inst0");
    ASSERT_EQ(link_.error, 0);
    ASSERT_EQ(client_->Query(link_.lid, "*CLS;*SRE 0;*ESE 0;*OPC?\n"), "+1\n");  // power on reported: cleared
  }

  // The port goes while the UI thread still serves the commands its
  // session may be waiting for.
  void TearDown() override {
    client_.reset();
    vxi11_.reset();
    ui_.reset();
    sessions_.reset();
    port_test::ClearHandlers();
  }

  Vxi11Port& Vxi11() { return *vxi11_; }
  ScpiSessionMgr& Sessions() { return *sessions_; }

  std::unique_ptr<Client> NewClient() { return std::make_unique<Client>("127.0.0.1", port_); }
  std::unique_ptr<Client> AbortClient() {
    return std::make_unique<Client>("127.0.0.1", static_cast<uint16_t>(link_.abortPort), kAbortChannel);
  }

  std::unique_ptr<port_test::UiThread> ui_;
  std::unique_ptr<ScpiSessionMgr> sessions_;
  std::unique_ptr<Vxi11Port> vxi11_;
  uint16_t port_ = 0;
  std::unique_ptr<Client> client_;
  Client::Link link_;
};

}  // namespace vxi11_test
