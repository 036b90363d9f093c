#pragma once
// The RandR monitor list on an open connection, shared by the screen-capture
// layer and list_monitors().

#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

#include "platform/monitors.hpp"

namespace platform::x11 {

using monitors::Monitor;

// The id of the whole X screen, listed when RandR lists no monitor.
inline constexpr std::uint32_t whole_screen = 0;

// Whether the server lists monitors (RandR 1.5).
bool query_monitor_support(xcb_connection_t* c);

enum class MonitorNames { leave_out, look_up };

// The monitors on `screen`'s root window, or the whole screen when the server
// lists none. Fails when the server refuses the request or the connection is
// lost (then xcb_connection_has_error tells).
base::Result<std::vector<Monitor>> query_monitors(xcb_connection_t* c, const xcb_screen_t& screen, bool has_monitors,
                                                   MonitorNames names);

// The monitor marked primary or, when none is (as on Xvfb), the first one,
// which is what X11 desktops treat as the main display. Null for no monitors.
inline const Monitor* main_monitor(const std::vector<Monitor>& monitors) {
  for (const auto& m : monitors)
    if (m.primary) return &m;
  return monitors.empty() ? nullptr : &monitors.front();
}

}  // namespace platform::x11
