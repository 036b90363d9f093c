#pragma once
// The MAC-address lookup over the system's list of interface addresses.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.hpp"

namespace platform {

using MacAddress = std::array<std::uint8_t, 6>;

struct InterfaceMac {
  std::string interface;
  MacAddress address{};
};

class MacAddressLookup {
 public:
  virtual ~MacAddressLookup() = default;
  // The first interface, in the system's order, whose link-layer address is
  // six bytes long and not all zero; nothing when there is none. Fails when
  // the interface list cannot be read.
  virtual base::Result<std::optional<InterfaceMac>> first_mac_address() const = 0;
};

std::shared_ptr<MacAddressLookup> make_mac_address_lookup();

}  // namespace platform
