/*
 * Finds the first usable hardware address among the system's interfaces. The list walk is a free
 * function so tests can pass a hand-built list. The lookup class gets the list from getifaddrs and
 * frees it after the walk.
 */
#include "getifaddrs_lookup.hpp"

#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace platform::netif {

std::optional<InterfaceMac> first_mac_address(const ifaddrs* list) {
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // Only packet-family entries carry a link-layer address; entries with no address at all are
    // skipped.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
    sockaddr_ll link{};
    // Copies into a properly typed local instead of reading through the generic sockaddr pointer.
    std::memcpy(&link, entry->ifa_addr, sizeof link);
    // Hardware addresses that are not exactly six bytes long are skipped.
    if (link.sll_halen != 6) continue;
    InterfaceMac found;
    std::copy_n(link.sll_addr, 6, found.address.begin());
    // An all-zero address, such as loopback's, does not count.
    if (std::all_of(found.address.begin(), found.address.end(), [](std::uint8_t b) { return b == 0; })) continue;
    if (entry->ifa_name) found.interface = entry->ifa_name;
    return found;
  }
  return std::nullopt;
}

namespace {

class GetifaddrsLookup final : public MacAddressLookup {
 public:
  base::Result<std::optional<InterfaceMac>> first_mac_address() const override {
    ifaddrs* list = nullptr;
    // A failed system call is an error. A successful call with no qualifying interface gives an
    // empty optional instead.
    if (getifaddrs(&list) != 0) return base::fail("Internal API error");
    auto found = netif::first_mac_address(list);
    freeifaddrs(list);
    return found;
  }
};

}  // namespace
}  // namespace platform::netif

namespace platform {

std::shared_ptr<MacAddressLookup> make_mac_address_lookup() { return std::make_shared<netif::GetifaddrsLookup>(); }

}  // namespace platform
