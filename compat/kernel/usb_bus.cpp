// The simulated USB bus: ports, the host controller's physical device
// objects, its worker threads and frame clock, and the Plug and Play
// manager's thread.
#include "kernel/usb_bus.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "kernel/kernel_internal.h"
#include "kernel/system.h"
#include "stx/assert.h"
#include "stx/string.h"
#include "stx/thread_name.h"

namespace KernelSim {
// The host controller's records, named outside an anonymous namespace
// because UsbBus::Impl holds them.
namespace hc {

// Up to three requests can be inside device calls or completion routines at once, so two requests
// submitted in order may finish out of order.
constexpr int kWorkerCount = 3;
// The largest packet count QueueIso accepts in one URB. It is tested before the packet array is
// walked.
constexpr ULONG kMaxIsoPackets = 1024;
// Eight frames make a millisecond, so the one-millisecond sleep in ClockLoop covers about eight of
// them.
constexpr auto kFrameTime = std::chrono::microseconds(125);
// 64 frames are 8 ms of bus time. ClockLoop drops whatever lies further behind.
constexpr ULONG kMaxFramesPerTick = 64;

// What the bus keeps of an opened endpoint. FindPipe hands out copies, so a worker can go on using
// one after the lock is released, even if the pipe is closed meanwhile.
struct Pipe {
  UCHAR endpoint = 0;
  USBD_PIPE_TYPE type = UsbdPipeTypeControl;
  ULONG maxTransfer = 0;
  UCHAR interfaceNumber = 0;
};

// A waiting isochronous transfer. Both pointers are borrowed: the request belongs to the queue
// until a Complete task for it is pushed.
struct IsoWork {
  PIRP irp;
  PURB urb;
  ULONG next = 0;  // the next packet to serve
};

// Ports are added by Plug and never erased, and each is held by its own unique_ptr. Tasks, PnP
// closures and device extensions can therefore keep a plain Port pointer while the vector grows.
struct Port {
  int number = 0;
  std::shared_ptr<IUsbDevice> device;
  PortState state;
  // Null while no driver stack is built. Only the PnP thread writes it, under the bus lock, which
  // is why that thread may read it without the lock.
  PDEVICE_OBJECT pdo = nullptr;
  // A copy of the driver's buffer, so that SelectInterface can look up alternate settings long
  // after the select-configuration URB has completed.
  std::vector<UCHAR> config;  // the selected configuration descriptor
  // 0 means unconfigured. Handles are dealt from 1 upwards, so the first ones cannot be mistaken
  // for it.
  USBD_CONFIGURATION_HANDLE configHandle = 0;
  std::map<USBD_PIPE_HANDLE, Pipe> pipes;
  std::map<UCHAR, std::deque<IsoWork>> isoQueues;  // by endpoint address
};

// A URB to serve, a port to reset, or a request to complete, on a worker.
struct Task {
  // A Complete task already carries its final status in the IRP and only needs a worker to
  // complete it. A Serve task gets its status from Serve, and a ResetPort task has no URB.
  enum class Kind { Serve, ResetPort, Complete } kind;
  Port* port;
  PIRP irp;
  PURB urb;
};

// Lives in the device extension of each physical device object and leads PdoDispatch from the
// device object back to the port and the bus.
struct PdoExtension {
  Port* port;
  UsbBus::Impl* bus;
};

// The URB pointer travels in Argument1 of the stack location, so this must be read while the host
// controller's location is the current one, before the IRP is completed.
PURB UrbOf(PIRP irp) {
  return static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
}

// A plain buffer takes precedence over the MDL. The result can be null, so callers test it before
// they touch a transfer of non-zero length.
UCHAR* TransferData(PVOID buffer, PMDL mdl) {
  return static_cast<UCHAR*>(buffer ? buffer : MmGetSystemAddressForMdlSafe(mdl, NormalPagePriority));
}

// Records a result, successful ones included, without completing the IRP. Information stays 0
// because transfer sizes are reported in the URB itself. A null urb is allowed for port resets and
// for requests that carried none.
void FailUrb(PIRP irp, PURB urb, USBD_STATUS status, NTSTATUS irpStatus) {
  if (urb) urb->UrbHeader.Status = status;
  irp->IoStatus.Status = irpStatus;
  irp->IoStatus.Information = 0;
}

// The endpoint descriptors that follow an interface descriptor, up to the
// next interface.
std::vector<USB_ENDPOINT_DESCRIPTOR> EndpointsOf(PUSB_CONFIGURATION_DESCRIPTOR config,
                                                 PUSB_INTERFACE_DESCRIPTOR interface) {
  std::vector<USB_ENDPOINT_DESCRIPTOR> out;
  const UCHAR* end = reinterpret_cast<const UCHAR*>(config) + config->wTotalLength;
  // The walk checks that a descriptor's two header bytes and then its whole length lie inside the
  // configuration. A length below 2 ends it, since a zero length would never advance. With a total
  // of 32 bytes and an interface of 9 bytes at offset 9, endpoints of 7 bytes are read at 18 and
  // 25, and the walk ends at 32.
  for (const UCHAR* at = reinterpret_cast<const UCHAR*>(interface) + interface->bLength;
       at + 2 <= end && at[0] >= 2 && at + at[0] <= end; at += at[0]) {
    if (at[1] == USB_INTERFACE_DESCRIPTOR_TYPE) break;
    // Class-specific descriptors may stand between the endpoints. They are stepped over, as is an
    // endpoint descriptor too short to fill the structure.
    if (at[1] != USB_ENDPOINT_DESCRIPTOR_TYPE || at[0] < sizeof(USB_ENDPOINT_DESCRIPTOR)) continue;
    USB_ENDPOINT_DESCRIPTOR endpoint;
    // Copied rather than cast, because descriptors are packed and may start at an odd address.
    std::memcpy(&endpoint, at, sizeof endpoint);
    out.push_back(endpoint);
  }
  return out;
}

}  // namespace hc

using hc::EndpointsOf;
using hc::FailUrb;
using hc::IsoWork;
using hc::kFrameTime;
using hc::kMaxFramesPerTick;
using hc::kMaxIsoPackets;
using hc::kWorkerCount;
using hc::PdoExtension;
using hc::Pipe;
using hc::Port;
using hc::Task;
using hc::TransferData;
using hc::UrbOf;

// Work reaches the state here from callers' threads, three workers, the frame clock and the PnP
// thread. Neither mutex is recursive, and the bus lock must be free whenever a request is sent to
// a driver stack or completed, because drivers answer by submitting URBs, and Submit takes that
// lock.
struct UsbBus::Impl {
  Impl(UsbBus& bus, System& sys) : owner(bus), system(sys) {}

  UsbBus& owner;
  System& system;
  PDRIVER_OBJECT controller = nullptr;
  // Atomic because it is read without the bus lock on submitting and worker threads. Null means
  // nobody is watching, and the bus does not own the observer.
  std::atomic<IBusObserver*> observer{nullptr};

