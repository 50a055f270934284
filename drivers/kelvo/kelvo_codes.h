#pragma once
// The device-control interface of the kelvo driver as its callers see it:
// the device names, the control codes and the records they carry. Every
// multi-byte field is little-endian; the records are packed.
//
// Thread: any (constants and record layouts only).
#include <cstdint>

#include "kernel/kernel.h"

// The first device; the last digit is the device number 0 to 7.
inline constexpr const char* kKelvoDeviceName = "\\\\.\\Kelvo-0";

constexpr ULONG KelvoCode(ULONG function, ULONG method) {
  return CTL_CODE(FILE_DEVICE_UNKNOWN, function, method, FILE_ANY_ACCESS);
}

inline constexpr ULONG IOCTL_KELVO_GET_INTERFACE_INFO = KelvoCode(0x800, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_GET_DEVICE_DESCRIPTOR = KelvoCode(0x801, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_GET_CONFIG_DESCRIPTOR = KelvoCode(0x802, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_VENDOR_REQUEST = KelvoCode(0x805, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_NOP = KelvoCode(0x806, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_BLOCK_DOWNLOAD = KelvoCode(0x807, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_RESET_PORT = KelvoCode(0x80C, METHOD_IN_DIRECT);
inline constexpr ULONG IOCTL_KELVO_RESET_PIPE = KelvoCode(0x80D, METHOD_IN_DIRECT);
inline constexpr ULONG IOCTL_KELVO_ABORT_PIPE = KelvoCode(0x80F, METHOD_IN_DIRECT);
inline constexpr ULONG IOCTL_KELVO_SELECT_INTERFACE = KelvoCode(0x810, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_GET_STRING_DESCRIPTOR = KelvoCode(0x811, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_BULK_READ = KelvoCode(0x813, METHOD_OUT_DIRECT);
inline constexpr ULONG IOCTL_KELVO_BULK_WRITE = KelvoCode(0x814, METHOD_IN_DIRECT);
inline constexpr ULONG IOCTL_KELVO_GET_FRAME_NUMBER = KelvoCode(0x815, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_CONTROL_REQUEST = KelvoCode(0x816, METHOD_IN_DIRECT);
inline constexpr ULONG IOCTL_KELVO_GET_LAST_USBD_STATUS = KelvoCode(0x817, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_ISO_READ = KelvoCode(0x819, METHOD_OUT_DIRECT);
inline constexpr ULONG IOCTL_KELVO_ISO_WRITE = KelvoCode(0x81A, METHOD_IN_DIRECT);
inline constexpr ULONG IOCTL_KELVO_DOWNLOAD_AT = KelvoCode(0x81B, METHOD_IN_DIRECT);
inline constexpr ULONG IOCTL_KELVO_GET_DRIVER_VERSION = KelvoCode(0x81D, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_START_ISO_STREAM = KelvoCode(0x81E, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_STOP_ISO_STREAM = KelvoCode(0x81F, METHOD_BUFFERED);
inline constexpr ULONG IOCTL_KELVO_READ_ISO_STREAM = KelvoCode(0x820, METHOD_OUT_DIRECT);
inline constexpr ULONG IOCTL_KELVO_SET_FEATURE = KelvoCode(0x821, METHOD_BUFFERED);

static_assert(IOCTL_KELVO_GET_INTERFACE_INFO == 0x222000 && IOCTL_KELVO_VENDOR_REQUEST == 0x222014 &&
              IOCTL_KELVO_RESET_PORT == 0x222031 && IOCTL_KELVO_BULK_READ == 0x22204E &&
              IOCTL_KELVO_BULK_WRITE == 0x222051 && IOCTL_KELVO_CONTROL_REQUEST == 0x222059 &&
              IOCTL_KELVO_DOWNLOAD_AT == 0x22206D && IOCTL_KELVO_READ_ISO_STREAM == 0x222082 &&
              IOCTL_KELVO_SET_FEATURE == 0x222084);

#pragma pack(push, 1)
// Input of IOCTL_KELVO_CONTROL_REQUEST; the data stage is the output buffer.
struct KELVO_CONTROL_REQUEST {
  UCHAR direction;    // 0 host to device, other device to host
  UCHAR requestType;  // 1 class, 2 vendor
  UCHAR recipient;    // 0 device, 1 interface, 2 endpoint, 3 other
  UCHAR reserved;
  UCHAR request;
  UCHAR padding;
  USHORT value;
  USHORT index;
};

// Input of IOCTL_KELVO_VENDOR_REQUEST (a vendor request to the device whose
// OUT data stage the driver makes).
struct KELVO_VENDOR_REQUEST {
  UCHAR request;
  UCHAR padding;
  USHORT value;
  USHORT index;
  USHORT length;
  UCHAR direction;  // 0 OUT, other IN
  UCHAR data;       // the byte sent by an OUT request of length 1
};

struct KELVO_INTERFACE_SELECT {
  UCHAR interfaceNumber;
  UCHAR alternateSetting;
};

struct KELVO_STRING_REQUEST {
  UCHAR index;
  UCHAR reserved;
  USHORT languageId;
};

struct KELVO_FEATURE_REQUEST {
  USHORT featureSelector;
  USHORT index;
};

struct KELVO_DRIVER_VERSION {
  USHORT major;
  USHORT minor;
  USHORT build;
};

// Input of the isochronous codes.
struct KELVO_ISO_REQUEST {
  ULONG pipe;
  ULONG packetSize;
  ULONG packetCount;         // one-shot: packets; stream start: ring capacity; stream read: packets wanted
  ULONG packetsPerTransfer;  // packets of one URB
  ULONG transferCount;       // URBs in flight
};
#pragma pack(pop)

static_assert(sizeof(KELVO_CONTROL_REQUEST) == 10 && sizeof(KELVO_VENDOR_REQUEST) == 10);
static_assert(sizeof(KELVO_INTERFACE_SELECT) == 2 && sizeof(KELVO_STRING_REQUEST) == 4);
static_assert(sizeof(KELVO_FEATURE_REQUEST) == 4 && sizeof(KELVO_DRIVER_VERSION) == 6);
static_assert(sizeof(KELVO_ISO_REQUEST) == 20);

// Bytes of one packet record of an isochronous transfer's output.
inline constexpr ULONG kKelvoPacketRecordSize = 12;
