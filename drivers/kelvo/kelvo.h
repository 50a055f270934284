#pragma once
// kelvo, the USB function driver of the downconverter: the driver entry,
// the device extension and the routines its parts share. The device comes
// with the name "\Device\Kelvo-n" and the link "\DosDevices\Kelvo-n" (n the
// first free number of 0 to 7); it serves open, close and the
// device-control codes of kelvo/kelvo_codes.h once started.
//
// Version: file and product version "A.02.00.00" (2.0.0.0), "Kelvox Device
// Driver", internal name "kelvo", file "kelvo.sys".
//
// Thread: dispatch routines at PASSIVE_LEVEL in the requesting thread,
// several at once; the isochronous completion routines at DISPATCH_LEVEL on
// the USB stack's threads.
#include <type_traits>

#include "kelvo/kelvo_shared.h"
#include "kernel/usb.h"

struct KELVO_ISO_CONTEXT;

struct KELVO_DEVICE_EXTENSION {
  KELVO_STACK_EXTENSION Stack;  // first: the shared routines' part
  BOOLEAN Started;              // a start succeeded (never cleared)
  // The selected configuration and interface, replaced under InterfaceLock;
  // readers copy what they need while holding it.
  KSPIN_LOCK InterfaceLock;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION* InterfaceInfo;  // pool, Length bytes; null before the first configuration
  USB_DEVICE_DESCRIPTOR* DeviceDescriptor;    // pool, 18 bytes, read at start
  WCHAR LinkName[20];
  LONG LastUsbdStatus;  // of the last URB the USB stack failed
  // The isochronous stream: StopStream asks its transfers to retire;
  // Stream (under StreamLock) is the running stream, null when none.
  BOOLEAN StopStream;
  KSPIN_LOCK StreamLock;
  KELVO_ISO_CONTEXT* Stream;
};

// It lives in the zero-filled storage its device object is created with.
static_assert(std::is_trivially_default_constructible_v<KELVO_DEVICE_EXTENSION> &&
              std::is_trivially_destructible_v<KELVO_DEVICE_EXTENSION> &&
              std::is_standard_layout_v<KELVO_DEVICE_EXTENSION>);

KELVO_DEVICE_EXTENSION& kelvo_extension(PDEVICE_OBJECT device);

NTSTATUS kelvo_driver_entry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
NTSTATUS kelvo_add_device(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
NTSTATUS kelvo_dispatch_create(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvo_dispatch_close(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvo_dispatch_ioctl(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvo_dispatch_pnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvo_dispatch_power(PDEVICE_OBJECT device, PIRP irp);
void kelvo_unload(PDRIVER_OBJECT driver);

// ---- USB operations (PASSIVE_LEVEL) ----------------------------------------------

// Sends the URB and waits: the request's status, or STATUS_UNSUCCESSFUL when
// only the URB failed; a failed URB's USBD status goes to LastUsbdStatus.
NTSTATUS kelvo_submit_urb(PDEVICE_OBJECT device, PURB urb);
// One GET_DESCRIPTOR request (index 0, language 0); the bytes delivered, 0
// on any failure.
ULONG kelvo_get_descriptor(PDEVICE_OBJECT device, PVOID buffer, ULONG length, UCHAR type);
ULONG kelvo_get_device_descriptor(PDEVICE_OBJECT device, PVOID buffer);
ULONG kelvo_get_config_descriptor(PDEVICE_OBJECT device, PVOID buffer, ULONG length);
// The same request with its status; delivered receives the byte count.
NTSTATUS kelvo_read_descriptor(PDEVICE_OBJECT device, PVOID buffer, ULONG length, UCHAR type, UCHAR index,
                               USHORT languageId, ULONG& delivered);

// What a request needs of one pipe of the selected interface, copied under
// the interface lock.
struct KELVO_PIPE {
  USBD_PIPE_HANDLE PipeHandle;
  USBD_PIPE_TYPE PipeType;
  UCHAR EndpointAddress;
  ULONG MaximumTransferSize;
};
// STATUS_UNSUCCESSFUL without a configuration, STATUS_INVALID_PARAMETER for
// a number at or beyond NumberOfPipes.
NTSTATUS kelvo_find_pipe(PDEVICE_OBJECT device, ULONG pipeNumber, KELVO_PIPE& pipe);
// Replaces the interface information (a pool copy of info's Length bytes)
// and, unless 0, the configuration handle.
NTSTATUS kelvo_store_interface(PDEVICE_OBJECT device, const USBD_INTERFACE_INFORMATION* info,
                               USBD_CONFIGURATION_HANDLE configuration);

NTSTATUS kelvo_abort_pipe(PDEVICE_OBJECT device, USBD_PIPE_HANDLE pipe);
NTSTATUS kelvo_reset_pipe(PDEVICE_OBJECT device, ULONG pipeNumber);
NTSTATUS kelvo_reset_port(PDEVICE_OBJECT device);
NTSTATUS kelvo_select_interface(PDEVICE_OBJECT device, UCHAR interfaceNumber, UCHAR alternateSetting);

// ---- isochronous transfers and the stream (kelvo_iso.cpp) -----------------------------

struct KELVO_RING_BUFFER;
KELVO_RING_BUFFER* kelvo_ring_create(ULONG capacity);
void kelvo_ring_free(KELVO_RING_BUFFER* ring);
// The whole block or nothing; the bytes stored.
ULONG kelvo_ring_write(KELVO_RING_BUFFER* ring, const void* source, ULONG length);
// Up to length bytes (nothing when length exceeds the capacity); the bytes taken.
ULONG kelvo_ring_read(KELVO_RING_BUFFER* ring, void* destination, ULONG length);
ULONG kelvo_ring_fill(KELVO_RING_BUFFER* ring);

// The request's status; Information stays 0 (the data are in the caller's
// buffer), except for the stream read.
NTSTATUS kelvo_iso_transfer(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvo_start_iso_stream(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvo_stop_iso_stream(PDEVICE_OBJECT device);
NTSTATUS kelvo_read_iso_stream(PDEVICE_OBJECT device, PIRP irp, ULONG_PTR& information);
// Removal: the running stream is asked to stop.
void kelvo_stop_stream_for_removal(PDEVICE_OBJECT device);
