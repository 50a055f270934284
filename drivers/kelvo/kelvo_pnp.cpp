// kelvo's driver entry, device creation and naming, open and close, Plug
// and Play (start, stop, removal, capabilities) and power.
#include <cstring>

#include "kelvo/kelvo.h"

namespace {

// Takes a device from creation to removal. The driver entry fills the dispatch table; device
// addition creates a named device with its link and attaches it to the stack. A start goes to the
// lower drivers first, then the descriptors are read and the configuration selected, and success
// sets Started, which an open checks. Plug and Play requests are counted in before they are
// handled, so that removal can wait for those still running before it frees the extension's
// buffers and deletes the device. The interface data in the extension is shared with the USB
// operations under InterfaceLock.
constexpr int kMaxDevices = 8;

// Builds both names for device number n, creates the device and its link;
// a device whose link fails is deleted again.
NTSTATUS kelvo_create_device(PDRIVER_OBJECT driver, int n, PDEVICE_OBJECT* out) {
  WCHAR deviceName[] = u"\\Device\\Kelvo-0";
  WCHAR linkName[] = u"\\DosDevices\\Kelvo-0";
  // The copy into the extension below takes sizeof linkName bytes, so a change to the literal's
  // length must be matched in the extension or the build stops here.
  static_assert(sizeof linkName == sizeof KELVO_DEVICE_EXTENSION::LinkName);
  // std::size counts the terminating null, so size - 2 is the final digit: n = 3 turns "Kelvo-0"
  // into "Kelvo-3". There is room for one character only, so kMaxDevices must not go above 10.
  deviceName[std::size(deviceName) - 2] = static_cast<WCHAR>(u'0' + n);
  linkName[std::size(linkName) - 2] = static_cast<WCHAR>(u'0' + n);
  UNICODE_STRING device{};
  UNICODE_STRING link{};
  RtlInitUnicodeString(&device, deviceName);
  RtlInitUnicodeString(&link, linkName);
  PDEVICE_OBJECT created = nullptr;
  NTSTATUS status =
      IoCreateDevice(driver, sizeof(KELVO_DEVICE_EXTENSION), &device, FILE_DEVICE_UNKNOWN, 0, false, &created);
  if (!NT_SUCCESS(status)) return status;
  // Removal needs the name again to delete the link, and linkName ends with this call.
  std::memcpy(kelvo_extension(created).LinkName, linkName, sizeof linkName);
  status = IoCreateSymbolicLink(&link, &device);
  if (!NT_SUCCESS(status)) {
    IoDeleteDevice(created);
    return status;
  }
  *out = created;
  return STATUS_SUCCESS;
}

void kelvo_delete_link(KELVO_DEVICE_EXTENSION& ext) {
  UNICODE_STRING link{};
  RtlInitUnicodeString(&link, ext.LinkName);
  IoDeleteSymbolicLink(&link);
}

NTSTATUS kelvo_read_device_descriptor(PDEVICE_OBJECT device) {
  auto descriptor = Kelvo::PoolAllocate<USB_DEVICE_DESCRIPTOR>(sizeof(USB_DEVICE_DESCRIPTOR));
  if (!descriptor) return STATUS_NO_MEMORY;
  std::memset(descriptor.get(), 0, sizeof(USB_DEVICE_DESCRIPTOR));
  ULONG delivered = 0;
  const NTSTATUS status = kelvo_read_descriptor(device, descriptor.get(), sizeof(USB_DEVICE_DESCRIPTOR),
                                                USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, delivered);
  if (!NT_SUCCESS(status)) return status;
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  // The old block is given up only after the new read has succeeded, so a failed read leaves the
  // previous descriptor in place.
  ExFreePool(ext.DeviceDescriptor);
  ext.DeviceDescriptor = descriptor.release();
  return STATUS_SUCCESS;
}

// Selects the configuration with its first interface, every pipe allowed
// transfers of up to 65535 bytes.
NTSTATUS kelvo_select_configuration(PDEVICE_OBJECT device, PUSB_CONFIGURATION_DESCRIPTOR config) {
  PUSB_INTERFACE_DESCRIPTOR interface = USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1);
  if (!interface) return STATUS_UNSUCCESSFUL;
  // The null entry ends the list. The create call below builds a request for the listed interfaces
  // and sets list[0].Interface to the matching part inside the URB.
  USBD_INTERFACE_LIST_ENTRY list[] = {{interface, nullptr}, {nullptr, nullptr}};
  Kelvo::PoolBlock<URB> urb(USBD_CreateConfigurationRequestEx(config, list));
  if (!urb) return STATUS_NO_MEMORY;
  for (ULONG i = 0; i < interface->bNumEndpoints; ++i) UsbdPipe(list[0].Interface, i)->MaximumTransferSize = 0xFFFF;
  const NTSTATUS status = kelvo_submit_urb(device, urb.get());
  if (!NT_SUCCESS(status)) return status;
  // list[0].Interface points into the URB, which is freed on return, so the pipe handles it now
  // holds have to be copied out here.
  return kelvo_store_interface(device, list[0].Interface, urb->UrbSelectConfiguration.ConfigurationHandle);
}

