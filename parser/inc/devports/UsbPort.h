#pragma once
// The device-side USB port: the session "USB" driven by a USB host through
// the instrument's device-side USB connector (compat/usbdev, whose far side
// is the Unix socket <home>/run/usbtmc). A function-local singleton.
//
// Enable presents the instrument as a USBTMC/USB488 device with the
// maker's vendor id and company name, the given product text, serial text
// and product id, and hands its driver to the session; runs as the GPIB
// port's (power on, a tee slot while the parser runs). Enable and Disable
// never wait for the session's worker (see GpibPort).
//
// Thread: any; the UI thread in the program (SYSTem:COMMunicate).
#include <cstdint>
#include <mutex>
#include <string>

#include "portmgr/ScpiPort.h"

class UsbPort final : public ScpiPort, private PortRunner {
 public:
  static UsbPort& Get();

  // The maker's company name and USB vendor id, which every Enable
  // presents (set at start-up).
  void SetMaker(const std::string& company, uint16_t vendorId);
  // Opens the device unless it is open: true when it is open. Enabling an
  // open port changes nothing.
  bool Enable(const std::string& product, const std::string& serial, uint16_t productId);
  void Disable();
  bool IsEnabled() const;

 private:
  UsbPort();
  ~UsbPort() override;
  uint32_t Run(uint32_t argument) override;

  mutable std::mutex lock_;
  Kpx_PortDriver* opened_ = nullptr;
  std::string company_;
  uint16_t vendorId_ = 0;
};
