// kelvo's device-control dispatcher: one table row per control code with
// the lengths its buffers must have, whether it writes the device's
// memory, and its handler.
//
// A length that does not fit the row's rule ends the request with the
// row's result before anything is sent; a code that writes the
// controller's memory needs a handle opened for writing.
#include <algorithm>
#include <cstring>

#include "kelvo/kelvo.h"
#include "kelvo/kelvo_codes.h"

namespace {

// Both download codes reach the device as this vendor request; WriteMemory puts the target address
// in the setup packet's value field.
constexpr UCHAR kWriteMemoryRequest = 0xA0;
constexpr ULONG kDownloadBlock = 512;
constexpr ULONG kDownloadAtBlock = 64;
constexpr ULONG kAddressSpace = 0x10000;  // the controller's 16-bit addresses

// One device-control request as a handler sees it.
struct KelvoRequest {
  // Handlers send nothing to the caller themselves: they return a status and set information, and
  // kelvo_dispatch_ioctl completes the IRP afterwards.
  PDEVICE_OBJECT device;
  PIRP irp;
  ULONG inputLength;
  // For a direct code this is the length of the buffer behind the IRP's MDL, even where that
  // buffer carries data towards the device, as in kelvo_download_at.
  ULONG outputLength;
  UCHAR* system;  // the system buffer: input, and the output of buffered codes
  // Becomes IoStatus.Information. For a buffered code the I/O manager copies this many bytes from
  // the system buffer to the caller, so a handler must not set it above outputLength; 0 returns no
  // data.
  ULONG_PTR information = 0;

  // The caller's output buffer of a direct code (null when empty).
  UCHAR* Data() const {
    return static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  }
  // Copies the record out of the system buffer, so its alignment does not matter. There is no
  // length check here: the handler's table row must demand at least sizeof(Record) input bytes, or
  // the copy would read past the input.
  template <class Record>
  Record Input() const {
    Record record{};
    std::memcpy(&record, system, sizeof record);
    return record;
  }
  // The row must guarantee four input bytes; the pipe handlers use this for the pipe number.
  ULONG InputLong() const { return Input<ULONG>(); }
};

// One buffer length's condition together with the status Serve returns when it is not met. Because
// the failure status belongs to the rule, one code can answer a short buffer with an error while
// another ends it quietly with STATUS_SUCCESS.
struct LengthRule {
  ULONG length;
  bool exact;
  NTSTATUS failure;  // the result when a length breaks the rule
  bool Fits(ULONG actual) const { return exact ? actual == length : actual >= length; }
};
// A minimum of 0 accepts every length, so the failure status here is not used.
constexpr LengthRule kAny{0, false, STATUS_SUCCESS};
constexpr LengthRule AtLeast(ULONG n, NTSTATUS failure = STATUS_INVALID_PARAMETER) { return {n, false, failure}; }
constexpr LengthRule Exactly(ULONG n, NTSTATUS failure = STATUS_INVALID_PARAMETER) { return {n, true, failure}; }

// Serve checks a row from left to right in effect: code, write access, input rule, output rule,
// then the handler. A handler may therefore rely on its row's lengths, and loosening a rule means
// adding the check to the handler.
struct KelvoCodeRow {
  ULONG code;
  LengthRule input;
  LengthRule output;
  // The codes are built with FILE_ANY_ACCESS, so the I/O manager does not ask for write access;
  // Serve does it for rows with this flag.
  bool writesMemory;
  NTSTATUS (*handler)(KelvoRequest&);
};

// Writes the low byte first whatever the alignment of out: 0x12345678 becomes 78 56 34 12. The
// caller must have room for four bytes.
void PutLong(UCHAR* out, ULONG value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<UCHAR>(value >> (8 * i));
}

// One vendor request to the device; the URB's status.
NTSTATUS VendorDeviceRequest(PDEVICE_OBJECT device, ULONG flags, UCHAR request, USHORT value, USHORT index,
                             PVOID buffer, PMDL mdl, ULONG length, ULONG* moved = nullptr) {
  // The URB comes from the pool and is freed on return, which works because kelvo_submit_urb waits
  // until the request is finished.
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  if (!urb) return STATUS_NO_MEMORY;
  UsbBuildVendorRequest(urb.get(), URB_FUNCTION_VENDOR_DEVICE, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), flags, 0,
                        request, value, index, buffer, mdl, length);
  const NTSTATUS status = kelvo_submit_urb(device, urb.get());
  // After success the USB stack has replaced TransferBufferLength with the bytes really
  // transferred. The early return above leaves moved untouched, so callers must initialise it.
  if (moved) *moved = NT_SUCCESS(status) ? urb->UrbControlVendorClassRequest.TransferBufferLength : 0;
  return status;
}

