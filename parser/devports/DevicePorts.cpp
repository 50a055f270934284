// The GPIB and the device-side USB port.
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

namespace devports_impl {
namespace {

constexpr size_t kScratchSize = 65536;

// One run of a bus port: power on, then the parser over the driver with
// the broadcast status happenings reaching the session meanwhile.
uint32_t RunBusSession(ScpiPort& port, Kpx_PortDriver* driver) {
  if (!driver) return 0;
  Shr_HappeningReporter* reporter = port.Reporter();
  reporter->Connect("stream", driver);
  reporter->Report(shr_hapPowerOn);
  AcquireTeeSlot(reporter);
  int result = 0;
  port.Parser()->Run(&result);
  ReleaseTeeSlot(reporter);
  reporter->Connect("stream", nullptr);
  return static_cast<uint32_t>(result);
}

// The driver over an endpoint that opened; null (and why on stderr is the
// caller's matter) otherwise.
Kpx_PortDriver* DriverOf(std::unique_ptr<msgdev::Endpoint> endpoint) {
  return devports::DeviceDriver::Create(ScpiSessionMgr::Get().Memory(), std::move(endpoint));
}

}  // namespace
}  // namespace devports_impl

using namespace devports_impl;

// ---- GPIB ----------------------------------------------------------------------------------

GpibPort& GpibPort::Get() {
  static GpibPort port;
  return port;
}

GpibPort::GpibPort() : ScpiPort(kScratchSize, "GPIB") {}
GpibPort::~GpibPort() { Disable(); }

uint32_t GpibPort::Run(uint32_t) { return RunBusSession(*this, TakePendingDriver()); }

bool GpibPort::Enable() {
  std::scoped_lock guard(lock_);
  if (!IsBuilt()) return false;
  CreateWorker(*this);
  if (opened_) return true;
  gpib::Setup setup;
  setup.socketPath = torva_fs::InstrumentHome() / "run" / "gpib";
  setup.primaryAddress = address_;
  opened_ = DriverOf(gpib::OpenInterface(setup, nullptr));
  if (opened_) AttachDriver(opened_);
  return opened_ != nullptr;
}

void GpibPort::Disable() {
  std::scoped_lock guard(lock_);
  if (!opened_) return;
  opened_ = nullptr;
  AttachDriver(nullptr);
}

bool GpibPort::IsEnabled() const {
  std::scoped_lock guard(lock_);
  return opened_ != nullptr;
}

void GpibPort::SetAddress(int address) {
  std::scoped_lock guard(lock_);
  if (address < 0 || address > 30 || address == address_) return;
  if (opened_) opened_->ControlWith(kpx_controlBusAddress, address);
  address_ = address;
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

UsbPort::UsbPort() : ScpiPort(kScratchSize, "USB") {}
UsbPort::~UsbPort() { Disable(); }

uint32_t UsbPort::Run(uint32_t) { return RunBusSession(*this, TakePendingDriver()); }

void UsbPort::SetMaker(const std::string& company, uint16_t vendorId) {
  std::scoped_lock guard(lock_);
  company_ = company;
  vendorId_ = vendorId;
}

bool UsbPort::Enable(const std::string& product, const std::string& serial, uint16_t productId) {
  std::scoped_lock guard(lock_);
  if (!IsBuilt()) return false;
  CreateWorker(*this);
  if (opened_) return true;
  usbdev::Setup setup;
  setup.socketPath = torva_fs::InstrumentHome() / "run" / "usbtmc";
  setup.description.vendorId = vendorId_;
  setup.description.productId = productId;
  setup.description.manufacturer = company_;
  setup.description.product = product;
  setup.description.serialNumber = serial;
  opened_ = DriverOf(usbdev::usb_Open(setup, nullptr));
  if (opened_) AttachDriver(opened_);
  return opened_ != nullptr;
}

void UsbPort::Disable() {
  std::scoped_lock guard(lock_);
  if (!opened_) return;
  opened_ = nullptr;
  AttachDriver(nullptr);
}

bool UsbPort::IsEnabled() const {
  std::scoped_lock guard(lock_);
  return opened_ != nullptr;
}
