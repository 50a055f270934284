#pragma once
// The network adapters of the host in the form of the Win32 adapter list:
// every interface that is not the loopback and has a hardware address,
// in the order the system lists them, each with its hardware address and
// its IPv4 addresses ("0.0.0.0" for an adapter without one).
//
// Thread: any (each call reads the system's list anew).
#include <cstdint>

#include "win/win.h"

using ULONG = uint32_t;

constexpr int MAX_ADAPTER_NAME_LENGTH = 256;
constexpr int MAX_ADAPTER_DESCRIPTION_LENGTH = 128;
constexpr int MAX_ADAPTER_ADDRESS_LENGTH = 8;

struct IP_ADDRESS_STRING {
  char String[16];  // dotted text, NUL-terminated
};

struct IP_ADDR_STRING {
  IP_ADDR_STRING* Next;
  IP_ADDRESS_STRING IpAddress;
  IP_ADDRESS_STRING IpMask;
  DWORD Context;
};

struct IP_ADAPTER_INFO {
  IP_ADAPTER_INFO* Next;
  DWORD ComboIndex;
  char AdapterName[MAX_ADAPTER_NAME_LENGTH + 4];  // the interface's name ("eth0")
  char Description[MAX_ADAPTER_DESCRIPTION_LENGTH + 4];
  UINT AddressLength;
  BYTE Address[MAX_ADAPTER_ADDRESS_LENGTH];
  DWORD Index;  // the interface index
  UINT Type;
  UINT DhcpEnabled;
  IP_ADDR_STRING* CurrentIpAddress;
  IP_ADDR_STRING IpAddressList;  // the first address; Next points into the same buffer
};

// Fills info (of *size bytes) with the list. The list needs room for one
// record per adapter and one address record per further address: with a
// null info or too small a size, *size is set to what is needed and the
// answer is ERROR_BUFFER_OVERFLOW; without any adapter *size is 0 and the
// answer ERROR_NO_DATA. ERROR_INVALID_PARAMETER for a null size.
DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size);
