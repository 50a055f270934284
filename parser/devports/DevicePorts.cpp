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

constexpr size_t kScratchSize = 65536;

}  // namespace

BusPort::BusPort(const char* name) : ScpiPort(kScratchSize, name) {}
BusPort::~BusPort() {
  Disable();
  StopWorker();
}

// One run: power on, then the parser over the driver with the broadcast
// status happenings reaching the session meanwhile.
uint32_t BusPort::RunSession() {
  Kpx_PortDriver* driver = TakePendingDriver();
  if (!driver) return 0;
  Shr_HappeningReporter* reporter = Reporter();
  reporter->Connect("stream", driver);
  reporter->Report(shr_hapPowerOn);
  AcquireTeeSlot(reporter);
  int result = 0;
  Parser()->Run(&result);
  ReleaseTeeSlot(reporter);
  reporter->Connect("stream", nullptr);
  return static_cast<uint32_t>(result);
}

bool BusPort::EnableLocked(const std::function<std::unique_ptr<msgdev::Endpoint>()>& open) {
  if (!IsBuilt()) return false;
  CreateWorker(runner_);
  if (opened_) return true;
  opened_ = DeviceDriver::Create(ScpiSessionMgr::Get().Memory(), open());
  if (opened_) AttachDriver(opened_);
  return opened_ != nullptr;
}

void BusPort::Disable() {
  std::scoped_lock guard(lock_);
  if (!opened_) return;
  opened_ = nullptr;
  AttachDriver(nullptr);
}

bool BusPort::IsEnabled() const {
  std::scoped_lock guard(lock_);
  return opened_ != nullptr;
}

bool ChangeAddress(int* address, int requested, Kpx_PortDriver* open) {
  if (requested < 0 || requested > 30 || requested == *address) return false;
  if (open) open->ControlWith(kpx_controlBusAddress, requested);
  *address = requested;
  return true;
}

}  // namespace devports

// ---- GPIB ----------------------------------------------------------------------------------

GpibPort& GpibPort::Get() {
  static GpibPort port;
  return port;
}

GpibPort::GpibPort() : BusPort("GPIB") {}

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
  devports::ChangeAddress(&address_, address, opened_);
}

int GpibPort::GetAddress() const {
  std::scoped_lock guard(lock_);
  return address_;
}

// ---- USB ------------------------------------------------------------------------------------

UsbPort& UsbPort::Get() {
  static UsbPort port;
  return port;
}

UsbPort::UsbPort() : BusPort("USB") {}

void UsbPort::SetMaker(const std::string& company, uint16_t vendorId) {
  std::scoped_lock guard(lock_);
  company_ = company;
  vendorId_ = vendorId;
}

bool UsbPort::Enable(const std::string& product, const std::string& serial, uint16_t productId) {
  std::scoped_lock guard(lock_);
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
