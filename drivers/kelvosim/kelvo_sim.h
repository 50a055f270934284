#pragma once
// The downconverter on a simulated USB bus: a running kernel stand-in with
// kelvoldr bound to the accessory's bare controller and kelvo to the
// downconverter it becomes, and the accessories plugged into it. A bare
// accessory gets its firmware from kelvoldr, comes back as the
// downconverter and gets a "\\.\Kelvo-n" device from kelvo.
//
// Thread: construction, destruction and plugging on one thread; the
// devices are used from any.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kelvox_accessory.h"
#include "kernel/kelvox_firmware.h"
#include "kernel/system.h"
#include "kernel/usb_bus.h"

namespace KelvoSim {

// The images the accessory recognises: kelvoldr's loader and main image.
KelvoxSim::Firmware AccessoryFirmware();

// An accessory on the bus and the firmware that serves its commands (the
// factory EEPROM, its logic programmed, healthy).
struct PluggedAccessory {
  std::shared_ptr<KelvoxSim::Accessory> accessory;
  int port;
  std::shared_ptr<KelvoxSim::DownconverterFirmware> firmware;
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
  // Its serial numbers count up from "KV000001"; its command firmware
  // holds the factory EEPROM with that serial number.
  // Enumeration runs on; WaitIdle waits for it.
  PluggedAccessory Plug(bool programmed = false,
                        KernelSim::UsbBus::Plugging plugging = KernelSim::UsbBus::Plugging::Start);
  void WaitIdle() { Bus().WaitIdle(); }
  // Takes the accessory of port off the bus.
  void Unplug(int port);
  // Called after each later arrival or removal, once its enumeration is
  // done, on the thread that plugged or unplugged (the program posts its
  // device-change message from it). Null: none.
  void SetDeviceChangeSink(std::function<void()> sink) { deviceChange_ = std::move(sink); }

  // "\\.\Kelvo-n" of each kelvo device that exists, in the order made.
  std::vector<std::string> DeviceNames() const;

 private:
  void DeviceChanged();

  std::unique_ptr<KernelSim::System> system_;
  int serial_ = 0;
  std::function<void()> deviceChange_;
};

}  // namespace KelvoSim
