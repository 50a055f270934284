#pragma once
// The simulated USB bus: a host controller with its root hub's ports, the
// physical device objects it makes for what is plugged in, and the Plug and
// Play manager that enumerates devices, binds their drivers by vendor and
// product id and sends the Plug and Play requests.
//
// Host controller: the URBs a driver submits are served on the controller's
// worker threads (control, bulk and interrupt transfers, descriptor reads,
// configuration and interface selection with pipe handles, pipe resets,
// port resets) and completed there at DISPATCH_LEVEL; several complete at
// once. Isochronous URBs wait in their endpoint's queue and are served one
// packet per frame by the frame clock, eight frames per millisecond, or by
// RunFrames when the clock is manual; their completions run on the workers
// too. Aborting a pipe completes its waiting URBs as cancelled; a device
// taken off the bus fails everything with USBD_STATUS_DEVICE_GONE.
//
// Plug and Play: one thread runs every step in order (enumeration,
// AddDevice, start, stop, removal); the calls below hand it the work and,
// where they return a status, wait for it.
//
// Thread: any, except that the waiting calls must not be made from the Plug
// and Play thread or from a completion routine.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/usb.h"

namespace KernelSim {

class System;

struct SetupPacket {
  std::uint8_t bmRequestType;
  std::uint8_t bRequest;
  std::uint16_t wValue;
  std::uint16_t wIndex;
  std::uint16_t wLength;
};

// What a device did with one transaction: its USBD status and the bytes it
// moved.
struct UsbResult {
  USBD_STATUS status = USBD_STATUS_SUCCESS;
  std::size_t length = 0;
};

class IUsbHub;

// A device on the bus as the host controller drives it. Called on the
// controller's threads, several at once: a device locks its own state.
class IUsbDevice {
 public:
  virtual ~IUsbDevice() = default;
  // Plugged into port of hub; the device may ask the hub to enumerate it
  // again (IUsbHub::Reconnect) from here on.
  virtual void Connected(IUsbHub& hub, int port) = 0;
  // A control transfer on the default pipe: standard requests included.
  // data is the data stage: wLength bytes to fill for IN, the bytes sent
  // for OUT. A request the device does not serve answers
  // USBD_STATUS_STALL_PID.
  virtual UsbResult Control(const SetupPacket& setup, std::span<std::uint8_t> data) = 0;
  // A bulk or interrupt transfer on endpoint (its address, bit 7 for IN).
  virtual UsbResult Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data) = 0;
  // One isochronous packet of endpoint in frame.
  virtual UsbResult IsoPacket(std::uint8_t endpoint, ULONG frame, std::span<std::uint8_t> data) = 0;
  // The port was reset.
  virtual void PortReset() = 0;
};

class IUsbHub {
 public:
  virtual ~IUsbHub() = default;
  // The device on port leaves the bus and comes back (it may now describe
  // itself differently): its stack is removed and it is enumerated again,
  // on the Plug and Play thread, after the work already handed to it.
  virtual void Reconnect(int port) = 0;
};

// Sees what the drivers send, on the thread that sends or serves it.
class IBusObserver {
 public:
  virtual ~IBusObserver() = default;
  // Each URB as the controller receives it, before serving it.
  virtual void OnUrb(int port, const URB& urb, PIRP irp) = 0;
  // Each control transfer's setup packet, with the data stage of an OUT
  // transfer, before the device sees it.
  virtual void OnSetup(int port, const SetupPacket& setup, std::span<const std::uint8_t> outData) = 0;
};

// What the bus knows of a port.
struct PortState {
  bool present = false;       // a device is plugged in
  bool hasStack = false;      // a driver's stack is attached
  bool started = false;       // its start request succeeded
  std::uint16_t vendor = 0;   // from the device descriptor
  std::uint16_t product = 0;
  NTSTATUS addStatus = STATUS_SUCCESS;    // of the last AddDevice
  NTSTATUS startStatus = STATUS_SUCCESS;  // of the last start request
};

class UsbBus final : public IUsbHub {
 public:
  enum class Plugging { Start, AttachOnly };

  explicit UsbBus(System& system);
  ~UsbBus() override;
  UsbBus(const UsbBus&) = delete;
  UsbBus& operator=(const UsbBus&) = delete;

  // Binds a loaded driver to the devices with this vendor and product id.
  void BindDriver(std::uint16_t vendor, std::uint16_t product, PDRIVER_OBJECT driver);

  // Plugs the device into a new port (numbered from 1) and returns the port
  // at once; enumeration follows on the Plug and Play thread: AddDevice of
  // the bound driver and, unless only attached, the start request.
  int Plug(std::shared_ptr<IUsbDevice> device, Plugging plugging = Plugging::Start);
  // Takes the device off the bus: its transfers fail, its stack gets a
  // surprise removal and a removal. Waits until that is done.
  void Unplug(int port);
  // Plug and Play requests to the port's stack; each waits for its status
  // (STATUS_NO_SUCH_DEVICE without a stack).
  NTSTATUS Start(int port);
  NTSTATUS Stop(int port);
  // Query-remove and removal: the driver lets go of the device, which stays
  // on the bus without a stack.
  NTSTATUS Remove(int port);
  NTSTATUS QueryCapabilities(int port, DEVICE_CAPABILITIES& capabilities);
  NTSTATUS SetPower(int port);
  // Waits until the Plug and Play thread has no work left.
  void WaitIdle();
  PortState State(int port);
  // The physical device object of the port's stack (null without one).
  PDEVICE_OBJECT PhysicalDevice(int port);

  // Null to stop observing; set it while nothing is running.
  void SetObserver(IBusObserver* observer);

  // With a manual clock frames pass only in RunFrames, which serves n
  // frames on the calling thread and, after each, waits until the
  // completions it caused have run.
  void SetManualFrames(bool manual);
  void RunFrames(int n);
  // The current frame number (never 0).
  ULONG CurrentFrame();
  // Waits until no URB is being served or waits for a worker (isochronous
  // URBs queued for frames do not count).
  void WaitWorkersIdle();

  // IUsbHub
  void Reconnect(int port) override;

  // Takes every device off the bus and stops the threads (the System's
  // destructor does it first).
  void Shutdown();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace KernelSim