// Flags of 0 make this an OUT request, so data is only read despite the const_cast. The address is
// cut to 16 bits, so callers must keep it below 0x10000.
NTSTATUS WriteMemory(PDEVICE_OBJECT device, ULONG address, const UCHAR* data, ULONG length) {
  return VendorDeviceRequest(device, 0, kWriteMemoryRequest, static_cast<USHORT>(address), 0,
                             const_cast<UCHAR*>(data), nullptr, length);
}

// ---- the handlers ----------------------------------------------------------------

NTSTATUS GetInterfaceInfo(KelvoRequest& r) {
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(r.device);
  NTSTATUS status = STATUS_SUCCESS;
  KIRQL irql;
  // kelvo_store_interface replaces the interface block under this lock, so both the length and the
  // copy must be taken while holding it. The copy runs at DISPATCH_LEVEL, which is allowed because
  // the system buffer of a buffered request is nonpaged.
  KeAcquireSpinLock(&ext.InterfaceLock, &irql);
  if (ext.InterfaceInfo) {
    const ULONG length = ext.InterfaceInfo->Length;
    if (r.outputLength < length) {
      status = STATUS_INVALID_PARAMETER;
    } else {
      std::memcpy(r.system, ext.InterfaceInfo, length);
      r.information = length;
    }
  }
  KeReleaseSpinLock(&ext.InterfaceLock, irql);
  return status;
}

NTSTATUS GetDeviceDescriptor(KelvoRequest& r) {
  // The row guarantees room for the whole descriptor. A failed read shows only as 0 bytes
  // returned, since the status is STATUS_SUCCESS either way.
  r.information = kelvo_get_device_descriptor(r.device, r.system);
  return STATUS_SUCCESS;
}

NTSTATUS GetConfigDescriptor(KelvoRequest& r) {
  // The caller's buffer length is the length requested from the device, so a caller can read the
  // short header first and then ask again with the total length.
  r.information = kelvo_get_config_descriptor(r.device, r.system, r.outputLength);
  return STATUS_SUCCESS;
}

// 0x222014: IN data land in the system buffer; OUT data are made here: the
// record's byte for one byte, else 0, 1, 2 ... The URB's outcome is not
// reported.
NTSTATUS kelvo_simple_vendor_request(KelvoRequest& r) {
  const auto record = r.Input<KELVO_VENDOR_REQUEST>();
  if (record.direction) {
    // The device is asked for record.length bytes and they land in the system buffer, so that
    // length has to be covered by the output length, which the row leaves open.
    if (r.outputLength < record.length) return STATUS_INVALID_PARAMETER;
    // Stays 0 when the URB cannot be allocated, because VendorDeviceRequest then returns before
    // writing it.
    ULONG moved = 0;
    VendorDeviceRequest(r.device, USBD_TRANSFER_DIRECTION_IN, record.request, record.value, record.index, r.system,
                        nullptr, record.length, &moved);
    r.information = moved;
    return STATUS_SUCCESS;
  }
  auto data = Kelvo::PoolAllocate(record.length);
  if (!data) return STATUS_SUCCESS;
  // The counting pattern wraps at a byte: with length 300, byte 255 is 255 and byte 256 is 0
  // again. With length 1 the record's own byte is sent instead.
  for (ULONG i = 0; i < record.length; ++i) data.get()[i] = record.length == 1 ? record.data : static_cast<UCHAR>(i);
  VendorDeviceRequest(r.device, 0, record.request, record.value, record.index, data.get(), nullptr, record.length);
  return STATUS_SUCCESS;
}

NTSTATUS Nop(KelvoRequest&) { return STATUS_SUCCESS; }

