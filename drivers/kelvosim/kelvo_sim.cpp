// The simulated downconverter set-up: the drivers loaded and bound, the
// accessories plugged.
#include "kelvosim/kelvo_sim.h"

#include "kelvo/kelvo.h"
#include "kelvoldr/kelvoldr.h"
#include "kelvosim/factory_eeprom.h"
#include "stx/string.h"

namespace KelvoSim {
namespace {

// One span for each data record, without merging neighbours; the end record is left out.
KelvoxSim::MemoryImage ImageOf(const KELVOLDR_IMAGE_RECORD* record) {
  KelvoxSim::MemoryImage image;
  for (; record->type == 0; ++record)
    image.push_back(KelvoxSim::MemorySpan{record->address,
                                          std::vector<std::uint8_t>(record->data, record->data + record->length)});
  return image;
}

const std::u16string kLinkPrefix = u"\\DosDevices\\Kelvo-";

}  // namespace

KelvoxSim::Firmware AccessoryFirmware() {
  return KelvoxSim::Firmware{ImageOf(kelvoldr_loader_image), ImageOf(kelvoldr_main_image)};
}

// The product ID picks the driver: a bare controller gets the loader, and the same accessory gets
// kelvo once it returns with the downconverter's ID.
SimulatedBus::SimulatedBus() : system_(std::make_unique<KernelSim::System>()) {
  PDRIVER_OBJECT loader = system_->LoadDriver("kelvoldr", &kelvoldr_driver_entry);
  PDRIVER_OBJECT kelvo = system_->LoadDriver("kelvo", &kelvo_driver_entry);
  Bus().BindDriver(KelvoxSim::kVendorId, KelvoxSim::kBareProductId, loader);
  Bus().BindDriver(KelvoxSim::kVendorId, KelvoxSim::kDownconverterProductId, kelvo);
}

SimulatedBus::~SimulatedBus() = default;

PluggedAccessory SimulatedBus::Plug(bool programmed, KernelSim::UsbBus::Plugging plugging) {
  // Counted up before use, so the first is KV000001.
  const std::string serial = stx::format("KV%06d", ++serial_);
  auto accessory = std::make_shared<KelvoxSim::Accessory>(AccessoryFirmware(), serial, programmed);
  auto firmware = std::make_shared<KelvoxSim::DownconverterFirmware>(FactoryEeprom(serial));
  // Set before plugging, because enumeration can begin at once and the firmware must be there to
  // answer.
  accessory->SetCommandHandler(firmware);
  const int port = Bus().Plug(accessory, plugging);
  DeviceChanged();
  return PluggedAccessory{accessory, port, firmware};
}

void SimulatedBus::Unplug(int port) {
  Bus().Unplug(port);
  DeviceChanged();
}

// Without a sink this returns at once, so Plug and Unplug do not wait for enumeration; with one
// they block until the bus is idle.
void SimulatedBus::DeviceChanged() {
  if (!deviceChange_) return;
  WaitIdle();
  deviceChange_();
}

std::vector<std::string> SimulatedBus::DeviceNames() const {
  std::vector<std::string> names;
  // Twelve characters, "\DosDevices\", are cut off, so \DosDevices\Kelvo-0 becomes \\.\Kelvo-0.
  // Links with another prefix are passed over.
  for (const std::u16string& link : system_->SymbolicLinks())
    if (link.rfind(kLinkPrefix, 0) == 0) names.push_back("\\\\.\\" + KernelSim::Narrow(link.substr(12)));
  return names;
}

}  // namespace KelvoSim