  std::mutex mutex;  // ports, pipes, queues, bindings, clock
  std::vector<std::unique_ptr<Port>> ports;
  std::map<std::pair<std::uint16_t, std::uint16_t>, PDRIVER_OBJECT> bindings;
  // One counter serves configurations, interfaces and pipes. Since numbers are not handed out
  // again after a reselection, a stale pipe handle fails its lookup instead of hitting a new pipe.
  USBD_PIPE_HANDLE nextHandle = 1;

  // Shared by the workers, the frame clock and WaitWorkersIdle, which wait for different
  // conditions. It therefore has to be signalled with notify_all.
  std::condition_variable workChanged;
  std::deque<Task> tasks;
  // Tasks taken off the queue but not yet finished. An empty queue alone does not mean that the
  // workers are idle.
  int busyWorkers = 0;
  bool stopping = false;
  std::vector<std::thread> workers;

  bool manualFrames = false;
  ULONG manualFrame = 1;
  // The last frame the clock thread has accounted for, whether it was served or skipped.
  ULONG lastServedFrame = 0;
  std::chrono::steady_clock::time_point clockStart = std::chrono::steady_clock::now();
  std::thread clock;

  // Guards the PnP queue and its two flags only. It is not held while a piece of PnP work runs.
  std::mutex pnpMutex;
  std::condition_variable pnpChanged;
  std::deque<std::function<void()>> pnpWork;
  bool pnpBusy = false;
  bool pnpStopping = false;
  std::thread pnp;

  // ---- workers --------------------------------------------------------------

  void Push(Task task) {
    // The caller holds the bus lock.
    tasks.push_back(task);
    workChanged.notify_all();
  }

  void WorkerLoop(int index) {
    stx::SetThreadName("usb hc " + std::to_string(index));
    std::unique_lock lock(mutex);
    for (;;) {
      workChanged.wait(lock, [&] { return stopping || !tasks.empty(); });
      // Reached with an empty queue only when stopping, so tasks still waiting at shutdown are
      // finished before the worker leaves.
      if (tasks.empty()) return;
      Task task = tasks.front();
      tasks.pop_front();
      ++busyWorkers;
      // Serving and completing run unlocked: DeviceOf and FindPipe take the lock themselves, and a
      // completion routine may submit its next URB from here.
      lock.unlock();
      Run(task);
      lock.lock();
      --busyWorkers;
      // Wakes WaitWorkersIdle, which needs to see the count fall and not just the queue empty.
      workChanged.notify_all();
    }
  }

