#pragma once
// The VXI-11 instrument protocol's programs, procedures, flags, error codes
// and argument records, and the port mapper's (PMAP version 2) numbers.
// Argument records decode from XDR; a record that does not decode whole is
// "garbage arguments" for the caller.
//
// Thread: any (plain data).
#include <cstdint>
#include <string_view>

#include "rpc.h"

namespace vxi11 {

inline constexpr uint32_t kCoreProgram = 0x0607AF;
inline constexpr uint32_t kAbortProgram = 0x0607B0;
inline constexpr uint32_t kInterruptProgram = 0x0607B1;
inline constexpr uint32_t kVxi11Version = 1;

enum CoreProcedure : uint32_t {
  kCreateLink = 10,
  kDeviceWrite = 11,
  kDeviceRead = 12,
  kDeviceReadStb = 13,
  kDeviceTrigger = 14,
  kDeviceClear = 15,
  kDeviceRemote = 16,
  kDeviceLocal = 17,
  kDeviceLock = 18,
  kDeviceUnlock = 19,
  kDeviceEnableSrq = 20,
  kDeviceDocmd = 22,
  kDestroyLink = 23,
  kCreateIntrChan = 25,
  kDestroyIntrChan = 26,
};
inline constexpr uint32_t kDeviceAbort = 1;     // abort channel
inline constexpr uint32_t kDeviceIntrSrq = 30;  // interrupt channel

// Operation flags.
inline constexpr int32_t kFlagWaitLock = 0x01;
inline constexpr int32_t kFlagEnd = 0x08;
inline constexpr int32_t kFlagTermCharSet = 0x80;

// Reasons a read ended.
inline constexpr int32_t kReasonRequestCount = 0x01;
inline constexpr int32_t kReasonChar = 0x02;
inline constexpr int32_t kReasonEnd = 0x04;

enum ErrorCode : int32_t {
  kNoError = 0,
  kSyntaxError = 1,
  kDeviceNotAccessible = 3,
  kInvalidLink = 4,
  kParameterError = 5,
  kChannelNotEstablished = 6,
  kNotSupported = 8,
  kOutOfResources = 9,
  kLockedByAnother = 11,
  kNoLockHeld = 12,
  kIoTimeout = 15,
  kIoError = 17,
  kInvalidAddress = 21,
  kAbort = 23,
  kChannelAlreadyEstablished = 29,
};

inline constexpr uint32_t kMaxDeviceName = 0xFFFFFFFF;  // any: a name not served is error 3
inline constexpr uint32_t kMaxSrqHandle = 40;

struct CreateLinkParms {
  int32_t clientId = 0;
  bool lockDevice = false;
  uint32_t lockTimeout = 0;
  std::string_view device;
};
struct WriteParms {
  int32_t lid = 0;
  uint32_t ioTimeout = 0;
  uint32_t lockTimeout = 0;
  int32_t flags = 0;
  std::string_view data;
};
struct ReadParms {
  int32_t lid = 0;
  uint32_t requestSize = 0;
  uint32_t ioTimeout = 0;
  uint32_t lockTimeout = 0;
  int32_t flags = 0;
  uint8_t termChar = 0;
};
// device_readstb, _trigger, _clear, _remote, _local.
struct GenericParms {
  int32_t lid = 0;
  int32_t flags = 0;
  uint32_t lockTimeout = 0;
  uint32_t ioTimeout = 0;
};
struct LockParms {
  int32_t lid = 0;
  int32_t flags = 0;
  uint32_t lockTimeout = 0;
};
struct EnableSrqParms {
  int32_t lid = 0;
  bool enable = false;
  std::string_view handle;
};
struct RemoteFunc {
  uint32_t hostAddress = 0;  // IPv4, as a number (network byte order of the bytes)
  uint16_t hostPort = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t family = 0;  // 0 TCP, 1 UDP
};

// Each decodes the whole record: false when it is short, too long or holds
// more than the record.
bool Decode(std::string_view args, CreateLinkParms* p);
bool Decode(std::string_view args, WriteParms* p, uint32_t maxData);
bool Decode(std::string_view args, ReadParms* p);
bool Decode(std::string_view args, GenericParms* p);
bool Decode(std::string_view args, LockParms* p);
bool Decode(std::string_view args, EnableSrqParms* p);
bool Decode(std::string_view args, RemoteFunc* p);
// A device link alone (device_unlock, destroy_link, device_abort).
bool DecodeLink(std::string_view args, int32_t* lid);

// ---- Port mapper ---------------------------------------------------------------------------

inline constexpr uint32_t kPortMapperProgram = 100000;
inline constexpr uint32_t kPortMapperVersion = 2;
inline constexpr uint16_t kPortMapperPort = 111;
enum PortMapperProcedure : uint32_t {
  kPmapNull = 0,
  kPmapSet = 1,
  kPmapUnset = 2,
  kPmapGetPort = 3,
  kPmapDump = 4,
};
inline constexpr uint32_t kProtocolTcp = 6;
inline constexpr uint32_t kProtocolUdp = 17;

struct Mapping {
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t protocol = 0;
  uint32_t port = 0;
};
bool Decode(std::string_view args, Mapping* m);

}  // namespace vxi11
