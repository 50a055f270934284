// The bus ports: GPIB and the device-side USB port.
#include "devports/BusPort.h"
#include "devports/DeviceDriver.h"
#include "devports/GpibPort.h"
#include "devports/UsbPort.h"
#include "fs/home.h"
#include "gpib/gpib.h"
#include "kpx/parser.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "portmgr/ScpiSessionMgr.h"
#include "usbdev/usb_device.h"

namespace devports {
namespace {

// Opens and closes the bus interfaces and hands their drivers to the session machinery. The GPIB
// and USB ports differ in the setup they fill in; each passes an opener to the shared
// EnableLocked, which wraps the resulting endpoint in a DeviceDriver and attaches it. The pointer
// to the open driver doubles as the enabled state, and lock_ guards it together with the GPIB
// address.
constexpr size_t kScratchSize = 65536;

// One run: power on, then the parser over the driver with the broadcast
// status happenings reaching the session meanwhile.
constexpr SessionRun kBusRun{.presetStatus = false, .teeSlotForLife = false, .endOfRun = nullptr};

}  // namespace

BusPort::BusPort(ScpiSessionMgr& sessions, const char* name) : ScpiPort(sessions, kScratchSize, name) {}
BusPort::~BusPort() {
  // Disable releases lock_ before the worker is stopped, so StopWorker runs without it.
  Disable();
  StopWorker();
}

// The caller holds lock_. The opener runs at most once, and not at all when a driver is already
// open.
bool BusPort::EnableLocked(const std::function<std::unique_ptr<msgdev::Endpoint>()>& open) {
  if (!IsBuilt()) return false;
  // The sessions stay started even if the open below fails, and a later call can try again.
  StartSessions(kBusRun);
  if (opened_) return true;
  opened_ = DeviceDriver::Create(Sessions().Memory(), open());
  if (opened_) AttachDriver(opened_);
  return opened_ != nullptr;
}

void BusPort::Disable() {
  std::scoped_lock guard(lock_);
  if (!opened_) return;
  // Forgotten before it is detached, so opened_ does not outlast the port's hold on the driver.
  opened_ = nullptr;
  AttachDriver(nullptr);
}

bool BusPort::IsEnabled() const {
  std::scoped_lock guard(lock_);
  return opened_ != nullptr;
}

bool ChangeAddress(int* address, int requested, Kpx_PortDriver* open) {
  // With 5 set, requests for 31, -1 or 5 return false and change nothing; 30 reaches the open
  // driver and is stored.
  if (requested < 0 || requested > 30 || requested == *address) return false;
  if (open) open->ControlWith(kpx_controlBusAddress, requested);
  *address = requested;
  return true;
}

}  // namespace devports

// ---- GPIB ----------------------------------------------------------------------------------

GpibPort::GpibPort(ScpiSessionMgr& sessions) : BusPort(sessions, "GPIB") {}

bool GpibPort::Enable() {
  std::scoped_lock guard(lock_);
  return EnableLocked([this] {
    gpib::Setup setup;
    setup.socketPath = torva_fs::InstrumentHome() / "run" / "gpib";
    setup.primaryAddress = address_;
    return gpib::OpenInterface(setup, nullptr);
  });
}

void GpibPort::SetAddress(int address) {
  std::scoped_lock guard(lock_);
  // While the port is closed the address is just stored, and the next Enable puts it in the setup.
  devports::ChangeAddress(&address_, address, opened_);
}

int GpibPort::GetAddress() const {
  std::scoped_lock guard(lock_);
  return address_;
}

// ---- USB ------------------------------------------------------------------------------------

UsbPort::UsbPort(ScpiSessionMgr& sessions, const std::string& company, uint16_t vendorId)
    : BusPort(sessions, "USB"), company_(company), vendorId_(vendorId) {}

bool UsbPort::Enable(const std::string& product, const std::string& serial, uint16_t productId) {
  std::scoped_lock guard(lock_);
  // Capturing by reference works because the opener runs before this call returns. On an open port
  // the new names and product id are ignored.
  return EnableLocked([&] {
    usbdev::Setup setup;
    setup.socketPath = torva_fs::InstrumentHome() / "run" / "usbtmc";
    setup.description.vendorId = vendorId_;
    setup.description.productId = productId;
    setup.description.manufacturer = company_;
    setup.description.product = product;
    setup.description.serialNumber = serial;
    return usbdev::usb_Open(setup, nullptr);
  });
}