  // Serve and ResetPort fill in the result first. A Complete task matches neither branch and goes
  // straight to completion.
  void Run(const Task& task) {
    if (task.kind == Task::Kind::Serve) {
      const USBD_STATUS status = Serve(*task.port, task.urb);
      FailUrb(task.irp, task.urb, status, USBD_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
    } else if (task.kind == Task::Kind::ResetPort) {
      // PortReset is skipped when the device has left the port. The request then completes all the
      // same.
      if (auto device = DeviceOf(*task.port)) device->PortReset();
      FailUrb(task.irp, nullptr, 0, STATUS_SUCCESS);
    }
    // Completion routines run at DISPATCH_LEVEL, the level at which drivers must expect them to be
    // called.
    IrqlScope dispatch(DISPATCH_LEVEL);
    IoCompleteRequest(task.irp, IO_NO_INCREMENT);
  }

  // The returned reference keeps the device alive during a call made after the lock is released.
  // This takes the bus lock, so a caller must not already hold it.
  std::shared_ptr<IUsbDevice> DeviceOf(Port& port) {
    std::scoped_lock lock(mutex);
    return port.state.present ? port.device : nullptr;
  }

  // ---- URB serving (worker threads) ----------------------------------------------

  USBD_STATUS Serve(Port& port, PURB urb) {
    // Frame number queries, pipe aborts and isochronous transfers do not come this way, since
    // SubmitLocked deals with them on the caller's thread. Functions not named here are tried
    // against the vendor and class table.
    switch (urb->UrbHeader.Function) {
      case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: return ServeDescriptor(port, urb->UrbControlDescriptorRequest);
      case URB_FUNCTION_SET_FEATURE_TO_DEVICE: {
        const auto& r = urb->UrbControlFeatureRequest;
        ULONG moved = 0;
        // A standard SET_FEATURE (request 3) to the device. It has no data stage.
        return Control(port, SetupPacket{0x00, 3, r.FeatureSelector, r.Index, 0}, nullptr, moved);
      }
      case URB_FUNCTION_SELECT_CONFIGURATION: return SelectConfiguration(port, urb);
      case URB_FUNCTION_SELECT_INTERFACE: return SelectInterface(port, urb);
      case URB_FUNCTION_RESET_PIPE: return ResetPipe(port, urb);
      case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER: return ServeBulk(port, urb->UrbBulkOrInterruptTransfer);
      default: return ServeVendorOrClass(port, urb);
    }
  }

  // One control transfer: the observer sees it, the device serves it.
  // moved: the bytes of the data stage that went through.
  USBD_STATUS Control(Port& port, const SetupPacket& setup, UCHAR* data, ULONG& moved) {
    // Cleared first, so that a caller who writes it back to the URB reports 0 bytes on the early
    // return too.
    moved = 0;
    auto device = DeviceOf(port);
    if (!device) return USBD_STATUS_DEVICE_GONE;
    // Bit 7 of the request type gives the direction: set means device to host.
    const bool in = setup.bmRequestType & 0x80;
    std::span<std::uint8_t> stage(data, data ? setup.wLength : 0);
    // The observer is called before the device, so only outgoing data can be shown. For an IN
    // transfer it gets an empty span.
    if (IBusObserver* watcher = observer.load())
      watcher->OnSetup(port.number, setup, in ? std::span<const std::uint8_t>() : stage);
    const UsbResult result = device->Control(setup, stage);
    // An IN length is clamped to the buffer in case the device claims more than it was offered. A
    // successful OUT transfer counts as moved in full, and a failed one leaves 0.
    if (USBD_SUCCESS(result.status)) moved = in ? static_cast<ULONG>(std::min(result.length, stage.size())) : setup.wLength;
    return result.status;
  }

  USBD_STATUS ServeDescriptor(Port& port, _URB_CONTROL_DESCRIPTOR_REQUEST& r) {
    UCHAR* data = TransferData(r.TransferBuffer, r.TransferBufferMDL);
    // wLength in the setup packet has 16 bits, so a longer buffer could not be expressed and would
    // be cut by the cast below.
    if (r.TransferBufferLength > 0xFFFF || (!data && r.TransferBufferLength)) return USBD_STATUS_INVALID_PARAMETER;
    // A GET_DESCRIPTOR request (6). wValue holds the type in the high byte and the index in the
    // low byte: type 2 with index 0 gives 0x0200.
    const SetupPacket setup{0x80, 6, static_cast<std::uint16_t>(r.DescriptorType << 8 | r.Index), r.LanguageId,
                            static_cast<std::uint16_t>(r.TransferBufferLength)};
    ULONG moved = 0;
    const USBD_STATUS status = Control(port, setup, data, moved);
    r.TransferBufferLength = moved;
    return status;
  }

  USBD_STATUS ServeVendorOrClass(Port& port, PURB urb) {
    // Each URB function maps to the type and recipient bits of bmRequestType. The direction bit is
    // added later from the transfer flags.
    static const std::map<USHORT, UCHAR> kRequestTypes = {
        {URB_FUNCTION_VENDOR_DEVICE, 0x40},   {URB_FUNCTION_VENDOR_INTERFACE, 0x41},
        {URB_FUNCTION_VENDOR_ENDPOINT, 0x42}, {URB_FUNCTION_VENDOR_OTHER, 0x43},
        {URB_FUNCTION_CLASS_DEVICE, 0x20},    {URB_FUNCTION_CLASS_INTERFACE, 0x21},
        {URB_FUNCTION_CLASS_ENDPOINT, 0x22},  {URB_FUNCTION_CLASS_OTHER, 0x23},
    };
    const auto type = kRequestTypes.find(urb->UrbHeader.Function);
    if (type == kRequestTypes.end()) return USBD_STATUS_INVALID_URB_FUNCTION;
    auto& r = urb->UrbControlVendorClassRequest;
    UCHAR* data = TransferData(r.TransferBuffer, r.TransferBufferMDL);
    if (r.TransferBufferLength > 0xFFFF || (!data && r.TransferBufferLength)) return USBD_STATUS_INVALID_PARAMETER;
    const bool in = r.TransferFlags & USBD_TRANSFER_DIRECTION_IN;
    // A vendor request to the device with the IN flag becomes 0x80 | 0x40 = 0xC0, while a class
    // request to an interface without it stays 0x21, before any reserved bits are merged in.
    const SetupPacket setup{static_cast<std::uint8_t>((in ? 0x80 : 0) | type->second | r.RequestTypeReservedBits),
                            r.Request, r.Value, r.Index, static_cast<std::uint16_t>(r.TransferBufferLength)};
    ULONG moved = 0;
    USBD_STATUS status = Control(port, setup, data, moved);
    // A short read is an error unless the driver allowed it. If 64 bytes were asked for and 18
    // came, the URB reports an underrun, yet its length is still set to 18 so the driver can find
    // the data.
    if (USBD_SUCCESS(status) && in && moved < r.TransferBufferLength && !(r.TransferFlags & USBD_SHORT_TRANSFER_OK))
      status = USBD_STATUS_DATA_UNDERRUN;
    r.TransferBufferLength = moved;
    return status;
  }

  USBD_STATUS ServeBulk(Port& port, _URB_BULK_OR_INTERRUPT_TRANSFER& r) {
    // A local copy, because the pipe map may change while the device is working on the transfer.
    Pipe pipe;
    if (!FindPipe(port, r.PipeHandle, pipe)) return USBD_STATUS_INVALID_PIPE_HANDLE;
    if (pipe.type != UsbdPipeTypeBulk && pipe.type != UsbdPipeTypeInterrupt) return USBD_STATUS_INVALID_PARAMETER;
    UCHAR* data = TransferData(r.TransferBuffer, r.TransferBufferMDL);
    // maxTransfer is the limit agreed when the interface was selected, not the endpoint's packet
    // size.
    if (r.TransferBufferLength > pipe.maxTransfer || (!data && r.TransferBufferLength))
      return USBD_STATUS_INVALID_PARAMETER;
    auto device = DeviceOf(port);
    if (!device) return USBD_STATUS_DEVICE_GONE;
    const UsbResult result = device->Transfer(pipe.endpoint, std::span<std::uint8_t>(data, r.TransferBufferLength));
    const bool in = pipe.endpoint & USB_ENDPOINT_DIRECTION_MASK;
    const ULONG moved = static_cast<ULONG>(std::min<size_t>(result.length, r.TransferBufferLength));
    USBD_STATUS status = result.status;
    if (USBD_SUCCESS(status) && in && moved < r.TransferBufferLength && !(r.TransferFlags & USBD_SHORT_TRANSFER_OK))
      status = USBD_STATUS_DATA_UNDERRUN;
    // An IN transfer reports the bytes that arrived even when it failed or fell short. A failed
    // OUT transfer reports 0.
    r.TransferBufferLength = USBD_SUCCESS(status) || in ? moved : 0;
    return status;
  }

  bool FindPipe(Port& port, USBD_PIPE_HANDLE handle, Pipe& pipe) {
    std::scoped_lock lock(mutex);
    const auto found = port.pipes.find(handle);
    if (found == port.pipes.end()) return false;
    pipe = found->second;
    return true;
  }

  USBD_STATUS ResetPipe(Port& port, PURB urb) {
    Pipe pipe;
    // The URB must reach at least past the PipeHandle field before that field is read.
    if (urb->UrbHeader.Length < offsetof(_URB_PIPE_REQUEST, Reserved)) return USBD_STATUS_INVALID_PARAMETER;
    if (!FindPipe(port, urb->UrbPipeRequest.PipeHandle, pipe)) return USBD_STATUS_INVALID_PIPE_HANDLE;
    ULONG moved = 0;
    // CLEAR_FEATURE (request 1) with feature 0, endpoint halt, sent to the endpoint whose address
    // goes into wIndex.
    return Control(port, SetupPacket{0x02, 1, 0, pipe.endpoint, 0}, nullptr, moved);
  }

  // Fills one interface information record for the interface of the
  // selected configuration and gives its pipes new handles. The bus lock is
  // held.
  USBD_STATUS FillInterface(Port& port, PUSB_CONFIGURATION_DESCRIPTOR config, PUSBD_INTERFACE_INFORMATION info) {
    // The three trailing -1 values match any class, subclass and protocol, so only the interface
    // number and the alternate setting select.
    PUSB_INTERFACE_DESCRIPTOR interface =
        USBD_ParseConfigurationDescriptorEx(config, config, info->InterfaceNumber, info->AlternateSetting, -1, -1, -1);
    if (!interface) return USBD_STATUS_INVALID_PARAMETER;
    const std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints = EndpointsOf(config, interface);
    // The driver's record must have room for every endpoint of the chosen setting. This is tested
    // before anything changes, so a record that is too small leaves the interface's old pipes
    // open.
    if (info->Length < UsbdInterfaceInformationSize(static_cast<ULONG>(endpoints.size())))
      return USBD_STATUS_BUFFER_TOO_SMALL;
    // Closes the pipes of the previous setting. Those of other interfaces keep their handles.
    std::erase_if(port.pipes, [&](const auto& p) { return p.second.interfaceNumber == info->InterfaceNumber; });
    info->Class = interface->bInterfaceClass;
    info->SubClass = interface->bInterfaceSubClass;
    info->Protocol = interface->bInterfaceProtocol;
    // With nextHandle at 5 and two endpoints, the interface gets handle 5 and the pipes get 6 and
    // 7.
    info->InterfaceHandle = nextHandle++;
    info->NumberOfPipes = static_cast<ULONG>(endpoints.size());
    for (ULONG i = 0; i < endpoints.size(); ++i) {
      const USB_ENDPOINT_DESCRIPTOR& e = endpoints[i];
      PUSBD_PIPE_INFORMATION p = UsbdPipe(info, i);
      p->MaximumPacketSize = e.wMaxPacketSize;
      p->EndpointAddress = e.bEndpointAddress;
      p->Interval = e.bInterval;
      p->PipeType = static_cast<USBD_PIPE_TYPE>(e.bmAttributes & USB_ENDPOINT_TYPE_MASK);
      p->PipeHandle = nextHandle++;
      // A limit preset by the driver is kept, and 0 asks for the default. The value is also stored
      // in the Pipe, where ServeBulk and QueueIso enforce it.
      if (p->MaximumTransferSize == 0) p->MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
      port.pipes[p->PipeHandle] = Pipe{e.bEndpointAddress, p->PipeType, p->MaximumTransferSize, info->InterfaceNumber};
    }
    return USBD_STATUS_SUCCESS;
  }

  // The interface records of a select-configuration URB, back to back.
  static std::vector<PUSBD_INTERFACE_INFORMATION> InterfacesOf(PURB urb) {
    std::vector<PUSBD_INTERFACE_INFORMATION> out;
    size_t offset = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    while (offset + sizeof(USBD_INTERFACE_INFORMATION) <= urb->UrbHeader.Length) {
      auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<UCHAR*>(urb) + offset);
      // A record shorter than the fixed structure, or one running past the URB, ends the list.
      // This also keeps a zero length from looping forever.
      if (info->Length < sizeof(USBD_INTERFACE_INFORMATION) || offset + info->Length > urb->UrbHeader.Length) break;
      out.push_back(info);
      offset += info->Length;
    }
    return out;
  }