// 0x22201C: whole 512-byte blocks from address 0; the rest is dropped.
NTSTATUS BlockDownload(KelvoRequest& r) {
  // The largest input, 0x10000 bytes, gives 128 blocks, the last at 0xFE00, so every block address
  // fits the 16 bits WriteMemory passes on.
  if (r.inputLength > kAddressSpace) return STATUS_INVALID_PARAMETER;
  // The division rounds down: 1300 bytes give two blocks, at 0 and 0x200, and the last 276 bytes
  // are not sent. A block that fails does not stop the following ones, unlike in
  // kelvo_download_at, and is not reported.
  for (ULONG i = 0; i < r.inputLength / kDownloadBlock; ++i)
    WriteMemory(r.device, i * kDownloadBlock, r.system + i * kDownloadBlock, kDownloadBlock);
  return STATUS_SUCCESS;
}

NTSTATUS ResetPort(KelvoRequest& r) {
  // The outcome of the reset is dropped; the caller sees STATUS_SUCCESS in either case.
  kelvo_reset_port(r.device);
  return STATUS_SUCCESS;
}

NTSTATUS ResetPipe(KelvoRequest& r) { return kelvo_reset_pipe(r.device, r.InputLong()); }

// Only a failed pipe lookup is reported; the result of the abort itself is dropped, whereas
// ResetPipe hands back the result of its reset.
NTSTATUS AbortPipe(KelvoRequest& r) {
  KELVO_PIPE pipe{};
  const NTSTATUS status = kelvo_find_pipe(r.device, r.InputLong(), pipe);
  if (!NT_SUCCESS(status)) return status;
  kelvo_abort_pipe(r.device, pipe.PipeHandle);
  return STATUS_SUCCESS;
}

NTSTATUS SelectInterface(KelvoRequest& r) {
  const auto record = r.Input<KELVO_INTERFACE_SELECT>();
  // The selection's result is dropped, so a caller who needs to know whether it took effect must
  // ask for the interface information afterwards.
  kelvo_select_interface(r.device, record.interfaceNumber, record.alternateSetting);
  return STATUS_SUCCESS;
}

ULONG kelvo_get_string_descriptor(PDEVICE_OBJECT device, UCHAR index, USHORT languageId, PVOID buffer, ULONG length) {
  ULONG delivered = 0;
  kelvo_read_descriptor(device, buffer, length, USB_STRING_DESCRIPTOR_TYPE, index, languageId, delivered);
  return delivered;
}

