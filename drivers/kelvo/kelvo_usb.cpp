// kelvo's USB operations: URB submission with the USBD status kept,
// descriptor reads, the selected interface and its pipes, pipe abort and
// reset, port reset and interface selection.
#include <algorithm>
#include <cstring>

#include "kelvo/kelvo.h"

namespace {

// The header length of a pipe request: the oldest USB stacks know the
// 20-byte form only.
USHORT PipeRequestLength() {
  // A reported version of 0x100 or less gives 20, anything above it the full structure size.
  USBD_VERSION_INFORMATION version{};
  USBD_GetUSBDIVersion(&version);
  return version.USBDI_Version <= 0x100 ? 20 : sizeof(_URB_PIPE_REQUEST);
}

// noMemory is the status for a failed allocation, since the callers differ: abort reports
// STATUS_NO_MEMORY, reset STATUS_INSUFFICIENT_RESOURCES.
NTSTATUS SendPipeRequest(PDEVICE_OBJECT device, USHORT function, USBD_PIPE_HANDLE pipe, NTSTATUS noMemory) {
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_PIPE_REQUEST));
  if (!urb) return noMemory;
  std::memset(urb.get(), 0, sizeof(_URB_PIPE_REQUEST));
  // Only the stated length varies; the block has the full structure size either way.
  urb->UrbHeader.Length = PipeRequestLength();
  urb->UrbHeader.Function = function;
  urb->UrbPipeRequest.PipeHandle = pipe;
  return kelvo_submit_urb(device, urb.get());
}

// The whole configuration descriptor: a first read of 265 bytes, a second
// of its total length when that is more. Null when the device delivers
// less than the descriptor claims.
Kelvo::PoolBlock<USB_CONFIGURATION_DESCRIPTOR> kelvo_read_config_descriptor(PDEVICE_OBJECT device) {
  ULONG size = 265;
  auto config = Kelvo::PoolAllocate<USB_CONFIGURATION_DESCRIPTOR>(size);
  if (!config) return nullptr;
  ULONG delivered = kelvo_get_config_descriptor(device, config.get(), size);
  if (delivered < sizeof(USB_CONFIGURATION_DESCRIPTOR) || config->wTotalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR))
    return nullptr;
  // A total of 100 is complete after the first read. A total of 300 does not fit in 265 bytes, so
  // a block of 300 is allocated and the descriptor read again from its start.
  if (config->wTotalLength > size) {
    size = config->wTotalLength;
    config = Kelvo::PoolAllocate<USB_CONFIGURATION_DESCRIPTOR>(size);
    if (!config) return nullptr;
    delivered = kelvo_get_config_descriptor(device, config.get(), size);
    if (delivered < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return nullptr;
  }
  // Covers both paths, and after a second read it tests the newly read total, which need not equal
  // the first.
  if (config->wTotalLength > delivered) return nullptr;
  return config;
}

}  // namespace

// Two results are merged: the request's own status and the USBD status in the URB header. A failed
// request keeps its status, while a request that succeeded with a USBD error becomes
// STATUS_UNSUCCESSFUL, so callers need to test one value only.
NTSTATUS kelvo_submit_urb(PDEVICE_OBJECT device, PURB urb) {
  NTSTATUS status = kelvo_send_urb(device, urb);
  const USBD_STATUS usbd = urb->UrbHeader.Status;
  // Only errors are stored, so a later success leaves the last error readable. The exchange is
  // interlocked because requests can finish at the same time.
  if (USBD_ERROR(usbd)) InterlockedExchange(&kelvo_extension(device).LastUsbdStatus, usbd);
  if (NT_SUCCESS(status) && USBD_ERROR(usbd)) status = STATUS_UNSUCCESSFUL;
  return status;
}

NTSTATUS kelvo_read_descriptor(PDEVICE_OBJECT device, PVOID buffer, ULONG length, UCHAR type, UCHAR index,
                               USHORT languageId, ULONG& delivered) {
  delivered = 0;
  if (!buffer) return STATUS_INVALID_PARAMETER;
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
  if (!urb) return STATUS_NO_MEMORY;
  UsbBuildGetDescriptorRequest(urb.get(), sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, languageId, buffer,
                               nullptr, length);
  const NTSTATUS status = kelvo_submit_urb(device, urb.get());
  // The field held the requested length on the way down and holds the transferred count
  // afterwards. It is taken only on success, so a failed read reports 0 and not the requested
  // length.
  if (NT_SUCCESS(status)) delivered = urb->UrbControlDescriptorRequest.TransferBufferLength;
  return status;
}

// The status is dropped: callers see a failure as 0 bytes and must compare the count with what
// they need.
ULONG kelvo_get_descriptor(PDEVICE_OBJECT device, PVOID buffer, ULONG length, UCHAR type) {
  ULONG delivered = 0;
  kelvo_read_descriptor(device, buffer, length, type, 0, 0, delivered);
  return delivered;
}

ULONG kelvo_get_device_descriptor(PDEVICE_OBJECT device, PVOID buffer) {
  return kelvo_get_descriptor(device, buffer, sizeof(USB_DEVICE_DESCRIPTOR), USB_DEVICE_DESCRIPTOR_TYPE);
}

ULONG kelvo_get_config_descriptor(PDEVICE_OBJECT device, PVOID buffer, ULONG length) {
  return kelvo_get_descriptor(device, buffer, length, USB_CONFIGURATION_DESCRIPTOR_TYPE);
}