  // The device is asked first, and the old pipes are closed only once it has accepted the
  // configuration and the alternate settings. A refusal thus leaves the port's records as they
  // were.
  USBD_STATUS SelectConfiguration(Port& port, PURB urb) {
    PUSB_CONFIGURATION_DESCRIPTOR config = urb->UrbSelectConfiguration.ConfigurationDescriptor;
    ULONG moved = 0;
    // A null descriptor means unconfigure, which on the wire is SET_CONFIGURATION (request 9) with
    // value 0.
    if (!config) {
      const USBD_STATUS status = Control(port, SetupPacket{0x00, 9, 0, 0, 0}, nullptr, moved);
      if (USBD_SUCCESS(status)) Deconfigure(port, USBD_STATUS_CANCELED);
      return status;
    }
    // wTotalLength bytes are copied from this buffer further down, so the header has to be
    // plausible first.
    if (config->bLength < sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
        config->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE || config->wTotalLength < config->bLength)
      return USBD_STATUS_INVALID_PARAMETER;
    USBD_STATUS status = Control(port, SetupPacket{0x00, 9, config->bConfigurationValue, 0, 0}, nullptr, moved);
    if (USBD_SUCCESS(status)) status = SelectAlternates(port, urb);
    if (!USBD_SUCCESS(status)) return status;
    // Deconfigure takes the bus lock itself, so it must run before the lock below is acquired.
    Deconfigure(port, USBD_STATUS_CANCELED);
    std::scoped_lock lock(mutex);
    const auto* bytes = reinterpret_cast<const UCHAR*>(config);
    port.config.assign(bytes, bytes + config->wTotalLength);
    auto* kept = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(port.config.data());
    // Descriptors are parsed from the kept copy, while the results go into the driver's URB.
    for (PUSBD_INTERFACE_INFORMATION info : InterfacesOf(urb)) {
      const USBD_STATUS filled = FillInterface(port, kept, info);
      if (!USBD_SUCCESS(filled)) return filled;
    }
    // Assigned only after all interface records are filled. If one fails, the handle remains at
    // the 0 set by Deconfigure.
    port.configHandle = nextHandle++;
    urb->UrbSelectConfiguration.ConfigurationHandle = port.configHandle;
    return USBD_STATUS_SUCCESS;
  }

  // Interfaces chosen in another alternate setting than 0 are switched to
  // it after the configuration.
  USBD_STATUS SelectAlternates(Port& port, PURB urb) {
    for (PUSBD_INTERFACE_INFORMATION info : InterfacesOf(urb)) {
      // SET_CONFIGURATION already puts each interface into setting 0, so no request is needed.
      if (info->AlternateSetting == 0) continue;
      ULONG moved = 0;
      // SET_INTERFACE (request 11), with the alternate setting in wValue and the interface number
      // in wIndex.
      const USBD_STATUS status =
          Control(port, SetupPacket{0x01, 11, info->AlternateSetting, info->InterfaceNumber, 0}, nullptr, moved);
      if (!USBD_SUCCESS(status)) return status;
    }
    return USBD_STATUS_SUCCESS;
  }

  USBD_STATUS SelectInterface(Port& port, PURB urb) {
    auto& r = urb->UrbSelectInterface;
    std::vector<UCHAR> config;
    {
      std::scoped_lock lock(mutex);
      if (!port.configHandle || r.ConfigurationHandle != port.configHandle) return USBD_STATUS_INVALID_PARAMETER;
      // Copied so that the lock can be dropped: Control below locks the bus itself and then calls
      // into the device.
      config = port.config;
    }
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    // An unknown setting is refused here, before the device is told to switch to it.
    if (!USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, r.Interface.InterfaceNumber,
                                             r.Interface.AlternateSetting, -1, -1, -1))
      return USBD_STATUS_INVALID_PARAMETER;
    ULONG moved = 0;
    const USBD_STATUS status =
        Control(port, SetupPacket{0x01, 11, r.Interface.AlternateSetting, r.Interface.InterfaceNumber, 0}, nullptr, moved);
    if (!USBD_SUCCESS(status)) return status;
    std::scoped_lock lock(mutex);
    // Has to come before FillInterface, which erases the very pipes used here to tell which
    // endpoints belong to this interface.
    CancelIsoQueues(port, USBD_STATUS_CANCELED, [&](UCHAR endpoint) {
      for (const auto& [handle, pipe] : port.pipes)
        if (pipe.endpoint == endpoint) return pipe.interfaceNumber == r.Interface.InterfaceNumber;
      return false;
    });
    auto* kept = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(port.config.data());
    return FillInterface(port, kept, &r.Interface);
  }

  // The device is unconfigured: no pipes, no waiting isochronous URBs.
  void Deconfigure(Port& port, USBD_STATUS status) {
    std::scoped_lock lock(mutex);
    CancelIsoQueues(port, status, [](UCHAR) { return true; });
    port.pipes.clear();
    port.config.clear();
    port.configHandle = 0;
  }

  // ---- submission (the caller's thread) ------------------------------------------------

