#pragma once
// The monitors of the X11 display named by DISPLAY (RandR), in the server's order.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform::monitors {

struct Monitor {
  std::uint32_t id = 0;
  std::string name;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
};

// An error when no display can be opened; an empty list when it has no monitor.
base::Result<std::vector<Monitor>> list_monitors();

}  // namespace platform::monitors
