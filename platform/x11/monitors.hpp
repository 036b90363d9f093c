#pragma once

#include <cstdint>
#include <vector>

#include "platform/screen_capture.hpp"

namespace platform::x11 {

// One RandR monitor: an area of the root window.
struct Monitor {
  DisplayId id;
  bool primary;
  std::int16_t x, y;
  std::uint16_t width, height;
};

// The monitor marked primary or, when none is (as on Xvfb), the first one,
// which is what X11 desktops treat as the main display. Null for no monitors.
inline const Monitor* main_monitor(const std::vector<Monitor>& monitors) {
  for (const auto& m : monitors)
    if (m.primary) return &m;
  return monitors.empty() ? nullptr : &monitors.front();
}

}  // namespace platform::x11