// Pipe numbers are indexes into the selected interface: with 3 pipes, 0 to 2 are found and 3 gives
// STATUS_INVALID_PARAMETER. Without a configuration the result is STATUS_UNSUCCESSFUL, and pipe is
// left unchanged in both failures.
NTSTATUS kelvo_find_pipe(PDEVICE_OBJECT device, ULONG pipeNumber, KELVO_PIPE& pipe) {
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  NTSTATUS status = STATUS_SUCCESS;
  KIRQL irql;
  KeAcquireSpinLock(&ext.InterfaceLock, &irql);
  if (!ext.ConfigurationHandle || !ext.InterfaceInfo) {
    status = STATUS_UNSUCCESSFUL;
  } else if (pipeNumber >= ext.InterfaceInfo->NumberOfPipes) {
    status = STATUS_INVALID_PARAMETER;
  } else {
    const USBD_PIPE_INFORMATION* info = UsbdPipe(ext.InterfaceInfo, pipeNumber);
    // Copied by value under the lock, because kelvo_store_interface may replace and free the block
    // as soon as the lock is released.
    pipe = KELVO_PIPE{info->PipeHandle, info->PipeType, info->EndpointAddress, info->MaximumTransferSize};
  }
  KeReleaseSpinLock(&ext.InterfaceLock, irql);
  return status;
}

NTSTATUS kelvo_store_interface(PDEVICE_OBJECT device, const USBD_INTERFACE_INFORMATION* info,
                               USBD_CONFIGURATION_HANDLE configuration) {
  // Allocated and filled before the lock is taken, so a failure leaves the old interface in force
  // and the lock covers little more than the pointer swap.
  auto copy = Kelvo::PoolAllocate<USBD_INTERFACE_INFORMATION>(info->Length);
  if (!copy) return STATUS_NO_MEMORY;
  std::memcpy(copy.get(), info, info->Length);
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext.InterfaceLock, &irql);
  USBD_INTERFACE_INFORMATION* old = ext.InterfaceInfo;
  ext.InterfaceInfo = copy.release();
  // An interface change passes 0 and so keeps the handle from the configuration selection.
  if (configuration) ext.ConfigurationHandle = configuration;
  KeReleaseSpinLock(&ext.InterfaceLock, irql);
  // Readers use the block only under the lock, so after the swap nobody can still reach the old
  // one through the extension.
  ExFreePool(old);
  return STATUS_SUCCESS;
}

NTSTATUS kelvo_abort_pipe(PDEVICE_OBJECT device, USBD_PIPE_HANDLE pipe) {
  return SendPipeRequest(device, URB_FUNCTION_ABORT_PIPE, pipe, STATUS_NO_MEMORY);
}

NTSTATUS kelvo_reset_pipe(PDEVICE_OBJECT device, ULONG pipeNumber) {
  KELVO_PIPE pipe{};
  const NTSTATUS status = kelvo_find_pipe(device, pipeNumber, pipe);
  if (!NT_SUCCESS(status)) return status;
  return SendPipeRequest(device, URB_FUNCTION_RESET_PIPE, pipe.PipeHandle, STATUS_INSUFFICIENT_RESOURCES);
}

NTSTATUS kelvo_reset_port(PDEVICE_OBJECT device) {
  return kelvo_call_lower(device, IOCTL_INTERNAL_USB_RESET_PORT, nullptr);
}

// Looks the setting up in a freshly read configuration descriptor, builds the request by hand for
// its number of endpoints, and stores the returned pipes only if the device accepts. A failure at
// any step leaves the stored interface as it was.
NTSTATUS kelvo_select_interface(PDEVICE_OBJECT device, UCHAR interfaceNumber, UCHAR alternateSetting) {
  auto config = kelvo_read_config_descriptor(device);
  if (!config) return STATUS_UNSUCCESSFUL;
  PUSB_INTERFACE_DESCRIPTOR interface =
      USBD_ParseConfigurationDescriptorEx(config.get(), config.get(), interfaceNumber, alternateSetting, -1, -1, -1);
  if (!interface) return STATUS_UNSUCCESSFUL;
  const ULONG pipes = interface->bNumEndpoints;
  const SIZE_T size = GET_SELECT_INTERFACE_REQUEST_SIZE(pipes);
  // With few pipes the request can be smaller than the URB union, so the block is at least
  // sizeof(URB); the header below still states the request's real size.
  auto urb = Kelvo::PoolAllocate<URB>(std::max(size, sizeof(URB)));
  if (!urb) return STATUS_NO_MEMORY;
  std::memset(urb.get(), 0, std::max(size, sizeof(URB)));
  urb->UrbHeader.Length = static_cast<USHORT>(size);
  urb->UrbHeader.Function = URB_FUNCTION_SELECT_INTERFACE;
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext.InterfaceLock, &irql);
  urb->UrbSelectInterface.ConfigurationHandle = ext.ConfigurationHandle;
  KeReleaseSpinLock(&ext.InterfaceLock, irql);
  USBD_INTERFACE_INFORMATION& info = urb->UrbSelectInterface.Interface;
  // This length covers the interface part with its pipe entries, not the whole request, and
  // kelvo_store_interface copies exactly this many bytes.
  info.Length = static_cast<USHORT>(UsbdInterfaceInformationSize(pipes));
  info.InterfaceNumber = interfaceNumber;
  info.AlternateSetting = alternateSetting;
  info.NumberOfPipes = pipes;
  for (ULONG i = 0; i < pipes; ++i) UsbdPipe(&info, i)->MaximumTransferSize = 0xFFFF;
  const NTSTATUS status = kelvo_submit_urb(device, urb.get());
  if (!NT_SUCCESS(status)) return status;
  // info lies inside the URB, where the lower driver has filled in the new pipe handles, so it is
  // stored before urb is freed.
  return kelvo_store_interface(device, &info, 0);
}
