/*
 * Tests the list walk on hand-built interface lists, then checks the real lookup against the
 * interface list the kernel publishes under /sys/class/net.
 */
#include "getifaddrs_lookup.hpp"

#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <list>
#include <string>
#include <vector>

namespace {

using platform::MacAddress;

// A hand-made interface address list in the shape getifaddrs returns.
class FakeList {
 public:
  // sll_halen comes from the vector's size, so addresses of other lengths can be built to test the
  // six-byte rule.
  void add_link(const char* name, std::vector<std::uint8_t> address) {
    auto& link = links_.emplace_back();
    link.sll_family = AF_PACKET;
    link.sll_halen = static_cast<unsigned char>(address.size());
    std::copy(address.begin(), address.end(), link.sll_addr);
    append(name, reinterpret_cast<sockaddr*>(&link));
  }
  void add_inet(const char* name) {
    auto& in = inets_.emplace_back();
    in.sin_family = AF_INET;
    append(name, reinterpret_cast<sockaddr*>(&in));
  }
  void add_without_address(const char* name) { append(name, nullptr); }

  // Links the entries in insertion order on each call. The last entry's ifa_next stays null
  // because emplace_back value-initializes it. An empty list gives null.
  const ifaddrs* head() {
    ifaddrs* previous = nullptr;
    for (auto& entry : entries_) {
      if (previous) previous->ifa_next = &entry;
      previous = &entry;
    }
    return entries_.empty() ? nullptr : &entries_.front();
  }

 private:
  void append(const char* name, sockaddr* address) {
    auto& entry = entries_.emplace_back();
    // ifa_name is a non-const char*; the names are string literals and are only read.
    entry.ifa_name = const_cast<char*>(name);
    entry.ifa_addr = address;
  }
  // std::list keeps element addresses stable as entries are added, so the sockaddr pointers and
  // the ifa_next links stay valid.
  std::list<ifaddrs> entries_;
  std::list<sockaddr_ll> links_;
  std::list<sockaddr_in> inets_;
};

// Walk: tun0 has no address, eth9 is inet, lo is all zero, and ib0 has eight bytes. eth0 is the
// first entry that qualifies, so the later eth1 is not chosen.
TEST(FirstMacAddress, TakesTheFirstSixByteAddressThatIsNotAllZero) {
  FakeList list;
  list.add_without_address("tun0");
  list.add_inet("eth9");
  list.add_link("lo", {0, 0, 0, 0, 0, 0});
  list.add_link("ib0", std::vector<std::uint8_t>(8, 0x11));
  list.add_link("eth0", {0x02, 0x0a, 0x00, 0xff, 0x10, 0x01});
  list.add_link("eth1", {0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff});
  auto found = platform::netif::first_mac_address(list.head());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->interface, "eth0");
  EXPECT_EQ(found->address, (MacAddress{0x02, 0x0a, 0x00, 0xff, 0x10, 0x01}));
}

TEST(FirstMacAddress, NothingWhenNoInterfaceQualifies) {
  FakeList none;
  EXPECT_FALSE(platform::netif::first_mac_address(none.head()));
  FakeList only_loopback;
  only_loopback.add_link("lo", {0, 0, 0, 0, 0, 0});
  only_loopback.add_inet("lo");
  // A four-byte link address fails the length rule.
  only_loopback.add_link("sit0", {0, 0, 0, 0});
  EXPECT_FALSE(platform::netif::first_mac_address(only_loopback.head()));
}

// The first line of a sysfs attribute file, or empty text if the file cannot be read.
std::string read_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Formats the address the way sysfs writes it: lowercase hex pairs joined by colons, 17 characters
// plus the NUL.
std::string as_text(const MacAddress& address) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2], address[3],
                address[4], address[5]);
  return text;
}

// The kernel's view: interfaces in index order with their link-layer address.
TEST(MacAddressLookup, AgreesWithTheKernelsInterfaceList) {
  struct Link {
    int index;
    std::string name;
    std::string address;
    int length;
  };
  std::vector<Link> links;
  for (const auto& dir : std::filesystem::directory_iterator("/sys/class/net")) {
    links.push_back({std::stoi(read_line(dir.path() / "ifindex")), dir.path().filename().string(),
                     read_line(dir.path() / "address"), std::stoi(read_line(dir.path() / "addr_len"))});
  }
  std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.index < b.index; });
  auto expected = std::find_if(links.begin(), links.end(),
                               [](const Link& l) { return l.length == 6 && l.address != "00:00:00:00:00:00"; });

  auto found = platform::make_mac_address_lookup()->first_mac_address();
  ASSERT_TRUE(found) << found.error();
  // On a machine where no interface qualifies, the lookup must still succeed and return an empty
  // optional.
  if (expected == links.end()) {
    EXPECT_FALSE(*found);
    return;
  }
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->interface, expected->name);
  EXPECT_EQ(as_text((*found)->address), expected->address);
}

}  // namespace