  NTSTATUS Submit(Port& port, PIRP irp) {
    PURB urb = UrbOf(irp);
    // Called before the lock is taken and before the URB is queued, so the observer sees the URB
    // as the driver sent it and not after it was served.
    if (IBusObserver* watcher = observer.load(); watcher && urb) watcher->OnUrb(port.number, *urb, irp);
    // Must happen before the IRP is queued, since a worker could complete it at once. Once it is
    // marked, each path has to return STATUS_PENDING.
    IoMarkIrpPending(irp);
    std::scoped_lock lock(mutex);
    if (!urb) {
      FailUrb(irp, nullptr, 0, STATUS_INVALID_PARAMETER);
    } else if (!port.state.present) {
      FailUrb(irp, urb, USBD_STATUS_DEVICE_GONE, STATUS_NO_SUCH_DEVICE);
    } else {
      const USBD_STATUS status = SubmitLocked(port, irp, urb);
      // The IRP now belongs to a queue and will be completed from there, so it must not be touched
      // here any more.
      if (status == USBD_STATUS_PENDING_WORK) return STATUS_PENDING;
      FailUrb(irp, urb, status, USBD_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
    }
    // Even an immediate result is completed on a worker. Completing it here would run the driver's
    // routine under the bus lock, and a resubmission from it would deadlock.
    Push(Task{Task::Kind::Complete, &port, irp, nullptr});
    return STATUS_PENDING;
  }

  // An internal marker from SubmitLocked meaning that the request was queued. Submit filters it
  // out before a status is written to the URB.
  static constexpr USBD_STATUS USBD_STATUS_PENDING_WORK = 0x40000000;

  // Served at once, queued for a worker, or queued for frames. The bus lock
  // is held.
  USBD_STATUS SubmitLocked(Port& port, PIRP irp, PURB urb) {
    switch (urb->UrbHeader.Function) {
      case URB_FUNCTION_GET_CURRENT_FRAME_NUMBER:
        urb->UrbGetCurrentFrameNumber.FrameNumber = CurrentFrameLocked();
        return USBD_STATUS_SUCCESS;
      case URB_FUNCTION_ABORT_PIPE: return AbortPipe(port, urb);
      case URB_FUNCTION_ISOCH_TRANSFER: return QueueIso(port, irp, urb);
      default:
        // Only the function code is examined here. The worker checks the parameters, so a bad one
        // shows up as a failed completion.
        Push(Task{Task::Kind::Serve, &port, irp, urb});
        return USBD_STATUS_PENDING_WORK;
    }
  }

  USBD_STATUS AbortPipe(Port& port, PURB urb) {
    if (urb->UrbHeader.Length < offsetof(_URB_PIPE_REQUEST, Reserved)) return USBD_STATUS_INVALID_PARAMETER;
    const auto found = port.pipes.find(urb->UrbPipeRequest.PipeHandle);
    if (found == port.pipes.end()) return USBD_STATUS_INVALID_PIPE_HANDLE;
    const UCHAR endpoint = found->second.endpoint;
    const USBD_PIPE_HANDLE handle = found->first;
    // Isochronous work is queued by endpoint address, whereas waiting bulk and interrupt URBs are
    // recognised by their pipe handle. A transfer a worker has already started is not interrupted.
    CancelIsoQueues(port, USBD_STATUS_CANCELED, [&](UCHAR e) { return e == endpoint; });
    CancelServeTasks(port, USBD_STATUS_CANCELED, STATUS_CANCELLED, [&](PURB queued) {
      return queued->UrbHeader.Function == URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER &&
             queued->UrbBulkOrInterruptTransfer.PipeHandle == handle;
    });
    return USBD_STATUS_SUCCESS;
  }

  USBD_STATUS QueueIso(Port& port, PIRP irp, PURB urb) {
    auto& r = urb->UrbIsochronousTransfer;
    const auto found = port.pipes.find(r.PipeHandle);
    if (found == port.pipes.end()) return USBD_STATUS_INVALID_PIPE_HANDLE;
    const Pipe& pipe = found->second;
    UCHAR* data = TransferData(r.TransferBuffer, r.TransferBufferMDL);
    if (pipe.type != UsbdPipeTypeIsochronous || r.NumberOfPackets == 0 || r.NumberOfPackets > kMaxIsoPackets ||
        !data || r.TransferBufferLength > pipe.maxTransfer)
      return USBD_STATUS_INVALID_PARAMETER;
    for (ULONG i = 0; i < r.NumberOfPackets; ++i) {
      const USBD_ISO_PACKET_DESCRIPTOR* packet = UsbdIsoPacket(urb, i);
      // The sum is made in 64 bits: an offset of 0xFFFFFFFF plus a length of 2 would wrap to 1 in
      // 32 bits and pass the test.
      if (std::uint64_t{packet->Offset} + packet->Length > r.TransferBufferLength) return USBD_STATUS_INVALID_PARAMETER;
    }
    r.ErrorCount = 0;
    // With no isochronous work the clock thread sleeps and its last frame goes stale. Moving it up
    // to now makes the first packet wait for a coming frame instead of being served in a catch-up
    // burst.
    if (!manualFrames && !HasIsoWork()) lastServedFrame = CurrentFrameLocked();
    port.isoQueues[pipe.endpoint].push_back(IsoWork{irp, urb});
    // Wakes the frame clock, which waits for the first isochronous URB.
    workChanged.notify_all();
    return USBD_STATUS_PENDING_WORK;
  }

  // Completes the waiting isochronous URBs of the endpoints chosen. The bus
  // lock is held.
  template <class Chosen>
  void CancelIsoQueues(Port& port, USBD_STATUS status, Chosen chosen) {
    for (auto& [endpoint, queue] : port.isoQueues) {
      if (!chosen(endpoint)) continue;
      for (IsoWork& work : queue) {
        // Packets already served keep their results. With 8 packets and next at 3, only packets 3
        // to 7 receive the cancel status.
        for (ULONG i = work.next; i < work.urb->UrbIsochronousTransfer.NumberOfPackets; ++i)
          UsbdIsoPacket(work.urb, i)->Status = status;
        FailUrb(work.irp, work.urb, status, status == USBD_STATUS_DEVICE_GONE ? STATUS_NO_SUCH_DEVICE : STATUS_CANCELLED);
        Push(Task{Task::Kind::Complete, &port, work.irp, nullptr});
      }
      queue.clear();
    }
  }

  // Completes the port's URBs that wait for a worker. The bus lock is held.
  template <class Chosen>
  void CancelServeTasks(Port& port, USBD_STATUS status, NTSTATUS irpStatus, Chosen chosen) {
    for (Task& task : tasks) {
      // Tasks already marked Complete have their result, and port resets carry no URB, so both are
      // passed over.
      if (task.kind != Task::Kind::Serve || task.port != &port || !chosen(task.urb)) continue;
      FailUrb(task.irp, task.urb, status, irpStatus);
      // Changed in place rather than removed, which keeps the loop valid and leaves the IRP in the
      // queue for a worker to complete.
      task.kind = Task::Kind::Complete;
    }
  }

  // ---- frames ------------------------------------------------------------------------------

  ULONG CurrentFrameLocked() {
    if (manualFrames) return manualFrame;
    const auto elapsed = std::chrono::steady_clock::now() - clockStart;
    // Counts whole frames from 1: one millisecond after clockStart the elapsed part is 8 and the
    // frame number is 9.
    return static_cast<ULONG>(1 + elapsed / kFrameTime);
  }

  bool HasIsoWork() {
    for (const auto& port : ports)
      for (const auto& [endpoint, queue] : port->isoQueues)
        if (!queue.empty()) return true;
    return false;
  }

  // One packet of each endpoint's first URB. The bus lock is held (a
  // device's IsoPacket does not call back into the bus).
  void ServeFrame(ULONG frame) {
    for (const auto& port : ports) {
      if (!port->state.present) continue;
      for (auto& [endpoint, queue] : port->isoQueues) {
        if (queue.empty()) continue;
        IsoWork& work = queue.front();
        auto& r = work.urb->UrbIsochronousTransfer;
        // The start frame is known only when the first packet is served, not when the URB is
        // queued.
        if (work.next == 0) r.StartFrame = frame;
        USBD_ISO_PACKET_DESCRIPTOR* packet = UsbdIsoPacket(work.urb, work.next);
        UCHAR* data = TransferData(r.TransferBuffer, r.TransferBufferMDL) + packet->Offset;
        // Length goes in as the room for the packet and is overwritten below with the bytes moved,
        // or 0 after an error.
        const UsbResult result = port->device->IsoPacket(endpoint, frame, std::span<std::uint8_t>(data, packet->Length));
        packet->Status = result.status;
        packet->Length = USBD_SUCCESS(result.status) ? static_cast<ULONG>(std::min<size_t>(result.length, packet->Length)) : 0;
        if (!USBD_SUCCESS(result.status)) ++r.ErrorCount;
        if (++work.next < r.NumberOfPackets) continue;
        // The URB as a whole fails only if all of its packets did. With 8 packets and 7 errors it
        // still succeeds, and the driver reads the packet statuses.
        const bool failed = r.ErrorCount == r.NumberOfPackets;
        FailUrb(work.irp, work.urb, failed ? USBD_STATUS_ISOCH_REQUEST_FAILED : USBD_STATUS_SUCCESS,
                failed ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS);
        Push(Task{Task::Kind::Complete, port.get(), work.irp, nullptr});
        // Comes last because work refers to the front element. The endpoint's next URB starts in
        // the following frame, so its packets continue without a gap.
        queue.pop_front();
      }
    }
  }

  void ClockLoop() {
    stx::SetThreadName("usb frames");
    std::unique_lock lock(mutex);
    for (;;) {
      // The thread ticks only while the clock is automatic and a transfer waits. Otherwise it
      // sleeps here.
      workChanged.wait(lock, [&] { return stopping || (!manualFrames && HasIsoWork()); });
      if (stopping) return;
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      lock.lock();
      // The mode may have been switched during the sleep, and in manual mode only RunFrames serves
      // frames.
      if (manualFrames) continue;
      // The frames since the last tick; a thread that fell far behind
      // skips ahead rather than serving a burst.
      const ULONG now = CurrentFrameLocked();
      // This also protects the unsigned subtraction below from wrapping.
      if (now <= lastServedFrame) continue;
      // After a 100 ms stall the clock is 800 frames behind. It serves 64 of them, and the
      // assignment after the loop drops the other 736.
      const ULONG frames = std::min(now - lastServedFrame, kMaxFramesPerTick);
      for (ULONG i = 0; i < frames; ++i) ServeFrame(++lastServedFrame);
      lastServedFrame = now;
    }
  }

  // ---- Plug and Play ---------------------------------------------------------------------------

  void PostPnp(std::function<void()> work) {
    std::scoped_lock lock(pnpMutex);
    pnpWork.push_back(std::move(work));
    pnpChanged.notify_all();
  }

  template <class Work>
  auto RunPnp(Work work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    // The task is captured by reference because std::function needs a copyable callable and
    // packaged_task can only be moved.
    PostPnp([&task] { task(); });
    return result.get();
  }

  void PnpLoop() {
    stx::SetThreadName("pnp manager");
    std::unique_lock lock(pnpMutex);
    for (;;) {
      pnpChanged.wait(lock, [&] { return pnpStopping || !pnpWork.empty(); });
      // As with the workers, queued work is finished before the thread ends.
      if (pnpWork.empty()) return;
      auto work = std::move(pnpWork.front());
      pnpWork.pop_front();
      // Set under the same lock as the pop, so WaitIdle cannot find an empty queue and miss the
      // work just taken.
      pnpBusy = true;
      lock.unlock();
      work();
      lock.lock();
      pnpBusy = false;
      pnpChanged.notify_all();
    }
  }

  Port* PortAt(int number) {
    std::scoped_lock lock(mutex);
    // Port numbers start at 1, so port 1 is ports[0]. The pointer remains good after the lock is
    // released because ports are never erased.
    return number >= 1 && number <= static_cast<int>(ports.size()) ? ports[number - 1].get() : nullptr;
  }

  // A Plug and Play or power request to the top of the port's stack; its
  // status once completed.
  NTSTATUS SendToStack(Port& port, UCHAR major, UCHAR minor, PDEVICE_CAPABILITIES capabilities = nullptr) {
    // Runs on the PnP thread without the bus lock: a driver handling the request may submit URBs
    // and wait for them.
    if (!port.pdo) return STATUS_NO_SUCH_DEVICE;
    PDEVICE_OBJECT top = IoGetAttachedDevice(port.pdo);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, false);
    IO_STATUS_BLOCK ioStatus{};
    PIRP irp = BuildDeviceControlRequest(major, 0, top, nullptr, 0, nullptr, 0, &done, &ioStatus);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    // The next location is the one the top driver will see as its current one, so the minor code
    // and parameters go there.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MinorFunction = minor;
    next->Parameters.DeviceCapabilities.Capabilities = capabilities;
    // The customary starting value of a PnP request. PdoPnp hands it back unchanged for minor
    // codes it does not handle.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    NTSTATUS status = IoCallDriver(top, irp);
    if (status == STATUS_PENDING) {
      // The event and the status block live on this stack frame, so it must not return while the
      // IRP is pending.
      KeWaitForSingleObject(&done, Executive, KernelMode, false, nullptr);
      status = ioStatus.Status;
    }
    return status;
  }

