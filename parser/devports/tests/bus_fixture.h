#pragma once
// The bus port tests' fixture: a fresh home, a UI thread with the port test
// kit's tree, a port manager of the test's own with the GPIB and USB ports
// over it (off until a test enables them), gone at the end.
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
  void SetUp() override {
    ui_ = std::make_unique<port_test::UiThread>();
    sessions_ = std::make_unique<ScpiSessionMgr>(port_test::PortLanguage());
    gpibPort_ = std::make_unique<GpibPort>(*sessions_);
    usbPort_ = std::make_unique<UsbPort>(*sessions_, "Torva Test Works", 0x1234);
    ScpiSetDataFormat(scpi_formatAscii);
    ScpiSetByteOrder(0);
  }

  // The ports go while the UI thread still serves the commands their
  // sessions may be waiting for.
  void TearDown() override {
    gpibPort_.reset();
    usbPort_.reset();
    ui_.reset();
    sessions_.reset();
    port_test::ClearHandlers();
  }

 public:
  GpibPort& Gpib() { return *gpibPort_; }
  UsbPort& Usb() { return *usbPort_; }
  ScpiSessionMgr& Sessions() { return *sessions_; }

 protected:
  std::filesystem::path GpibSocket() const { return home_ / "run" / "gpib"; }
  std::filesystem::path UsbSocket() const { return home_ / "run" / "usbtmc"; }

  bool EnableUsb() { return usbPort_->Enable("SSA-TEST", "SN0042", 0x0E09); }

  // A configured USB host.
  std::unique_ptr<bus_test::UsbHost> UsbClient() {
    auto host = std::make_unique<bus_test::UsbHost>(UsbSocket());
    EXPECT_TRUE(host->Configure());
    return host;
  }

  torva::test::TempHome home_;
  std::unique_ptr<port_test::UiThread> ui_;
  std::unique_ptr<ScpiSessionMgr> sessions_;
  std::unique_ptr<GpibPort> gpibPort_;
  std::unique_ptr<UsbPort> usbPort_;
};

}  // namespace bus_port_test
