#pragma once
// The downconverter on a simulated USB bus: a running kernel stand-in with
// kelvoldr bound to the accessory's bare controller and kelvo to the
// downconverter it becomes, and the accessories plugged into it. A bare
// accessory gets its firmware from kelvoldr, comes back as the
// downconverter and gets a "\\.\Kelvo-n" device from kelvo.
//
// Thread: construction, destruction and plugging on one thread; the
// devices are used from any.
#include <memory>
#include <string>
#include <vector>

#include "kernel/kelvox_accessory.h"
#include "kernel/system.h"
#include "kernel/usb_bus.h"

namespace KelvoSim {

// The images the accessory recognises: kelvoldr's loader and main image.
KelvoxSim::Firmware AccessoryFirmware();

struct PluggedAccessory {
  std::shared_ptr<KelvoxSim::Accessory> accessory;
  int port;
};

class SimulatedBus {
 public:
  SimulatedBus();
  // Every accessory leaves the bus (the drivers see the removals), then the
  // system stops. Handles opened on the devices must be closed before.
  ~SimulatedBus();
  SimulatedBus(const SimulatedBus&) = delete;
  SimulatedBus& operator=(const SimulatedBus&) = delete;

  KernelSim::System& System() { return *system_; }
  KernelSim::UsbBus& Bus() { return system_->Bus(); }

  // Plugs an accessory: a bare one (its firmware is downloaded when it
  // starts) or a programmed one that comes as the downconverter at once.
  // Enumeration runs on; WaitIdle waits for it.
  PluggedAccessory Plug(bool programmed = false,
                        KernelSim::UsbBus::Plugging plugging = KernelSim::UsbBus::Plugging::Start);
  void WaitIdle() { Bus().WaitIdle(); }

  // "\\.\Kelvo-n" of each kelvo device that exists, in the order made.
  std::vector<std::string> DeviceNames() const;

 private:
  std::unique_ptr<KernelSim::System> system_;
  int serial_ = 0;
};

}  // namespace KelvoSim
