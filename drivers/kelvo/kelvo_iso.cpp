// kelvo's isochronous transfers: the one-shot transfer that runs a fixed
// number of packets through several URBs in flight, and the stream whose
// URBs circulate in the background and fill two ring buffers.
//
// Sizes are computed in 64 bits; zero sizes and areas above 16 MiB are
// refused. A stream holds a request count from its start until its last
// transfer retires, so the device's removal waits for it; its context (with
// the rings) lives until the last transfer and the last reader are done.
#include <algorithm>
#include <cstring>

#include "kelvo/kelvo.h"
#include "kelvo/kelvo_codes.h"

struct KELVO_RING_BUFFER {
  UCHAR* Write;
  UCHAR* Read;
  ULONG Capacity;
  ULONG Fill;  // changed only under Lock
  KSPIN_LOCK Lock;
  Kelvo::PoolBlock<UCHAR> Storage;
};

struct KELVO_ISO_TRANSFER {
  ULONG firstPacket;  // the first packet its URB carries now
  KELVO_ISO_CONTEXT* context;
  Kelvo::PoolBlock<URB> urb;
  Kelvo::IrpPtr irp;
  KEVENT done;  // one-shot: all its groups have run
};

struct KELVO_ISO_CONTEXT {
  PDEVICE_OBJECT device;
  ULONG packetSize;
  ULONG packetCount;  // one-shot only
  ULONG packetsPerTransfer;
  ULONG transferCount;
  KELVO_PIPE pipe;
  UCHAR* data;     // one-shot: the caller's buffer; stream: privateArea
  UCHAR* records;  // one-shot: the packet records after the data
  LONG liveTransfers;
  LONG references;  // stream: its transfers together, and each reader
  // One append (records and data of a block) or one take at a time.
  KSPIN_LOCK ringLock;
  KELVO_RING_BUFFER* dataRing;
  KELVO_RING_BUFFER* packetRing;
  Kelvo::PoolBlock<UCHAR> privateArea;
  Kelvo::PoolBlock<KELVO_ISO_TRANSFER> transfers;  // transferCount of them

  ~KELVO_ISO_CONTEXT() {
    for (ULONG k = 0; transfers && k < transferCount; ++k) transfers.get()[k].~KELVO_ISO_TRANSFER();
    kelvo_ring_free(dataRing);
    kelvo_ring_free(packetRing);
  }
  KELVO_ISO_TRANSFER& Transfer(ULONG k) { return transfers.get()[k]; }
};

