#pragma once
// The USB driver interface below a USB function driver: descriptors as they
// travel on the bus, the USBD interface and pipe information, the USB
// request blocks (URBs) a driver sends down with
// IOCTL_INTERNAL_USB_SUBMIT_URB, and the USBD helper routines.
//
// Descriptors and the interface information are wire records: packed,
// little-endian, with 32-bit handles, so the interface information is a
// 16-byte head and 20 bytes per pipe whatever the host's pointer size. The
// URBs themselves stay in the process and carry real pointers.
//
// Thread: any; nothing here keeps state except the reported USBDI version.
#include <bit>
#include <cstddef>

#include "kernel/kernel.h"

static_assert(std::endian::native == std::endian::little, "the USB wire records are read in place");

// ---- status ---------------------------------------------------------------------

using USBD_STATUS = LONG;
constexpr USBD_STATUS MakeUsbdStatus(std::uint32_t code) { return static_cast<USBD_STATUS>(code); }
constexpr bool USBD_SUCCESS(USBD_STATUS status) { return status >= 0; }
constexpr bool USBD_ERROR(USBD_STATUS status) { return status < 0; }

inline constexpr USBD_STATUS USBD_STATUS_SUCCESS = 0;
inline constexpr USBD_STATUS USBD_STATUS_INVALID_URB_FUNCTION = MakeUsbdStatus(0x80000200u);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PARAMETER = MakeUsbdStatus(0x80000300u);
inline constexpr USBD_STATUS USBD_STATUS_INVALID_PIPE_HANDLE = MakeUsbdStatus(0x80000600u);
inline constexpr USBD_STATUS USBD_STATUS_STALL_PID = MakeUsbdStatus(0xC0000004u);
inline constexpr USBD_STATUS USBD_STATUS_DATA_UNDERRUN = MakeUsbdStatus(0xC0000012u);
inline constexpr USBD_STATUS USBD_STATUS_ISOCH_REQUEST_FAILED = MakeUsbdStatus(0xC0000B00u);
inline constexpr USBD_STATUS USBD_STATUS_BUFFER_TOO_SMALL = MakeUsbdStatus(0xC0003000u);
inline constexpr USBD_STATUS USBD_STATUS_DEVICE_GONE = MakeUsbdStatus(0xC0007000u);
inline constexpr USBD_STATUS USBD_STATUS_CANCELED = MakeUsbdStatus(0xC0010000u);

// ---- internal control codes ---------------------------------------------------------

inline constexpr ULONG IOCTL_INTERNAL_USB_SUBMIT_URB = 0x220003;
inline constexpr ULONG IOCTL_INTERNAL_USB_RESET_PORT = 0x220007;

// ---- descriptors ----------------------------------------------------------------------

inline constexpr UCHAR USB_DEVICE_DESCRIPTOR_TYPE = 1;
inline constexpr UCHAR USB_CONFIGURATION_DESCRIPTOR_TYPE = 2;
inline constexpr UCHAR USB_STRING_DESCRIPTOR_TYPE = 3;
inline constexpr UCHAR USB_INTERFACE_DESCRIPTOR_TYPE = 4;
inline constexpr UCHAR USB_ENDPOINT_DESCRIPTOR_TYPE = 5;

inline constexpr UCHAR USB_ENDPOINT_DIRECTION_MASK = 0x80;
inline constexpr UCHAR USB_ENDPOINT_TYPE_MASK = 0x03;
inline constexpr UCHAR USB_ENDPOINT_TYPE_ISOCHRONOUS = 1;
inline constexpr UCHAR USB_ENDPOINT_TYPE_BULK = 2;
inline constexpr UCHAR USB_ENDPOINT_TYPE_INTERRUPT = 3;

#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT bcdUSB;
  UCHAR bDeviceClass;
  UCHAR bDeviceSubClass;
  UCHAR bDeviceProtocol;
  UCHAR bMaxPacketSize0;
  USHORT idVendor;
  USHORT idProduct;
  USHORT bcdDevice;
  UCHAR iManufacturer;
  UCHAR iProduct;
  UCHAR iSerialNumber;
  UCHAR bNumConfigurations;
};

struct USB_CONFIGURATION_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  USHORT wTotalLength;
  UCHAR bNumInterfaces;
  UCHAR bConfigurationValue;
  UCHAR iConfiguration;
  UCHAR bmAttributes;
  UCHAR MaxPower;
};

struct USB_INTERFACE_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bInterfaceNumber;
  UCHAR bAlternateSetting;
  UCHAR bNumEndpoints;
  UCHAR bInterfaceClass;
  UCHAR bInterfaceSubClass;
  UCHAR bInterfaceProtocol;
  UCHAR iInterface;
};

struct USB_ENDPOINT_DESCRIPTOR {
  UCHAR bLength;
  UCHAR bDescriptorType;
  UCHAR bEndpointAddress;
  UCHAR bmAttributes;
  USHORT wMaxPacketSize;
  UCHAR bInterval;
};

// ---- interface and pipe information ------------------------------------------------------

