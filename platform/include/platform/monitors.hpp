#pragma once
// The monitors of the X11 display named by DISPLAY (RandR), in the server's order.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform::monitors {

struct Monitor {
  // RandR's name atom of the monitor: the id the screen-capture layer gives the same display.
  std::uint32_t id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
  bool operator==(const Monitor&) const = default;
};

// Without RandR 1.5, or when RandR lists no monitor, the whole X screen as one
// primary monitor with id 0 named "screen". An error when no display can be opened.
base::Result<std::vector<Monitor>> list_monitors();

}  // namespace platform::monitors