namespace {

constexpr std::uint64_t kMaxArea = 16u << 20;

KELVO_ISO_REQUEST ReadIsoRequest(PIRP irp) {
  KELVO_ISO_REQUEST request{};
  std::memcpy(&request, irp->AssociatedIrp.SystemBuffer, sizeof request);
  return request;
}

// Reads the request's record and makes the checks of both the one-shot
// transfer and the stream start, then the sizes: none 0.
NTSTATUS CheckIsoRequest(PDEVICE_OBJECT device, PIRP irp, KELVO_ISO_REQUEST& request, KELVO_PIPE& pipe) {
  request = ReadIsoRequest(irp);
  NTSTATUS status = kelvo_find_pipe(device, request.pipe, pipe);
  if (!NT_SUCCESS(status)) return status;
  if (pipe.PipeType != UsbdPipeTypeIsochronous) return STATUS_INVALID_PARAMETER;
  if (!pipe.PipeHandle) return STATUS_UNSUCCESSFUL;
  if (!request.packetSize || !request.packetCount || !request.packetsPerTransfer || !request.transferCount)
    return STATUS_INVALID_PARAMETER;
  return STATUS_SUCCESS;
}

// Sets up the URB for the transfer's current group of packets.
void kelvo_prepare_iso_urb(KELVO_ISO_TRANSFER& t) {
  const KELVO_ISO_CONTEXT& c = *t.context;
  const ULONG packets = c.packetsPerTransfer;
  const SIZE_T size = GET_ISO_URB_SIZE(packets);
  PURB urb = t.urb.get();
  std::memset(urb, 0, size);
  urb->UrbHeader.Length = static_cast<USHORT>(std::min<SIZE_T>(size, 0xFFFF));
  urb->UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
  auto& iso = urb->UrbIsochronousTransfer;
  iso.PipeHandle = c.pipe.PipeHandle;
  iso.TransferFlags = (c.pipe.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK)
                          ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP
                          : USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;
  iso.TransferBufferLength = packets * c.packetSize;
  iso.TransferBuffer = c.data + std::uint64_t{t.firstPacket} * c.packetSize;
  iso.NumberOfPackets = packets;
  for (ULONG i = 0; i < packets; ++i) {
    UsbdIsoPacket(urb, i)->Offset = i * c.packetSize;
    UsbdIsoPacket(urb, i)->Length = c.packetSize;
  }
}

// Makes the transfer's request new and sends it down.
void kelvo_send_iso_transfer(KELVO_ISO_TRANSFER& t, PIO_COMPLETION_ROUTINE completion) {
  PDEVICE_OBJECT lower = kelvo_stack(t.context->device).LowerDeviceObject;
  const CCHAR stackSize = static_cast<CCHAR>(lower->StackSize + 1);
  PIRP irp = t.irp.get();
  IoInitializeIrp(irp, IoSizeOfIrp(stackSize), stackSize);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
  next->Parameters.Others.Argument1 = t.urb.get();
  IoSetCompletionRoutine(irp, completion, &t, true, true, true);
  IoCallDriver(lower, irp);
}

// Transfer k: its URB and request, its first group.
NTSTATUS kelvo_build_iso_transfer(KELVO_ISO_CONTEXT& c, ULONG k) {
  KELVO_ISO_TRANSFER& t = *new (&c.Transfer(k)) KELVO_ISO_TRANSFER{};
  t.context = &c;
  t.firstPacket = k * c.packetsPerTransfer;
  KeInitializeEvent(&t.done, NotificationEvent, false);
  t.urb = Kelvo::PoolAllocate<URB>(std::max(GET_ISO_URB_SIZE(c.packetsPerTransfer), sizeof(URB)));
  const CCHAR stackSize = static_cast<CCHAR>(kelvo_stack(c.device).LowerDeviceObject->StackSize + 1);
  t.irp.reset(IoAllocateIrp(stackSize, false));
  if (!t.urb || !t.irp) return STATUS_NO_MEMORY;
  kelvo_prepare_iso_urb(t);
  return STATUS_SUCCESS;
}

// A context with its transfer array; the caller builds the transfers.
Kelvo::PoolPtr<KELVO_ISO_CONTEXT> kelvo_new_iso_context(PDEVICE_OBJECT device, const KELVO_ISO_REQUEST& request,
                                                         const KELVO_PIPE& pipe) {
  auto c = Kelvo::PoolNew<KELVO_ISO_CONTEXT>();
  if (!c) return nullptr;
  c->device = device;
  c->packetSize = request.packetSize;
  c->packetCount = request.packetCount;
  c->packetsPerTransfer = request.packetsPerTransfer;
  c->pipe = pipe;
  KeInitializeSpinLock(&c->ringLock);
  c->transfers = Kelvo::PoolAllocate<KELVO_ISO_TRANSFER>(sizeof(KELVO_ISO_TRANSFER) * request.transferCount);
  if (!c->transfers) return nullptr;
  c->transferCount = 0;  // transfers built so far, destroyed with the context
  return c;
}

NTSTATUS kelvo_build_iso_transfers(KELVO_ISO_CONTEXT& c, ULONG count) {
  while (c.transferCount < count) {
    const ULONG k = c.transferCount++;
    const NTSTATUS status = kelvo_build_iso_transfer(c, k);
    if (!NT_SUCCESS(status)) return status;
  }
  return STATUS_SUCCESS;
}

// ---- one-shot -----------------------------------------------------------------------

NTSTATUS kelvo_iso_transfer_complete(PDEVICE_OBJECT, PIRP, PVOID context) {
  KELVO_ISO_TRANSFER& t = *static_cast<KELVO_ISO_TRANSFER*>(context);
  KELVO_ISO_CONTEXT& c = *t.context;
  std::memcpy(c.records + std::uint64_t{t.firstPacket} * kKelvoPacketRecordSize, UsbdIsoPacket(t.urb.get(), 0),
              c.packetsPerTransfer * kKelvoPacketRecordSize);
  t.firstPacket += c.transferCount * c.packetsPerTransfer;
  if (t.firstPacket >= c.packetCount) {
    t.irp.reset();
    t.urb.reset();
    KeSetEvent(&t.done, 0, false);
  } else {
    kelvo_prepare_iso_urb(t);
    kelvo_send_iso_transfer(t, &kelvo_iso_transfer_complete);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// ---- stream ----------------------------------------------------------------------------

void kelvo_release_context(KELVO_ISO_CONTEXT* c) {
  if (InterlockedDecrement(&c->references) == 0) Kelvo::PoolPtr<KELVO_ISO_CONTEXT> last(c);
}

// The running stream with a reference for the caller, or null.
KELVO_ISO_CONTEXT* kelvo_reference_stream(KELVO_DEVICE_EXTENSION& ext) {
  KIRQL irql;
  KeAcquireSpinLock(&ext.StreamLock, &irql);
  KELVO_ISO_CONTEXT* c = ext.Stream;
  if (c) InterlockedIncrement(&c->references);
  KeReleaseSpinLock(&ext.StreamLock, irql);
  return c;
}

// The last transfer has retired: the stream is no longer the device's; its
// context goes with its last reader; removal may go on.
void kelvo_retire_stream(KELVO_ISO_CONTEXT& c) {
  PDEVICE_OBJECT device = c.device;
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  KIRQL irql;
  KeAcquireSpinLock(&ext.StreamLock, &irql);
  if (ext.Stream == &c) ext.Stream = nullptr;
  KeReleaseSpinLock(&ext.StreamLock, irql);
  kelvo_release_context(&c);
  kelvo_release_request(device);
}

// Appends the block's records and data together, or neither when either
// ring lacks room, so the rings' blocks stay in step.
void kelvo_append_block(KELVO_ISO_CONTEXT& c, KELVO_ISO_TRANSFER& t) {
  const ULONG recordBytes = c.packetsPerTransfer * kKelvoPacketRecordSize;
  const ULONG dataBytes = c.packetsPerTransfer * c.packetSize;
  KIRQL irql;
  KeAcquireSpinLock(&c.ringLock, &irql);
  if (c.packetRing->Capacity - kelvo_ring_fill(c.packetRing) >= recordBytes &&
      c.dataRing->Capacity - kelvo_ring_fill(c.dataRing) >= dataBytes) {
    kelvo_ring_write(c.packetRing, UsbdIsoPacket(t.urb.get(), 0), recordBytes);
    kelvo_ring_write(c.dataRing, c.data + std::uint64_t{t.firstPacket} * c.packetSize, dataBytes);
  }
  KeReleaseSpinLock(&c.ringLock, irql);
}

NTSTATUS kelvo_iso_stream_complete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
  KELVO_ISO_TRANSFER& t = *static_cast<KELVO_ISO_TRANSFER*>(context);
  KELVO_ISO_CONTEXT& c = *t.context;
  kelvo_append_block(c, t);
  if (!NT_SUCCESS(irp->IoStatus.Status) || ReadBooleanAcquire(&kelvo_extension(c.device).StopStream)) {
    t.irp.reset();
    t.urb.reset();
    if (InterlockedDecrement(&c.liveTransfers) == 0) kelvo_retire_stream(c);
  } else {
    kelvo_prepare_iso_urb(t);
    kelvo_send_iso_transfer(t, &kelvo_iso_stream_complete);
  }
  return STATUS_MORE_PROCESSING_REQUIRED;
}

// The stream's rings and private area; false when the pool is exhausted.
bool kelvo_allocate_stream_areas(KELVO_ISO_CONTEXT& c, const KELVO_ISO_REQUEST& request) {
  c.privateArea = Kelvo::PoolAllocate(SIZE_T{request.transferCount} * request.packetsPerTransfer * request.packetSize);
  c.data = c.privateArea.get();
  c.dataRing = kelvo_ring_create(request.packetCount * request.packetSize);
  c.packetRing = kelvo_ring_create(request.packetCount * kKelvoPacketRecordSize);
  return c.privateArea && c.dataRing && c.packetRing;
}

// Copies length bytes between a ring's storage at position and a linear
// buffer, wrapping at the storage's end; the position after them.
template <class Copy>
UCHAR* kelvo_ring_copy(KELVO_RING_BUFFER* ring, UCHAR* position, ULONG length, Copy copy) {
  UCHAR* storage = ring->Storage.get();
  const ULONG offset = static_cast<ULONG>(position - storage);
  const ULONG first = std::min(length, ring->Capacity - offset);
  copy(position, 0, first);
  copy(storage, first, length - first);
  const ULONG next = offset + length;
  return storage + (next >= ring->Capacity ? next - ring->Capacity : next);
}

void kelvo_ring_add(KELVO_RING_BUFFER* ring, LONG delta) {
  KIRQL irql;
  KeAcquireSpinLock(&ring->Lock, &irql);
  ring->Fill += delta;
  KeReleaseSpinLock(&ring->Lock, irql);
}

}  // namespace

// ---- rings --------------------------------------------------------------------------------

KELVO_RING_BUFFER* kelvo_ring_create(ULONG capacity) {
  auto ring = Kelvo::PoolNew<KELVO_RING_BUFFER>();
  if (!ring || !capacity) return nullptr;
  ring->Storage = Kelvo::PoolAllocate(capacity);
  if (!ring->Storage) return nullptr;
  ring->Capacity = capacity;
  ring->Write = ring->Read = ring->Storage.get();
  KeInitializeSpinLock(&ring->Lock);
  return ring.release();
}

void kelvo_ring_free(KELVO_RING_BUFFER* ring) { Kelvo::PoolPtr<KELVO_RING_BUFFER> owned(ring); }

ULONG kelvo_ring_fill(KELVO_RING_BUFFER* ring) {
  KIRQL irql;
  KeAcquireSpinLock(&ring->Lock, &irql);
  const ULONG fill = ring->Fill;
  KeReleaseSpinLock(&ring->Lock, irql);
  return fill;
}

ULONG kelvo_ring_write(KELVO_RING_BUFFER* ring, const void* source, ULONG length) {
  if (length > ring->Capacity - kelvo_ring_fill(ring)) return 0;
  const auto* from = static_cast<const UCHAR*>(source);
  ring->Write = kelvo_ring_copy(ring, ring->Write, length,
                                [&](UCHAR* to, ULONG at, ULONG n) { std::memcpy(to, from + at, n); });
  kelvo_ring_add(ring, static_cast<LONG>(length));
  return length;
}

ULONG kelvo_ring_read(KELVO_RING_BUFFER* ring, void* destination, ULONG length) {
  const ULONG fill = kelvo_ring_fill(ring);
  if (length > ring->Capacity || fill == 0) return 0;
  length = std::min(length, fill);
  auto* to = static_cast<UCHAR*>(destination);
  ring->Read = kelvo_ring_copy(ring, ring->Read, length,
                               [&](UCHAR* from, ULONG at, ULONG n) { std::memcpy(to + at, from, n); });
  kelvo_ring_add(ring, -static_cast<LONG>(length));
  return length;
}

// ---- requests ----------------------------------------------------------------------------

NTSTATUS kelvo_iso_transfer(PDEVICE_OBJECT device, PIRP irp) {
  KELVO_ISO_REQUEST request{};
  KELVO_PIPE pipe{};
  NTSTATUS status = CheckIsoRequest(device, irp, request, pipe);
  if (!NT_SUCCESS(status)) return status;
  const std::uint64_t group = std::uint64_t{request.transferCount} * request.packetsPerTransfer;
  if (request.packetCount % group != 0) return STATUS_INVALID_PARAMETER;
  const std::uint64_t needed = std::uint64_t{request.packetCount} * (std::uint64_t{request.packetSize} + kKelvoPacketRecordSize);
  if (needed > kMaxArea) return STATUS_INVALID_PARAMETER;
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  auto* data = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  if (location->Parameters.DeviceIoControl.OutputBufferLength < needed || !data) return STATUS_UNSUCCESSFUL;
  auto c = kelvo_new_iso_context(device, request, pipe);
  if (!c) return STATUS_NO_MEMORY;
  c->data = data;
  c->records = data + std::uint64_t{request.packetCount} * request.packetSize;
  status = kelvo_build_iso_transfers(*c, request.transferCount);
  if (!NT_SUCCESS(status)) return status;
  for (ULONG k = 0; k < c->transferCount; ++k) kelvo_send_iso_transfer(c->Transfer(k), &kelvo_iso_transfer_complete);
  for (ULONG k = 0; k < c->transferCount; ++k)
    KeWaitForSingleObject(&c->Transfer(k).done, Executive, KernelMode, false, nullptr);
  return STATUS_SUCCESS;
}

NTSTATUS kelvo_start_iso_stream(PDEVICE_OBJECT device, PIRP irp) {
  KELVO_ISO_REQUEST request{};
  KELVO_PIPE pipe{};
  NTSTATUS status = CheckIsoRequest(device, irp, request, pipe);
  if (!NT_SUCCESS(status)) return status;
  const std::uint64_t area =
      std::uint64_t{request.transferCount} * request.packetsPerTransfer * request.packetSize;
  const std::uint64_t dataRing = std::uint64_t{request.packetCount} * request.packetSize;
  const std::uint64_t packetRing = std::uint64_t{request.packetCount} * kKelvoPacketRecordSize;
  if (area > kMaxArea || dataRing > kMaxArea || packetRing > kMaxArea) return STATUS_INVALID_PARAMETER;
  KELVO_DEVICE_EXTENSION& ext = kelvo_extension(device);
  if (KELVO_ISO_CONTEXT* running = kelvo_reference_stream(ext)) {
    kelvo_release_context(running);
    return STATUS_DEVICE_BUSY;
  }
  auto c = kelvo_new_iso_context(device, request, pipe);
  if (!c || !kelvo_allocate_stream_areas(*c, request)) return STATUS_NO_MEMORY;
  status = kelvo_build_iso_transfers(*c, request.transferCount);
  if (!NT_SUCCESS(status)) return status;
  c->liveTransfers = static_cast<LONG>(c->transferCount);
  c->references = 1;
  // The stream counts as a request until its last transfer retires.
  if (!kelvo_acquire_request(device)) return STATUS_DELETE_PENDING;
  KIRQL irql;
  KeAcquireSpinLock(&ext.StreamLock, &irql);
  const bool busy = ext.Stream != nullptr;
  if (!busy) {
    ext.Stream = c.get();
    WriteBooleanRelease(&ext.StopStream, false);
  }
  KeReleaseSpinLock(&ext.StreamLock, irql);
  if (busy) {
    kelvo_release_request(device);
    return STATUS_DEVICE_BUSY;
  }
  KELVO_ISO_CONTEXT* stream = c.release();  // from here on its transfers own it
  for (ULONG k = 0; k < stream->transferCount; ++k)
    kelvo_send_iso_transfer(stream->Transfer(k), &kelvo_iso_stream_complete);
  return STATUS_SUCCESS;
}

NTSTATUS kelvo_stop_iso_stream(PDEVICE_OBJECT device) {
  WriteBooleanRelease(&kelvo_extension(device).StopStream, true);
  return STATUS_SUCCESS;
}

void kelvo_stop_stream_for_removal(PDEVICE_OBJECT device) { kelvo_stop_iso_stream(device); }

NTSTATUS kelvo_read_iso_stream(PDEVICE_OBJECT device, PIRP irp, ULONG_PTR& information) {
  const KELVO_ISO_REQUEST request = ReadIsoRequest(irp);
  if (!request.packetSize || !request.packetCount) return STATUS_INVALID_PARAMETER;
  const std::uint64_t expected =
      std::uint64_t{request.packetCount} * (std::uint64_t{request.packetSize} + kKelvoPacketRecordSize);
  if (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength != expected)
    return STATUS_INVALID_PARAMETER;
  KELVO_ISO_CONTEXT* c = kelvo_reference_stream(kelvo_extension(device));
  if (!c) return STATUS_UNSUCCESSFUL;
  auto* out = static_cast<UCHAR*>(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority));
  KIRQL irql;
  KeAcquireSpinLock(&c->ringLock, &irql);
  const ULONG data = kelvo_ring_read(c->dataRing, out, request.packetCount * request.packetSize);
  const ULONG records = kelvo_ring_read(c->packetRing, out + data, (data / request.packetSize) * kKelvoPacketRecordSize);
  KeReleaseSpinLock(&c->ringLock, irql);
  kelvo_release_context(c);
  information = data + records;
  return STATUS_SUCCESS;
}