using USBD_PIPE_HANDLE = ULONG;
using USBD_CONFIGURATION_HANDLE = ULONG;
using USBD_INTERFACE_HANDLE = ULONG;

enum USBD_PIPE_TYPE : LONG {
  UsbdPipeTypeControl = 0,
  UsbdPipeTypeIsochronous = 1,
  UsbdPipeTypeBulk = 2,
  UsbdPipeTypeInterrupt = 3,
};

struct USBD_PIPE_INFORMATION {
  USHORT MaximumPacketSize;
  UCHAR EndpointAddress;
  UCHAR Interval;
  USBD_PIPE_TYPE PipeType;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG MaximumTransferSize;
  ULONG PipeFlags;
};

// Followed in memory by NumberOfPipes pipe records (Length bytes in all);
// reach them with UsbdPipe.
struct USBD_INTERFACE_INFORMATION {
  USHORT Length;
  UCHAR InterfaceNumber;
  UCHAR AlternateSetting;
  UCHAR Class;
  UCHAR SubClass;
  UCHAR Protocol;
  UCHAR Reserved;
  USBD_INTERFACE_HANDLE InterfaceHandle;
  ULONG NumberOfPipes;
};
#pragma pack(pop)

static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
static_assert(sizeof(USBD_PIPE_INFORMATION) == 20);
static_assert(sizeof(USBD_INTERFACE_INFORMATION) == 16);

using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

// Bytes of an interface information record with n pipes.
constexpr ULONG UsbdInterfaceInformationSize(ULONG pipes) {
  return sizeof(USBD_INTERFACE_INFORMATION) + pipes * sizeof(USBD_PIPE_INFORMATION);
}
// Pipe i of an interface information record.
inline PUSBD_PIPE_INFORMATION UsbdPipe(PUSBD_INTERFACE_INFORMATION info, ULONG i) {
  return reinterpret_cast<PUSBD_PIPE_INFORMATION>(reinterpret_cast<UCHAR*>(info) +
                                                  UsbdInterfaceInformationSize(i));
}

// ---- request blocks ---------------------------------------------------------------------------

inline constexpr USHORT URB_FUNCTION_SELECT_CONFIGURATION = 0x0000;
inline constexpr USHORT URB_FUNCTION_SELECT_INTERFACE = 0x0001;
inline constexpr USHORT URB_FUNCTION_ABORT_PIPE = 0x0002;
inline constexpr USHORT URB_FUNCTION_GET_CURRENT_FRAME_NUMBER = 0x0007;
inline constexpr USHORT URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER = 0x0009;
inline constexpr USHORT URB_FUNCTION_ISOCH_TRANSFER = 0x000A;
inline constexpr USHORT URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE = 0x000B;
inline constexpr USHORT URB_FUNCTION_SET_FEATURE_TO_DEVICE = 0x000D;
inline constexpr USHORT URB_FUNCTION_VENDOR_DEVICE = 0x0017;
inline constexpr USHORT URB_FUNCTION_VENDOR_INTERFACE = 0x0018;
inline constexpr USHORT URB_FUNCTION_VENDOR_ENDPOINT = 0x0019;
inline constexpr USHORT URB_FUNCTION_CLASS_DEVICE = 0x001A;
inline constexpr USHORT URB_FUNCTION_CLASS_INTERFACE = 0x001B;
inline constexpr USHORT URB_FUNCTION_CLASS_ENDPOINT = 0x001C;
inline constexpr USHORT URB_FUNCTION_RESET_PIPE = 0x001E;
inline constexpr USHORT URB_FUNCTION_CLASS_OTHER = 0x001F;
inline constexpr USHORT URB_FUNCTION_VENDOR_OTHER = 0x0020;

inline constexpr ULONG USBD_TRANSFER_DIRECTION_IN = 1;
inline constexpr ULONG USBD_SHORT_TRANSFER_OK = 2;
inline constexpr ULONG USBD_START_ISO_TRANSFER_ASAP = 4;

// The maximum transfer size a pipe has until its driver chooses another.
inline constexpr ULONG USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE = 4096;

union URB;
using PURB = URB*;

struct _URB_HEADER {
  USHORT Length;
  USHORT Function;
  USBD_STATUS Status;
  ULONG UsbdDeviceHandle;
  ULONG UsbdFlags;
};

struct _URB_SELECT_CONFIGURATION {
  _URB_HEADER Hdr;
  PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;  // null: unconfigure
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;  // the first of the interfaces, back to back
};

struct _URB_SELECT_INTERFACE {
  _URB_HEADER Hdr;
  USBD_CONFIGURATION_HANDLE ConfigurationHandle;
  USBD_INTERFACE_INFORMATION Interface;  // followed by its pipes
};

// Abort and reset of a pipe. A header of 24 bytes, or 20 for the oldest
// USB stacks (without Reserved).
struct _URB_PIPE_REQUEST {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG Reserved;
};
static_assert(sizeof(_URB_PIPE_REQUEST) == 24);

struct _URB_GET_CURRENT_FRAME_NUMBER {
  _URB_HEADER Hdr;
  ULONG FrameNumber;
};

