// The adapter list against what the system says of its interfaces: the
// size protocol, one record per interface with a hardware address, the
// address bytes as the interface reports them; and, in a namespace with
// only the loopback, an empty list of size 0.
#include <gtest/gtest.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "win/iphlpapi.h"
#include "win/winerror.h"

namespace {

// The interfaces of this namespace other than the loopback.
std::set<std::string> OtherInterfaces() {
  std::set<std::string> names;
  struct if_nameindex* all = if_nameindex();
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  for (struct if_nameindex* at = all; at && at->if_index != 0; ++at) {
    ifreq request{};
    std::strncpy(request.ifr_name, at->if_name, IFNAMSIZ - 1);
    if (probe >= 0 && ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_LOOPBACK)) continue;
    names.insert(at->if_name);
  }
  if (probe >= 0) close(probe);
  if (all) if_freenameindex(all);
  return names;
}

TEST(Adapters, TheSizeIsAskedFirstAndEachRecordIsAnInterfaceOfTheSystem) {
  ULONG size = 0;
  const DWORD first = GetAdaptersInfo(nullptr, &size);
  EXPECT_EQ(GetAdaptersInfo(nullptr, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  const std::set<std::string> others = OtherInterfaces();
  if (size == 0) {
    EXPECT_EQ(first, static_cast<DWORD>(ERROR_NO_DATA));
    return;
  }
  ASSERT_EQ(first, static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  ULONG small = size - 1;
  std::vector<unsigned char> buffer(size);
  auto* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
  EXPECT_EQ(GetAdaptersInfo(list, &small), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
  EXPECT_EQ(small, size);
  ASSERT_EQ(GetAdaptersInfo(list, &size), static_cast<DWORD>(ERROR_SUCCESS));
  const unsigned char* end = buffer.data() + buffer.size();
  for (const IP_ADAPTER_INFO* a = list; a; a = a->Next) {
    SCOPED_TRACE(a->AdapterName);
    ASSERT_GE(reinterpret_cast<const unsigned char*>(a), buffer.data());
    ASSERT_LT(reinterpret_cast<const unsigned char*>(a), end);
    EXPECT_EQ(others.count(a->AdapterName), 1u);
    EXPECT_EQ(a->Index, if_nametoindex(a->AdapterName));
    ASSERT_GT(a->AddressLength, 0u);
    ASSERT_LE(a->AddressLength, static_cast<UINT>(MAX_ADAPTER_ADDRESS_LENGTH));
    // The hardware address as the interface reports it.
    ifreq request{};
    std::strncpy(request.ifr_name, a->AdapterName, IFNAMSIZ - 1);
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(probe, 0);
    if (ioctl(probe, SIOCGIFHWADDR, &request) == 0 && a->AddressLength <= 6) {
      EXPECT_EQ(std::memcmp(request.ifr_hwaddr.sa_data, a->Address, a->AddressLength), 0);
    }
    close(probe);
    for (const IP_ADDR_STRING* ip = &a->IpAddressList; ip; ip = ip->Next) {
      in_addr parsed{};
      EXPECT_EQ(inet_pton(AF_INET, ip->IpAddress.String, &parsed), 1) << ip->IpAddress.String;
    }
  }
}

}  // namespace
