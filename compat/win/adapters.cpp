// The adapter list from getifaddrs: one record per interface with a
// hardware address (AF_PACKET), its IPv4 addresses (AF_INET) chained
// behind it, all in one caller's buffer.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <netpacket/packet.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win/iphlpapi.h"
#include "win/winerror.h"

namespace {

// GetAdaptersInfo takes a fresh snapshot with ListAdapters on each call, measures it with SizeOf
// and then lays it out in the caller's memory. Named gathers the separate getifaddrs entries of
// one interface into one Adapter, so the later steps work on plain copies and not on the system's
// list. Nothing is kept between calls, so a caller that asks for the size first and then fills may
// meet a different list the second time.
struct Address {
  std::string ip, mask;
};

struct Adapter {
  std::string name;
  unsigned index = 0;
  std::vector<BYTE> hardware;
  std::vector<Address> addresses;
};

std::string Dotted(const sockaddr* addr) {
  // The preset text stays when addr is null, as a missing netmask may be.
  char text[INET_ADDRSTRLEN] = "0.0.0.0";
  if (addr) inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  return text;
}

// Finds the adapter of that name or appends it. The reference is good until the next append, since
// push_back may move the elements; callers use it at once.
Adapter& Named(std::vector<Adapter>& list, const char* name) {
  for (Adapter& a : list)
    if (a.name == name) return a;
  list.push_back(Adapter{name, if_nametoindex(name), {}, {}});
  return list.back();
}

// A failed getifaddrs gives an empty list, which the caller can't tell from a machine without
// adapters.
std::vector<Adapter> ListAdapters() {
  std::vector<Adapter> list;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return list;
  for (const ifaddrs* at = all; at; at = at->ifa_next) {
    if (!at->ifa_addr || !at->ifa_name || (at->ifa_flags & IFF_LOOPBACK)) continue;
    if (at->ifa_addr->sa_family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(at->ifa_addr);
      // Clamped to the size of the record's address field, because GetAdaptersInfo later copies
      // all these bytes without a check of its own.
      const size_t length = std::min<size_t>(link->sll_halen, MAX_ADAPTER_ADDRESS_LENGTH);
      if (length > 0) Named(list, at->ifa_name).hardware.assign(link->sll_addr, link->sll_addr + length);
    } else if (at->ifa_addr->sa_family == AF_INET) {
      Named(list, at->ifa_name).addresses.push_back({Dotted(at->ifa_addr), Dotted(at->ifa_netmask)});
    }
  }
  freeifaddrs(all);
  // Done after the loop, because an interface's IPv4 entry may come before its hardware entry.
  std::erase_if(list, [](const Adapter& a) { return a.hardware.empty(); });
  return list;
}

// The first address sits inside the adapter record, so just the further ones need room: two
// adapters with one and three addresses take two IP_ADAPTER_INFO and two IP_ADDR_STRING.
size_t SizeOf(const std::vector<Adapter>& list) {
  size_t size = list.size() * sizeof(IP_ADAPTER_INFO);
  for (const Adapter& a : list)
    if (a.addresses.size() > 1) size += (a.addresses.size() - 1) * sizeof(IP_ADDR_STRING);
  return size;
}

// Cuts a text that is too long and ends it with a NUL. room must be at least 1, or room - 1 wraps
// around.
void CopyText(char* to, size_t room, const std::string& text) {
  const size_t n = std::min(room - 1, text.size());
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

void Fill(IP_ADDR_STRING& record, const Address& address) {
  CopyText(record.IpAddress.String, sizeof record.IpAddress.String, address.ip);
  CopyText(record.IpMask.String, sizeof record.IpMask.String, address.mask);
}

}  // namespace

DWORD GetAdaptersInfo(IP_ADAPTER_INFO* info, ULONG* size) {
  if (!size) return ERROR_INVALID_PARAMETER;
  const std::vector<Adapter> list = ListAdapters();
  const size_t needed = SizeOf(list);
  if (list.empty()) {
    *size = 0;
    return ERROR_NO_DATA;
  }
  // A null or short buffer is left untouched and size receives the bytes to allocate for the next
  // call.
  if (!info || *size < needed) {
    *size = static_cast<ULONG>(needed);
    return ERROR_BUFFER_OVERFLOW;
  }
  // Zeroing also ends each address chain, since the last record's Next is not set below.
  std::memset(static_cast<void*>(info), 0, needed);
  // The extra address records follow the adapter records.
  auto* extra = reinterpret_cast<IP_ADDR_STRING*>(info + list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const Adapter& a = list[i];
    IP_ADAPTER_INFO& record = info[i];
    record.Next = i + 1 < list.size() ? &info[i + 1] : nullptr;
    record.ComboIndex = a.index;
    record.Index = a.index;
    CopyText(record.AdapterName, sizeof record.AdapterName, a.name);
    CopyText(record.Description, sizeof record.Description, a.name);
    record.AddressLength = static_cast<UINT>(a.hardware.size());
    std::copy(a.hardware.begin(), a.hardware.end(), record.Address);
    // An adapter without IPv4 still gets one address entry, all zeros in text form.
    Fill(record.IpAddressList, a.addresses.empty() ? Address{"0.0.0.0", "0.0.0.0"} : a.addresses.front());
    record.CurrentIpAddress = &record.IpAddressList;
    IP_ADDR_STRING* last = &record.IpAddressList;
    // Starts at 1 as the first address is already in the record. extra runs on across adapters, so
    // each takes its records where the one before stopped.
    for (size_t k = 1; k < a.addresses.size(); ++k) {
      Fill(*extra, a.addresses[k]);
      last->Next = extra;
      last = extra++;
    }
  }
  return ERROR_SUCCESS;
}
