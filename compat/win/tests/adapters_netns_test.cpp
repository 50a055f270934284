// In a network namespace of its own, with nothing but the loopback, the
// adapter list is empty: size 0, and no record is written.
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/iphlpapi.h"
#include "win/winerror.h"

namespace {

bool OnlyLoopback() {
  struct if_nameindex* all = if_nameindex();
  bool only = all != nullptr;
  for (struct if_nameindex* at = all; at && at->if_index != 0; ++at) only = only && std::string(at->if_name) == "lo";
  if (all) if_freenameindex(all);
  return only;
}

TEST(AdaptersNamespace, OnlyTheLoopbackGivesAnEmptyListOfSizeZero) {
  if (!OnlyLoopback()) GTEST_SKIP() << "no network namespace of our own here";
  ULONG size = 123;
  EXPECT_EQ(GetAdaptersInfo(nullptr, &size), static_cast<DWORD>(ERROR_NO_DATA));
  EXPECT_EQ(size, 0u);
  std::vector<unsigned char> buffer(sizeof(IP_ADAPTER_INFO), 0xAB);
  ULONG room = static_cast<ULONG>(buffer.size());
  EXPECT_EQ(GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &room),
            static_cast<DWORD>(ERROR_NO_DATA));
  EXPECT_EQ(room, 0u);
  EXPECT_EQ(buffer, std::vector<unsigned char>(sizeof(IP_ADAPTER_INFO), 0xAB));
}

}  // namespace