// Reads the configuration descriptor's first 9 bytes for its total length,
// then the whole of it (16 bytes more asked for), and selects it. A failed
// or short first read fails the start: its length would be meaningless.
NTSTATUS kelvo_configure_device(PDEVICE_OBJECT device) {
  USB_CONFIGURATION_DESCRIPTOR head{};
  ULONG delivered = 0;
  NTSTATUS status = kelvo_read_descriptor(device, &head, sizeof head, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, delivered);
  if (!NT_SUCCESS(status)) return status;
  if (delivered < sizeof head || head.wTotalLength < sizeof head) return STATUS_UNSUCCESSFUL;
  // With wTotalLength 32 this asks for 48 bytes, and a device that delivers its 32 passes the
  // check below.
  const ULONG length = head.wTotalLength + 16u;
  auto config = Kelvo::PoolAllocate<USB_CONFIGURATION_DESCRIPTOR>(length);
  if (!config) return STATUS_NO_MEMORY;
  std::memset(config.get(), 0, length);
  status = kelvo_read_descriptor(device, config.get(), length, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, delivered);
  if (!NT_SUCCESS(status)) return status;
  // The total length is tested again because it comes from a second read: a claim of 32 with only
  // 20 bytes delivered is refused, so the parser never runs past the received data.
  if (delivered < sizeof head || config->wTotalLength > delivered) return STATUS_UNSUCCESSFUL;
  return kelvo_select_configuration(device, config.get());
}

// The lower drivers must have started the device before it can take URBs, hence the forward first.
// The request comes back uncompleted, so both ways out of here complete it.
NTSTATUS kelvo_start_device(PDEVICE_OBJECT device, PIRP irp) {
  NTSTATUS status = kelvo_forward_and_wait(device, irp);
  if (!NT_SUCCESS(status)) return kelvo_complete_request(irp, status, irp->IoStatus.Information);
  status = kelvo_read_device_descriptor(device);
  if (NT_SUCCESS(status)) status = kelvo_configure_device(device);
  // The release write comes last, so an open that sees Started also sees the stored descriptor,
  // interface and configuration handle.
  if (status == STATUS_SUCCESS) WriteBooleanRelease(&kelvo_extension(device).Started, true);
  return kelvo_complete_request(irp, status, 0);
}

// Returns the device to the unconfigured state; the stop itself has gone
// down already.
NTSTATUS kelvo_stop_device(PDEVICE_OBJECT device) {
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_SELECT_CONFIGURATION));
  if (!urb) return STATUS_NO_MEMORY;
  // The null configuration descriptor is what asks for the unconfigured state. No interface
  // follows it, so the fixed structure size is enough.
  UsbBuildSelectConfigurationRequest(urb.get(), sizeof(_URB_SELECT_CONFIGURATION), nullptr);
  kelvo_submit_urb(device, urb.get());
  return STATUS_SUCCESS;
}

