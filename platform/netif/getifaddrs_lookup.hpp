#pragma once

#include <ifaddrs.h>

#include <optional>

#include "platform/mac_address.hpp"

namespace platform::netif {

// The first entry of `list` that is a link-layer address of six bytes, not all zero.
std::optional<InterfaceMac> first_mac_address(const ifaddrs* list);

}  // namespace platform::netif