NTSTATUS GetStringDescriptor(KelvoRequest& r) {
  const auto record = r.Input<KELVO_STRING_REQUEST>();
  r.information = kelvo_get_string_descriptor(r.device, record.index, record.languageId, r.system, r.outputLength);
  // The row demands at least one output byte, so a count of 0 means that the read delivered
  // nothing, and it is reported as a failure. The descriptor reads above report STATUS_SUCCESS in
  // that case.
  return r.information ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// 0x22204E and 0x222051: the endpoint, not the code, gives the direction.
NTSTATUS kelvo_bulk_transfer(KelvoRequest& r) {
  KELVO_PIPE pipe{};
  NTSTATUS status = kelvo_find_pipe(r.device, r.InputLong(), pipe);
  if (!NT_SUCCESS(status)) return status;
  // Control and isochronous pipes are refused because the URB built below is only meant for bulk
  // and interrupt endpoints.
  if (pipe.PipeType != UsbdPipeTypeBulk && pipe.PipeType != UsbdPipeTypeInterrupt) return STATUS_INVALID_PARAMETER;
  if (!pipe.PipeHandle) return STATUS_UNSUCCESSFUL;
  // The whole request goes down as one URB and is not split, so it may not exceed what the pipe
  // was configured to take.
  if (r.outputLength > pipe.MaximumTransferSize) return STATUS_INVALID_PARAMETER;
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
  if (!urb) return STATUS_NO_MEMORY;
  // The direction comes from the top bit of the endpoint address, so endpoint 0x81 reads and 0x02
  // writes, whichever of the two codes was used. USBD_SHORT_TRANSFER_OK lets a read end early
  // without counting as an error.
  const ULONG flags = (pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK)
                          ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK
                          : USBD_SHORT_TRANSFER_OK;
  // The USB stack gets the caller's MDL directly, so no system mapping is needed here. An empty
  // buffer has no MDL and becomes a transfer of length zero.
  UsbBuildInterruptOrBulkTransferRequest(urb.get(), sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe.PipeHandle, nullptr,
                                         r.outputLength ? r.irp->MdlAddress : nullptr, r.outputLength, flags);
  status = kelvo_submit_urb(r.device, urb.get());
  // Holds the bytes actually moved: a 4096-byte read that the device ends after 100 bytes returns
  // 100.
  if (NT_SUCCESS(status)) r.information = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
  return status;
}

ULONG kelvo_get_frame_number(PDEVICE_OBJECT device) {
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
  if (!urb) return 0;
  // There is no builder call for this URB here, so it is cleared and its header filled by hand;
  // the USB stack writes the frame number into it.
  std::memset(urb.get(), 0, sizeof(_URB_GET_CURRENT_FRAME_NUMBER));
  urb->UrbHeader.Length = sizeof(_URB_GET_CURRENT_FRAME_NUMBER);
  urb->UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
  return NT_SUCCESS(kelvo_submit_urb(device, urb.get())) ? urb->UrbGetCurrentFrameNumber.FrameNumber : 0;
}

NTSTATUS GetFrameNumber(KelvoRequest& r) {
  const ULONG frame = kelvo_get_frame_number(r.device);
  // kelvo_get_frame_number returns 0 for every failure, so a genuine frame number of 0 is also
  // reported as STATUS_UNSUCCESSFUL.
  if (!frame) return STATUS_UNSUCCESSFUL;
  PutLong(r.system, frame);
  r.information = sizeof frame;
  return STATUS_SUCCESS;
}

// 0x222059: a vendor or class request on the default pipe whose data
// stage is the caller's output buffer.
NTSTATUS kelvo_vendor_request(KelvoRequest& r) {
  // The order is part of the lookup below: class functions first, then vendor, each in the
  // recipient order device, interface, endpoint, other.
  static constexpr USHORT kFunctions[] = {
      URB_FUNCTION_CLASS_DEVICE,  URB_FUNCTION_CLASS_INTERFACE,  URB_FUNCTION_CLASS_ENDPOINT,  URB_FUNCTION_CLASS_OTHER,
      URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE, URB_FUNCTION_VENDOR_ENDPOINT, URB_FUNCTION_VENDOR_OTHER,
  };
  const auto record = r.Input<KELVO_CONTROL_REQUEST>();
  // Keeps the table index within 0 to 7; the record's bytes come straight from the caller.
  if (record.requestType < 1 || record.requestType > 2 || record.recipient > 3) return STATUS_INVALID_PARAMETER;
  // For example, type 2 (vendor) and recipient 1 (interface) give (2 - 1) * 4 + 1 = 5,
  // URB_FUNCTION_VENDOR_INTERFACE.
  const USHORT function = kFunctions[(record.requestType - 1) * 4 + record.recipient];
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
  if (!urb) return STATUS_NO_MEMORY;
  const ULONG flags = record.direction ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_SHORT_TRANSFER_OK;
  // The data stage uses the caller's MDL, hence the null buffer pointer. With an empty output
  // buffer both are null and the request has no data stage.
  UsbBuildVendorRequest(urb.get(), function, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), flags, 0, record.request,
                        record.value, record.index, nullptr, r.outputLength ? r.irp->MdlAddress : nullptr,
                        r.outputLength);
  const NTSTATUS status = kelvo_submit_urb(r.device, urb.get());
  if (NT_SUCCESS(status)) r.information = urb->UrbControlVendorClassRequest.TransferBufferLength;
  return status;
}

NTSTATUS GetLastUsbdStatus(KelvoRequest& r) {
  // Other requests may be storing a new status at the same time, so the value is read atomically.
  // It is the device's latest failure, not necessarily one of this caller's requests.
  PutLong(r.system, static_cast<ULONG>(ReadLongAcquire(&kelvo_extension(r.device).LastUsbdStatus)));
  r.information = 4;
  return STATUS_SUCCESS;
}

// Takes the IRP itself because kelvo_iso_transfer reads its record from the system buffer and its
// data area from the MDL. It copies a full record without checking the input length, so the row's
// minimum must stay. Information remains 0.
NTSTATUS IsoTransfer(KelvoRequest& r) { return kelvo_iso_transfer(r.device, r.irp); }