NTSTATUS kelvo_remove_device(PDEVICE_OBJECT device, PIRP irp) {
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  // New requests are refused before the pipes are aborted; otherwise a transfer begun after the
  // abort could keep the wait below from ending.
  kelvo_begin_removal(device);
  kelvo_stop_stream_for_removal(device);
  // Pending transfers return, so the requests waiting for them finish.
  USBD_PIPE_HANDLE pipes[32] = {};
  ULONG count = 0;
  KIRQL irql;
  // The handles are copied out because kelvo_abort_pipe waits for its URB, which is not allowed at
  // the raised IRQL of a held spin lock.
  KeAcquireSpinLock(&ext.InterfaceLock, &irql);
  if (ext.ConfigurationHandle && ext.InterfaceInfo)
    for (; count < ext.InterfaceInfo->NumberOfPipes && count < std::size(pipes); ++count)
      pipes[count] = UsbdPipe(ext.InterfaceInfo, count)->PipeHandle;
  KeReleaseSpinLock(&ext.InterfaceLock, irql);
  for (ULONG i = 0; i < count; ++i) kelvo_abort_pipe(device, pipes[i]);
  kelvo_wait_for_requests(device);
  // Counted requests may still use these blocks, so they are freed only after the wait.
  ExFreePool(ext.DeviceDescriptor);
  ExFreePool(ext.InterfaceInfo);
  ext.DeviceDescriptor = nullptr;
  ext.InterfaceInfo = nullptr;
  kelvo_delete_link(ext);
  return kelvo_detach_and_pass_remove(device, irp);
}

}  // namespace

KELVO_DEVICE_EXTENSION& kelvo_extension(PDEVICE_OBJECT device) {
  return *static_cast<KELVO_DEVICE_EXTENSION*>(device->DeviceExtension);
}

NTSTATUS kelvo_driver_entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_CREATE] = &kelvo_dispatch_create;
  driver->MajorFunction[IRP_MJ_CLOSE] = &kelvo_dispatch_close;
  driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &kelvo_dispatch_ioctl;
  driver->MajorFunction[IRP_MJ_PNP] = &kelvo_dispatch_pnp;
  driver->MajorFunction[IRP_MJ_POWER] = &kelvo_dispatch_power;
  driver->DriverUnload = &kelvo_unload;
  driver->DriverExtension->AddDevice = &kelvo_add_device;
  return STATUS_SUCCESS;
}

void kelvo_unload(PDRIVER_OBJECT) {}

NTSTATUS kelvo_add_device(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
  NTSTATUS status = STATUS_UNSUCCESSFUL;
  PDEVICE_OBJECT device = nullptr;
  // Any failure, such as a name already taken, moves on to the next number; if all eight fail, the
  // last status is returned.
  for (int n = 0; n < kMaxDevices && !device; ++n) status = kelvo_create_device(driver, n, &device);
  if (!device) return status;
  device->Flags |= DO_DIRECT_IO | DO_POWER_PAGABLE;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  KeInitializeSpinLock(&ext.InterfaceLock);
  KeInitializeSpinLock(&ext.StreamLock);
  ext.LastUsbdStatus = 0;
  if (!kelvo_attach_device(device, physicalDevice)) {
    kelvo_delete_link(ext);
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  return STATUS_SUCCESS;
}

NTSTATUS kelvo_dispatch_create(PDEVICE_OBJECT device, PIRP irp) {
  // Pairs with the release write in kelvo_start_device; until a start has succeeded, opens fail.
  const bool started = ReadBooleanAcquire(&kelvo_extension(device).Started);
  return kelvo_complete_request(irp, started ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, 0);
}

NTSTATUS kelvo_dispatch_close(PDEVICE_OBJECT, PIRP irp) { return kelvo_complete_request(irp, STATUS_SUCCESS, 0); }

NTSTATUS kelvo_dispatch_pnp(PDEVICE_OBJECT device, PIRP irp) {
  if (!kelvo_acquire_request(device)) return kelvo_complete_request(irp, STATUS_DELETE_PENDING, 0);
  NTSTATUS status = STATUS_SUCCESS;
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: status = kelvo_start_device(device, irp); break;
    case IRP_MN_STOP_DEVICE:
      kelvo_pass_down(device, irp);
      status = kelvo_stop_device(device);
      break;
    // Returns without kelvo_release_request: kelvo_wait_for_requests has already given back this
    // request's count, and the extension holding the counter is gone with the device.
    case IRP_MN_REMOVE_DEVICE: return kelvo_remove_device(device, irp);
    case IRP_MN_QUERY_CAPABILITIES: status = kelvo_query_capabilities(device, irp); break;
    default: status = kelvo_pass_down(device, irp);
  }
  kelvo_release_request(device);
  return status;
}

NTSTATUS kelvo_dispatch_power(PDEVICE_OBJECT device, PIRP irp) { return kelvo_pass_power_down(device, irp); }
