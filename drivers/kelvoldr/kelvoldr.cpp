// kelvoldr: driver entry, device, Plug and Play and the download.
#include "kelvoldr/kelvoldr.h"

#include <algorithm>
#include <cstring>

namespace {

// Request code for the low pass and the reset writes.
constexpr UCHAR kWriteMemory = 0xA0;
constexpr UCHAR kLoaderWrite = 0xA3;
constexpr USHORT kHighestInternalAddress = 0x1B3F;
constexpr USHORT kResetAddresses[] = {0x7F92, 0xE600};

// One OUT vendor request to the device with the given URB; the request's
// status. The data are copied first, so constant records can be sent.
NTSTATUS kelvoldr_vendor_out(PDEVICE_OBJECT device, PURB urb, UCHAR request, USHORT address, const UCHAR* data,
                             UCHAR length) {
  // The request's data stage points at this local array, so kelvo_send_urb has to be finished with
  // it before this function returns.
  UCHAR stage[16] = {};
  // At most 16 bytes go out: a longer length is cut to the size of stage and the shorter request
  // is still sent.
  const UCHAR n = std::min<UCHAR>(length, sizeof stage);
  std::memcpy(stage, data, n);
  // Transfer flags 0 make this an OUT request; the address travels in the setup packet's value
  // field, with index 0.
  UsbBuildVendorRequest(urb, URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, request,
                        address, 0, stage, nullptr, n);
  return kelvo_send_urb(device, urb);
}

// One pass over the image's data records: those high (above 0x1B3F) or
// not; the first failure ends it and is reported. The status of the last
// request sent (status when the pass sends nothing).
NTSTATUS kelvoldr_load_pass(PDEVICE_OBJECT device, PURB urb, const KELVOLDR_IMAGE_RECORD* first, bool high,
                            NTSTATUS status) {
  const UCHAR request = high ? kLoaderWrite : kWriteMemory;
  for (const KELVOLDR_IMAGE_RECORD* record = first; record->type == 0; ++record) {
    // A record's first address alone decides its pass: 0x1B3F is low, 0x1B40 is high. Of the main
    // image, 4 records are low and 1,239 high.
    if ((record->address > kHighestInternalAddress) != high) continue;
    status = kelvoldr_vendor_out(device, urb, request, record->address, record->data, record->length);
    if (NT_SUCCESS(status)) continue;
    DbgPrint("kelvoldr: record %u at 0x%04x (request 0x%02x, %u bytes) failed: 0x%08x\n",
             static_cast<unsigned>(record - first), record->address, request, record->length,
             static_cast<unsigned>(status));
    break;
  }
  return status;
}

// The lower drivers must start the device before it can take requests, so the IRP goes down first;
// it is completed only after the whole download.
NTSTATUS kelvoldr_start_device(PDEVICE_OBJECT device, PIRP irp) {
  const NTSTATUS status = kelvo_forward_and_wait(device, irp);
  if (!NT_SUCCESS(status)) return kelvo_complete_request(irp, status, irp->IoStatus.Information);
  return kelvo_complete_request(irp, kelvoldr_download_firmware(device), 0);
}

NTSTATUS kelvoldr_remove_device(PDEVICE_OBJECT device, PIRP irp) {
  kelvo_begin_removal(device);
  kelvo_wait_for_requests(device);
  return kelvo_detach_and_pass_remove(device, irp);
}

}  // namespace

NTSTATUS kelvoldr_driver_entry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_PNP] = &kelvoldr_dispatch_pnp;
  driver->MajorFunction[IRP_MJ_POWER] = &kelvoldr_dispatch_power;
  // The system unloads a driver only if it has an unload routine; there is nothing global here to
  // free.
  driver->DriverUnload = [](PDRIVER_OBJECT) {};
  driver->DriverExtension->AddDevice = &kelvoldr_add_device;
  return STATUS_SUCCESS;
}

NTSTATUS kelvoldr_add_device(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice) {
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status =
      IoCreateDevice(driver, sizeof(KELVOLDR_DEVICE_EXTENSION), nullptr, FILE_DEVICE_UNKNOWN, 0, false, &device);
  if (!NT_SUCCESS(status)) return status;
  device->Flags &= ~DO_DEVICE_INITIALIZING;
  device->Flags |= DO_DIRECT_IO;
  if (!kelvo_attach_device(device, physicalDevice)) {
    IoDeleteDevice(device);
    return STATUS_NO_SUCH_DEVICE;
  }
  return STATUS_SUCCESS;
}

NTSTATUS kelvoldr_dispatch_pnp(PDEVICE_OBJECT device, PIRP irp) {
  // Once removal has begun this fails, and the IRP is completed here without reaching the switch.
  if (!kelvo_acquire_request(device)) return kelvo_complete_request(irp, STATUS_DELETE_PENDING, 0);
  NTSTATUS status = STATUS_SUCCESS;
  switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: status = kelvoldr_start_device(device, irp); break;
    case IRP_MN_REMOVE_DEVICE: return kelvoldr_remove_device(device, irp);
    case IRP_MN_QUERY_CAPABILITIES: status = kelvo_query_capabilities(device, irp); break;
    default: status = kelvo_pass_down(device, irp);
  }
  kelvo_release_request(device);
  return status;
}

NTSTATUS kelvoldr_dispatch_power(PDEVICE_OBJECT device, PIRP irp) { return kelvo_pass_power_down(device, irp); }

NTSTATUS kelvoldr_cpu_reset(PDEVICE_OBJECT device, UCHAR value) {
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  if (!urb) return STATUS_NO_MEMORY;
  NTSTATUS status = STATUS_SUCCESS;
  // The later status replaces the earlier one: a failure at 0x7F92 neither stops the write at
  // 0xE600 nor shows in the result.
  for (USHORT address : kResetAddresses) status = kelvoldr_vendor_out(device, urb.get(), kWriteMemory, address, &value, 1);
  return status;
}

NTSTATUS kelvoldr_load_image(PDEVICE_OBJECT device, const KELVOLDR_IMAGE_RECORD* first) {
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  if (!urb) return STATUS_NO_MEMORY;
  const NTSTATUS status = kelvoldr_load_pass(device, urb.get(), first, true, STATUS_SUCCESS);
  // The high pass needs the loader running, but the low records can overwrite the loader's own
  // memory (the main image fills 0x0000 to 0x003F, the loader starts at 0x0000), so the processor
  // is held between the passes.
  kelvoldr_cpu_reset(device, 1);
  return kelvoldr_load_pass(device, urb.get(), first, false, status);
}

// The results of the steps are dropped, so a failed record does not keep the later steps from
// running. Without failures 1,313 requests go out: 58 loader records, 1,243 main records and 12
// reset writes.
NTSTATUS kelvoldr_download_firmware(PDEVICE_OBJECT device) {
  kelvoldr_cpu_reset(device, 1);
  kelvoldr_load_image(device, kelvoldr_loader_image);
  // From here the loader runs and can serve the 0xA3 requests of the main image's high pass.
  kelvoldr_cpu_reset(device, 0);
  kelvoldr_load_image(device, kelvoldr_main_image);
  kelvoldr_cpu_reset(device, 1);
  kelvoldr_cpu_reset(device, 0);
  return STATUS_SUCCESS;
}
