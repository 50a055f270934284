#pragma once
// The device-side USB port: the session "USB" driven by a USB host through
// the instrument's device-side USB connector (compat/usbdev, whose far side
// is the Unix socket <home>/run/usbtmc). Enabling and disabling as every
// bus port (devports/BusPort.h).
//
// Thread: as every bus port (devports/BusPort.h).
#include <cstdint>
#include <string>

#include "devports/BusPort.h"

class UsbPort final : public devports::BusPort {
 public:
  // company, vendorId: the maker's company name and USB vendor id, which
  // every Enable presents.
  UsbPort(ScpiSessionMgr& sessions, const std::string& company, uint16_t vendorId);
  ~UsbPort() override = default;

  // Presents the instrument as a USBTMC/USB488 device with the maker's
  // identity, the product text, serial text and product id, unless it is
  // open: true when it is open. Enabling an open port changes nothing.
  bool Enable(const std::string& product, const std::string& serial, uint16_t productId);

 private:
  const std::string company_;
  const uint16_t vendorId_;
};
