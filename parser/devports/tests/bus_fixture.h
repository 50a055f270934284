#pragma once
// The bus port tests' fixture: a fresh home, a UI thread with the port test
// kit's tree, and the ports off at the end.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bus_clients.h"
#include "devports/GpibPort.h"
#include "devports/UsbPort.h"
#include "kpx/dataformat.h"
#include "port_testkit.h"
#include "portmgr/ScpiSessionMgr.h"
#include "testing/temp_home.h"

namespace bus_port_test {

class BusPortTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { port_test::UsePortLanguage(); }

  void SetUp() override {
    ui_ = std::make_unique<port_test::UiThread>();
    ScpiSetDataFormat(scpi_formatAscii);
    ScpiSetByteOrder(0);
    ScpiSessionNotify(30003);
    UsbPort::Get().SetMaker("Torva Test Works", 0x1234);
  }

  void TearDown() override {
    GpibPort::Get().Disable();
    UsbPort::Get().Disable();
    ui_.reset();
    port_test::ClearHandlers();
  }

  std::filesystem::path GpibSocket() const { return home_ / "run" / "gpib"; }
  std::filesystem::path UsbSocket() const { return home_ / "run" / "usbtmc"; }

  static bool EnableUsb() { return UsbPort::Get().Enable("SSA-TEST", "SN0042", 0x0E09); }

  // A configured USB host.
  std::unique_ptr<bus_test::UsbHost> UsbClient() {
    auto host = std::make_unique<bus_test::UsbHost>(UsbSocket());
    EXPECT_TRUE(host->Configure());
    return host;
  }

  torva::test::TempHome home_;
  std::unique_ptr<port_test::UiThread> ui_;
};

}  // namespace bus_port_test