// 0x22206D: the caller's bytes in 64-byte blocks from the given address;
// sending stops at the first block that fails.
NTSTATUS kelvo_download_at(KelvoRequest& r) {
  // The two-byte input holds only the start address; the bytes to send come in the direct buffer,
  // which is why their count is outputLength.
  const ULONG address = r.Input<USHORT>();
  if (address + r.outputLength > kAddressSpace) return STATUS_INVALID_PARAMETER;
  const UCHAR* data = r.Data();
  if (!data) return STATUS_SUCCESS;
  // 150 bytes for address 0x1000 go out as 64 bytes to 0x1000, 64 to 0x1040 and 22 to 0x1080.
  for (ULONG offset = 0; offset < r.outputLength; offset += kDownloadAtBlock) {
    const ULONG length = std::min(kDownloadAtBlock, r.outputLength - offset);
    // Blocks already sent stay written, and the caller still gets STATUS_SUCCESS, so a partial
    // download is not visible in the result.
    if (!NT_SUCCESS(WriteMemory(r.device, address + offset, data + offset, length))) break;
  }
  return STATUS_SUCCESS;
}

NTSTATUS GetDriverVersion(KelvoRequest& r) {
  const KELVO_DRIVER_VERSION version{2, 0, 0};
  std::memcpy(r.system, &version, sizeof version);
  r.information = sizeof version;
  return STATUS_SUCCESS;
}

// Returns once the transfers are sent; they keep circulating after this request completes, under a
// request count the stream takes for itself.
NTSTATUS StartIsoStream(KelvoRequest& r) { return kelvo_start_iso_stream(r.device, r.irp); }
// Only sets the stop flag. Each transfer retires at its next completion, so the stream may still
// be running when this returns, and a new start can get STATUS_DEVICE_BUSY for a while.
NTSTATUS StopIsoStream(KelvoRequest& r) { return kelvo_stop_iso_stream(r.device); }
// The one isochronous code that reports a byte count, written through the reference to
// information.
NTSTATUS ReadIsoStream(KelvoRequest& r) { return kelvo_read_iso_stream(r.device, r.irp, r.information); }

// 0x222084: the set-feature request's own result is reported.
NTSTATUS kelvo_set_feature(KelvoRequest& r) {
  const auto record = r.Input<KELVO_FEATURE_REQUEST>();
  auto urb = Kelvo::PoolAllocate<URB>(sizeof(_URB_CONTROL_FEATURE_REQUEST));
  if (!urb) return STATUS_NO_MEMORY;
  UsbBuildFeatureRequest(urb.get(), URB_FUNCTION_SET_FEATURE_TO_DEVICE, record.featureSelector, record.index);
  // No data stage, so information stays 0; the status and, on a URB failure, LastUsbdStatus are
  // all that comes back.
  return kelvo_submit_urb(r.device, urb.get());
}

constexpr ULONG kIsoRecord = sizeof(KELVO_ISO_REQUEST);