  void Enumerate(Port& port) {
    std::shared_ptr<IUsbDevice> device = DeviceOf(port);
    if (!device) return;
    USB_DEVICE_DESCRIPTOR descriptor{};
    auto* bytes = reinterpret_cast<std::uint8_t*>(&descriptor);
    // Reads the device descriptor (type 1, index 0, hence 0x0100) from the device directly, so the
    // observer does not see this transfer.
    const UsbResult read = device->Control(SetupPacket{0x80, 6, 0x0100, 0, sizeof descriptor},
                                           std::span<std::uint8_t>(bytes, sizeof descriptor));
    PDRIVER_OBJECT driver = nullptr;
    {
      std::scoped_lock lock(mutex);
      // The ids are recorded even if no driver is found, so State can still show what was plugged
      // in.
      port.state.vendor = descriptor.idVendor;
      port.state.product = descriptor.idProduct;
      const auto bound = bindings.find({descriptor.idVendor, descriptor.idProduct});
      // A failed or short read counts as having no driver, whatever ids were left in the
      // descriptor.
      if (USBD_SUCCESS(read.status) && read.length >= sizeof descriptor && bound != bindings.end())
        driver = bound->second;
    }
    if (!driver) {
      system.DebugLine(stx::format("usb: no driver for %04x:%04x on port %d", descriptor.idVendor,
                                   descriptor.idProduct, port.number));
      return;
    }
    AddDevice(port, driver);
  }