struct _URB_CONTROL_DESCRIPTOR_REQUEST {
  _URB_HEADER Hdr;
  ULONG TransferBufferLength;  // in: bytes asked for; out: bytes delivered
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  PURB UrbLink;
  UCHAR Index;
  UCHAR DescriptorType;
  USHORT LanguageId;
};

struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
  _URB_HEADER Hdr;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  PURB UrbLink;
  UCHAR RequestTypeReservedBits;
  UCHAR Request;
  USHORT Value;
  USHORT Index;
};

struct _URB_CONTROL_FEATURE_REQUEST {
  _URB_HEADER Hdr;
  USHORT FeatureSelector;
  USHORT Index;
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  PURB UrbLink;
};

struct USBD_ISO_PACKET_DESCRIPTOR {
  ULONG Offset;  // within the URB's buffer
  ULONG Length;  // out: bytes moved
  USBD_STATUS Status;
};
static_assert(sizeof(USBD_ISO_PACKET_DESCRIPTOR) == 12);

// Followed in memory by NumberOfPackets packet records; reach them with
// UsbdIsoPacket.
struct _URB_ISOCH_TRANSFER {
  _URB_HEADER Hdr;
  USBD_PIPE_HANDLE PipeHandle;
  ULONG TransferFlags;
  ULONG TransferBufferLength;
  PVOID TransferBuffer;
  PMDL TransferBufferMDL;
  PURB UrbLink;
  ULONG StartFrame;
  ULONG NumberOfPackets;
  ULONG ErrorCount;
  USBD_ISO_PACKET_DESCRIPTOR IsoPacket[1];
};

union URB {
  _URB_HEADER UrbHeader;
  _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
  _URB_SELECT_INTERFACE UrbSelectInterface;
  _URB_PIPE_REQUEST UrbPipeRequest;
  _URB_GET_CURRENT_FRAME_NUMBER UrbGetCurrentFrameNumber;
  _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
  _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
  _URB_CONTROL_FEATURE_REQUEST UrbControlFeatureRequest;
  _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
  _URB_ISOCH_TRANSFER UrbIsochronousTransfer;
};

// Bytes of an isochronous URB for n packets.
constexpr SIZE_T GET_ISO_URB_SIZE(ULONG packets) {
  return offsetof(_URB_ISOCH_TRANSFER, IsoPacket) + packets * sizeof(USBD_ISO_PACKET_DESCRIPTOR);
}
// Bytes of a select-interface URB for an interface with n pipes.
constexpr SIZE_T GET_SELECT_INTERFACE_REQUEST_SIZE(ULONG pipes) {
  return offsetof(_URB_SELECT_INTERFACE, Interface) + UsbdInterfaceInformationSize(pipes);
}
// Packet i of an isochronous URB.
inline USBD_ISO_PACKET_DESCRIPTOR* UsbdIsoPacket(PURB urb, ULONG i) {
  return reinterpret_cast<USBD_ISO_PACKET_DESCRIPTOR*>(reinterpret_cast<UCHAR*>(urb) +
                                                       offsetof(_URB_ISOCH_TRANSFER, IsoPacket) +
                                                       i * sizeof(USBD_ISO_PACKET_DESCRIPTOR));
}

// Field setters for the common requests (the URB is cleared first).
void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR index, USHORT languageId,
                                  PVOID transferBuffer, PMDL transferBufferMdl, ULONG transferBufferLength);
void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags, UCHAR reservedBits,
                           UCHAR request, USHORT value, USHORT index, PVOID transferBuffer, PMDL transferBufferMdl,
                           ULONG transferBufferLength);
void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe, PVOID transferBuffer,
                                            PMDL transferBufferMdl, ULONG transferBufferLength,
                                            ULONG transferFlags);
void UsbBuildFeatureRequest(PURB urb, USHORT function, USHORT featureSelector, USHORT index);
void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length, PUSB_CONFIGURATION_DESCRIPTOR descriptor);

// ---- USBD routines ----------------------------------------------------------------------------------

struct USBD_INTERFACE_LIST_ENTRY {
  PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
  PUSBD_INTERFACE_INFORMATION Interface;  // set by USBD_CreateConfigurationRequestEx
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// The first interface descriptor at or after start (inside the
// configuration descriptor's wTotalLength) that matches every criterion
// not -1; null when none does or the descriptor is malformed.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR descriptor, PVOID start,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol);
// A select-configuration URB from pool for the listed interfaces (the list
// ends with an entry whose InterfaceDescriptor is null); each entry's
// Interface points at its record inside the URB, whose pipes have the
// default maximum transfer size. Null when the pool is exhausted. The
// caller frees it with ExFreePool.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR descriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList);

struct USBD_VERSION_INFORMATION {
  ULONG USBDI_Version;
  ULONG Supported_USB_Version;
};
void USBD_GetUSBDIVersion(USBD_VERSION_INFORMATION* version);

namespace KernelSim {
// The USBDI version USBD_GetUSBDIVersion reports (0x600 unless set).
void SetUsbdiVersion(ULONG version);
}  // namespace KernelSim