// clang-format off
constexpr KelvoCodeRow kCodes[] = {
    // code                               input                  output                              writes handler
    {IOCTL_KELVO_GET_INTERFACE_INFO,      kAny,                  kAny,                               false, &GetInterfaceInfo},
    {IOCTL_KELVO_GET_DEVICE_DESCRIPTOR,   kAny,                  AtLeast(sizeof(USB_DEVICE_DESCRIPTOR)), false, &GetDeviceDescriptor},
    {IOCTL_KELVO_GET_CONFIG_DESCRIPTOR,   kAny,                  kAny,                               false, &GetConfigDescriptor},
    {IOCTL_KELVO_VENDOR_REQUEST,          AtLeast(sizeof(KELVO_VENDOR_REQUEST)), kAny,               false, &kelvo_simple_vendor_request},
    {IOCTL_KELVO_NOP,                     kAny,                  kAny,                               false, &Nop},
    {IOCTL_KELVO_BLOCK_DOWNLOAD,          kAny,                  kAny,                               true,  &BlockDownload},
    {IOCTL_KELVO_RESET_PORT,              kAny,                  kAny,                               false, &ResetPort},
    {IOCTL_KELVO_RESET_PIPE,              AtLeast(4),            kAny,                               false, &ResetPipe},
    {IOCTL_KELVO_ABORT_PIPE,              AtLeast(4),            kAny,                               false, &AbortPipe},
    {IOCTL_KELVO_SELECT_INTERFACE,        AtLeast(sizeof(KELVO_INTERFACE_SELECT)), kAny,             false, &SelectInterface},
    {IOCTL_KELVO_GET_STRING_DESCRIPTOR,   AtLeast(sizeof(KELVO_STRING_REQUEST)), AtLeast(1),         false, &GetStringDescriptor},
    {IOCTL_KELVO_BULK_READ,               AtLeast(4),            kAny,                               false, &kelvo_bulk_transfer},
    {IOCTL_KELVO_BULK_WRITE,              AtLeast(4),            kAny,                               false, &kelvo_bulk_transfer},
    {IOCTL_KELVO_GET_FRAME_NUMBER,        kAny,                  AtLeast(4),                         false, &GetFrameNumber},
    {IOCTL_KELVO_CONTROL_REQUEST,         Exactly(sizeof(KELVO_CONTROL_REQUEST)), kAny,              false, &kelvo_vendor_request},
    {IOCTL_KELVO_GET_LAST_USBD_STATUS,    kAny,                  AtLeast(4, STATUS_UNSUCCESSFUL),    false, &GetLastUsbdStatus},
    {IOCTL_KELVO_ISO_READ,                AtLeast(kIsoRecord),   kAny,                               false, &IsoTransfer},
    {IOCTL_KELVO_ISO_WRITE,               AtLeast(kIsoRecord),   kAny,                               false, &IsoTransfer},
    {IOCTL_KELVO_DOWNLOAD_AT,             Exactly(2, STATUS_SUCCESS), AtLeast(1, STATUS_SUCCESS),    true,  &kelvo_download_at},
    {IOCTL_KELVO_GET_DRIVER_VERSION,      kAny,                  AtLeast(sizeof(KELVO_DRIVER_VERSION), STATUS_UNSUCCESSFUL), false, &GetDriverVersion},
    {IOCTL_KELVO_START_ISO_STREAM,        AtLeast(kIsoRecord),   kAny,                               false, &StartIsoStream},
    {IOCTL_KELVO_STOP_ISO_STREAM,         kAny,                  kAny,                               false, &StopIsoStream},
    {IOCTL_KELVO_READ_ISO_STREAM,         Exactly(kIsoRecord),   kAny,                               false, &ReadIsoStream},
    {IOCTL_KELVO_SET_FEATURE,             Exactly(sizeof(KELVO_FEATURE_REQUEST)), kAny,              false, &kelvo_set_feature},
};
// clang-format on

NTSTATUS Serve(KelvoRequest& request, ULONG code, PFILE_OBJECT file) {
  // Codes are compared in full, including the method and access bits, so a known function number
  // with another buffering method finds no row.
  const auto row = std::find_if(std::begin(kCodes), std::end(kCodes), [&](const KelvoCodeRow& r) { return r.code == code; });
  if (row == std::end(kCodes)) return STATUS_INVALID_PARAMETER;
  // Comes before the length rules, so a handle without write access gets STATUS_ACCESS_DENIED even
  // for a length that would end quietly. A request without a file object counts as not writable.
  if (row->writesMemory && !(file && file->WriteAccess)) return STATUS_ACCESS_DENIED;
  // With a writable handle, a 3-byte input for IOCTL_KELVO_DOWNLOAD_AT breaks its exact length of
  // 2 and returns that row's STATUS_SUCCESS with nothing sent.
  if (!row->input.Fits(request.inputLength)) return row->input.failure;
  if (!row->output.Fits(request.outputLength)) return row->output.failure;
  return row->handler(request);
}

}  // namespace

NTSTATUS kelvo_dispatch_ioctl(PDEVICE_OBJECT device, PIRP irp) {
  // The count taken here holds off the device's removal while the handler runs. When it is refused
  // the IRP is completed at once, with no matching release.
  if (!kelvo_acquire_request(device)) return kelvo_complete_request(irp, STATUS_DELETE_PENDING, 0);
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  KelvoRequest request{device, irp, location->Parameters.DeviceIoControl.InputBufferLength,
                       location->Parameters.DeviceIoControl.OutputBufferLength,
                       static_cast<UCHAR*>(irp->AssociatedIrp.SystemBuffer)};
  const NTSTATUS status = Serve(request, location->Parameters.DeviceIoControl.IoControlCode, location->FileObject);
  // From here on the device extension must not be touched, as removal may go on; completion needs
  // only the IRP and the local request. Every path through Serve returns here, so the count is
  // given back exactly once.
  kelvo_release_request(device);
  return kelvo_complete_request(irp, status, request.information);
}