  void AddDevice(Port& port, PDRIVER_OBJECT driver) {
    PDEVICE_OBJECT pdo = nullptr;
    // The physical device object belongs to the host controller's driver, so requests that reach
    // the bottom of the stack arrive in PdoDispatch.
    NTSTATUS status = IoCreateDevice(controller, sizeof(PdoExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, false, &pdo);
    if (NT_SUCCESS(status)) {
      *static_cast<PdoExtension*>(pdo->DeviceExtension) = PdoExtension{&port, this};
      pdo->Flags &= ~DO_DEVICE_INITIALIZING;
      // The bound driver builds its device on top here. The bus lock is not held, so its AddDevice
      // routine can already send requests down.
      status = driver->DriverExtension->AddDevice(driver, pdo);
      // A driver that refuses leaves no stack, so the bus takes its device object back and records
      // only the status.
      if (!NT_SUCCESS(status)) IoDeleteDevice(pdo);
    }
    std::scoped_lock lock(mutex);
    port.state.addStatus = status;
    port.state.hasStack = NT_SUCCESS(status);
    port.pdo = NT_SUCCESS(status) ? pdo : nullptr;
  }

  NTSTATUS StartStack(Port& port) {
    const NTSTATUS status = SendToStack(port, IRP_MJ_PNP, IRP_MN_START_DEVICE);
    std::scoped_lock lock(mutex);
    port.state.startStatus = status;
    port.state.started = NT_SUCCESS(status);
    return status;
  }

  // The stack goes (the drivers delete their devices), then the physical
  // device object. gone: the device has left the bus.
  NTSTATUS RemoveStack(Port& port, bool gone) {
    if (!port.pdo) return STATUS_NO_SUCH_DEVICE;
    // The result is not consulted: the remove request follows in either case.
    SendToStack(port, IRP_MJ_PNP, gone ? IRP_MN_SURPRISE_REMOVAL : IRP_MN_QUERY_REMOVE_DEVICE);
    const NTSTATUS status = SendToStack(port, IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE);
    // Done after the drivers have handled removal, so it ends only the isochronous URBs they left
    // behind. The status tells them whether the device went away or was merely removed.
    Deconfigure(port, gone ? USBD_STATUS_DEVICE_GONE : USBD_STATUS_CANCELED);
    IoDeleteDevice(port.pdo);
    std::scoped_lock lock(mutex);
    port.pdo = nullptr;
    port.state.hasStack = false;
    port.state.started = false;
    return status;
  }

  // Takes the device off the bus for its transfers: everything waiting
  // fails.
  void MarkGone(Port& port) {
    // Clearing present and emptying the queues under one lock leaves no gap for Submit to queue
    // another URB. A device call already under way is not interrupted.
    std::scoped_lock lock(mutex);
    port.state.present = false;
    CancelIsoQueues(port, USBD_STATUS_DEVICE_GONE, [](UCHAR) { return true; });
    CancelServeTasks(port, USBD_STATUS_DEVICE_GONE, STATUS_NO_SUCH_DEVICE, [](PURB) { return true; });
  }

  void Reconnect(Port& port) {
    MarkGone(port);
    // Returns at once with an error status if the port has no stack, and enumeration goes on
    // regardless.
    RemoveStack(port, true);
    {
      std::scoped_lock lock(mutex);
      // Must precede Enumerate, which gets no device from DeviceOf while the port is marked
      // absent.
      port.state.present = true;
    }
    Enumerate(port);
    if (port.state.hasStack) StartStack(port);
  }
};

namespace {

NTSTATUS CompleteWith(PIRP irp, NTSTATUS status) {
  irp->IoStatus.Status = status;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  // Returns the parameter instead of reading the IRP, which may already be freed once it is
  // completed.
  return status;
}

// The bottom of the stack: there is no lower driver to pass a request to, so each one is completed
// here.
NTSTATUS PdoPnp(PdoExtension& pdo, PIRP irp) {
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  switch (location->MinorFunction) {
    case IRP_MN_QUERY_CAPABILITIES: {
      PDEVICE_CAPABILITIES caps = location->Parameters.DeviceCapabilities.Capabilities;
      if (caps) {
        caps->Removable = 1;
        caps->Address = static_cast<ULONG>(pdo.port->number);
        caps->UINumber = static_cast<ULONG>(pdo.port->number);
      }
      return CompleteWith(irp, STATUS_SUCCESS);
    }
    case IRP_MN_START_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL: return CompleteWith(irp, STATUS_SUCCESS);
    // Minor codes not handled keep the status they came with, so a value set by a driver above
    // survives.
    default: return CompleteWith(irp, irp->IoStatus.Status);
  }
}

// The host controller's dispatch routine for the physical device objects.
NTSTATUS PdoDispatch(PDEVICE_OBJECT device, PIRP irp) {
  auto& pdo = *static_cast<PdoExtension*>(device->DeviceExtension);
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  irp->IoStatus.Information = 0;
  switch (location->MajorFunction) {
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
      if (location->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_SUBMIT_URB)
        return pdo.bus->Submit(*pdo.port, irp);
      if (location->Parameters.DeviceIoControl.IoControlCode == IOCTL_INTERNAL_USB_RESET_PORT) {
        // Marked before it is pushed, since a worker may complete the IRP as soon as the lock is
        // free.
        IoMarkIrpPending(irp);
        std::scoped_lock lock(pdo.bus->mutex);
        pdo.bus->Push(Task{Task::Kind::ResetPort, pdo.port, irp, nullptr});
        return STATUS_PENDING;
      }
      return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
    case IRP_MJ_PNP: return PdoPnp(pdo, irp);
    // The next power request is released before the current one is completed, while the IRP is
    // still valid.
    case IRP_MJ_POWER: PoStartNextPowerIrp(irp); return CompleteWith(irp, STATUS_SUCCESS);
    default: return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
  }
}

NTSTATUS HostControllerEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  for (UCHAR major : {IRP_MJ_INTERNAL_DEVICE_CONTROL, IRP_MJ_PNP, IRP_MJ_POWER}) driver->MajorFunction[major] = &PdoDispatch;
  return STATUS_SUCCESS;
}

}  // namespace

UsbBus::UsbBus(System& system) : impl_(std::make_unique<Impl>(*this, system)) {
  // Loaded before the threads start, because AddDevice on the PnP thread creates device objects
  // with it.
  impl_->controller = system.LoadDriver("usbhc", &HostControllerEntry);
  for (int i = 0; i < kWorkerCount; ++i) impl_->workers.emplace_back([this, i] { impl_->WorkerLoop(i); });
  impl_->clock = std::thread([this] { impl_->ClockLoop(); });
  impl_->pnp = std::thread([this] { impl_->PnpLoop(); });
}

UsbBus::~UsbBus() { Shutdown(); }

void UsbBus::Shutdown() {
  // The joined PnP thread serves as the mark that shutdown is done, so the destructor does nothing
  // after an explicit call.
  if (!impl_->pnp.joinable()) return;
  // Collected first because Unplug takes the bus lock itself and must be called without it.
  std::vector<int> numbers;
  {
    std::scoped_lock lock(impl_->mutex);
    for (const auto& port : impl_->ports)
      if (port->state.present) numbers.push_back(port->number);
  }
  for (int number : numbers) Unplug(number);
  {
    std::scoped_lock lock(impl_->pnpMutex);
    // The PnP thread ends before the workers, because its remaining work may send requests that
    // only a worker can complete.
    impl_->pnpStopping = true;
    impl_->pnpChanged.notify_all();
  }
  impl_->pnp.join();
  WaitWorkersIdle();
  {
    std::scoped_lock lock(impl_->mutex);
    impl_->stopping = true;
    impl_->workChanged.notify_all();
  }
  for (std::thread& worker : impl_->workers) worker.join();
  impl_->clock.join();
}

// Bindings are looked up during enumeration, so a new one affects devices plugged or reconnected
// later. Binding the same pair again replaces the driver.
void UsbBus::BindDriver(std::uint16_t vendor, std::uint16_t product, PDRIVER_OBJECT driver) {
  std::scoped_lock lock(impl_->mutex);
  impl_->bindings[{vendor, product}] = driver;
}

int UsbBus::Plug(std::shared_ptr<IUsbDevice> device, Plugging plugging) {
  Port* port = nullptr;
  {
    std::scoped_lock lock(impl_->mutex);
    impl_->ports.push_back(std::make_unique<Port>());
    port = impl_->ports.back().get();
    port->number = static_cast<int>(impl_->ports.size());
    port->device = device;
    port->state.present = true;
  }
  // Called without the lock and before enumeration is posted, so the device knows its bus and port
  // before the first descriptor request.
  device->Connected(*this, port->number);
  // Enumeration runs later on the PnP thread. A caller that needs the finished stack uses WaitIdle
  // after Plug returns.
  impl_->PostPnp([this, port, plugging] {
    impl_->Enumerate(*port);
    if (port->state.hasStack && plugging == Plugging::Start) impl_->StartStack(*port);
  });
  return port->number;
}

void UsbBus::Unplug(int number) {
  Port* port = impl_->PortAt(number);
  if (!port) return;
  // Waits until the stack is gone. The port itself remains, so its number is not given to another
  // device.
  impl_->RunPnp([this, port] {
    impl_->MarkGone(*port);
    impl_->RemoveStack(*port, true);
    return 0;
  });
}

NTSTATUS UsbBus::Start(int number) {
  Port* port = impl_->PortAt(number);
  return port ? impl_->RunPnp([this, port] { return impl_->StartStack(*port); }) : STATUS_NO_SUCH_DEVICE;
}

NTSTATUS UsbBus::Stop(int number) {
  Port* port = impl_->PortAt(number);
  if (!port) return STATUS_NO_SUCH_DEVICE;
  return impl_->RunPnp([this, port] {
    impl_->SendToStack(*port, IRP_MJ_PNP, IRP_MN_QUERY_STOP_DEVICE);
    const NTSTATUS status = impl_->SendToStack(*port, IRP_MJ_PNP, IRP_MN_STOP_DEVICE);
    std::scoped_lock lock(impl_->mutex);
    port->state.started = false;
    return status;
  });
}

NTSTATUS UsbBus::Remove(int number) {
  Port* port = impl_->PortAt(number);
  // The device stays present on the port. Only its driver stack is taken down.
  return port ? impl_->RunPnp([this, port] { return impl_->RemoveStack(*port, false); }) : STATUS_NO_SUCH_DEVICE;
}

NTSTATUS UsbBus::QueryCapabilities(int number, DEVICE_CAPABILITIES& capabilities) {
  Port* port = impl_->PortAt(number);
  if (!port) return STATUS_NO_SUCH_DEVICE;
  return impl_->RunPnp([this, port, &capabilities] {
    // Capturing capabilities by reference works because RunPnp does not return before the request
    // is finished.
    return impl_->SendToStack(*port, IRP_MJ_PNP, IRP_MN_QUERY_CAPABILITIES, &capabilities);
  });
}

NTSTATUS UsbBus::SetPower(int number) {
  Port* port = impl_->PortAt(number);
  return port ? impl_->RunPnp([this, port] { return impl_->SendToStack(*port, IRP_MJ_POWER, IRP_MN_SET_POWER); })
              : STATUS_NO_SUCH_DEVICE;
}

// Covers the PnP queue only. URBs may still be on their way through the workers. Calling it from
// PnP work would wait forever, since that work keeps pnpBusy set.
void UsbBus::WaitIdle() {
  std::unique_lock lock(impl_->pnpMutex);
  impl_->pnpChanged.wait(lock, [&] { return impl_->pnpWork.empty() && !impl_->pnpBusy; });
}

PortState UsbBus::State(int number) {
  Port* port = impl_->PortAt(number);
  std::scoped_lock lock(impl_->mutex);
  return port ? port->state : PortState{};
}

PDEVICE_OBJECT UsbBus::PhysicalDevice(int number) {
  Port* port = impl_->PortAt(number);
  std::scoped_lock lock(impl_->mutex);
  return port ? port->pdo : nullptr;
}

void UsbBus::SetObserver(IBusObserver* observer) { impl_->observer = observer; }

void UsbBus::SetManualFrames(bool manual) {
  std::scoped_lock lock(impl_->mutex);
  // Manual counting carries on from the clock's frame. This must be read before the flag changes,
  // because afterwards CurrentFrameLocked returns manualFrame itself.
  if (manual && !impl_->manualFrames) impl_->manualFrame = impl_->CurrentFrameLocked();
  impl_->manualFrames = manual;
  impl_->lastServedFrame = impl_->CurrentFrameLocked();
  // Lets the frame clock test its condition again, as the switch may have given it work.
  impl_->workChanged.notify_all();
}

void UsbBus::RunFrames(int n) {
  for (int i = 0; i < n; ++i) {
    {
      std::scoped_lock lock(impl_->mutex);
      if (!STX_VERIFY(impl_->manualFrames)) return;
      impl_->ServeFrame(++impl_->manualFrame);
    }
    // Completion routines often queue the next URB, so they are allowed to finish before the next
    // frame looks for packets. Calling RunFrames from such a routine would wait forever, because
    // its own worker counts as busy.
    WaitWorkersIdle();
  }
}

ULONG UsbBus::CurrentFrame() {
  std::scoped_lock lock(impl_->mutex);
  return impl_->CurrentFrameLocked();
}

void UsbBus::WaitWorkersIdle() {
  std::unique_lock lock(impl_->mutex);
  impl_->workChanged.wait(lock, [&] { return impl_->tasks.empty() && impl_->busyWorkers == 0; });
}

void UsbBus::Reconnect(int number) {
  Port* port = impl_->PortAt(number);
  // Posted without waiting, so it can also be called from PnP work, where RunPnp would block on
  // itself.
  if (port) impl_->PostPnp([this, port] { impl_->Reconnect(*port); });
}

}  // namespace KernelSim
