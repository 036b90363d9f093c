/*
 * Lists an X screen's monitors through RandR. The result of query_monitor_support is passed to
 * query_monitors as has_monitors and decides whether GetMonitors is sent at all. A single
 * whole-screen entry stands in when support is missing or the server lists no monitor.
 * list_monitors opens its own display under a SigpipeGuard, so a write to a vanished server comes
 * back as an error.
 */
#include <xcb/randr.h>

#include <cstdlib>
#include <string>

#include "monitors.hpp"
#include "sigpipe_guard.hpp"
#include "x11_connection.hpp"

namespace platform::x11 {

namespace {

// Asks for every name before waiting for the first answer. A name the server
// cannot give stays empty.
void look_up_names(xcb_connection_t* c, std::vector<Monitor>& monitors) {
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  // Sending every request before reading any reply costs one round trip instead of one per
  // monitor.
  for (const auto& m : monitors) cookies.push_back(xcb_get_atom_name(c, m.id));
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    auto* reply = xcb_get_atom_name_reply(c, cookies[i], nullptr);
    if (!reply) continue;
    monitors[i].name.assign(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
    std::free(reply);
  }
}

}  // namespace

bool query_monitor_support(xcb_connection_t* c) {
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  if (!randr || !randr->present) return false;
  xcb_generic_error_t* error = nullptr;
  auto* version = xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), &error);
  // Any version from 1.5 up counts as support; a refused request leaves version null, which means
  // no support.
  bool supported = version && (version->major_version > 1 || version->minor_version >= 5);
  std::free(version);
  std::free(error);
  return supported;
}

base::Result<std::vector<Monitor>> query_monitors(xcb_connection_t* c, const xcb_screen_t& screen, bool has_monitors,
                                                   MonitorNames names) {
  std::vector<Monitor> out;
  if (has_monitors) {
    xcb_generic_error_t* error = nullptr;
    // The final 1 asks for active monitors only.
    auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, screen.root, 1), &error);
    if (!reply) {
      // A null reply with no error object means the connection failed, not that the server
      // refused.
      if (!error) return base::fail(std::string("the connection was lost"));
      auto code = error->error_code;
      std::free(error);
      return base::fail("the X server refused to list its monitors (error " + std::to_string(code) + ")");
    }
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it))
      out.push_back(
          {it.data->name, {}, it.data->x, it.data->y, it.data->width, it.data->height, it.data->primary != 0});
    std::free(reply);
    if (names == MonitorNames::look_up) look_up_names(c, out);
  }
  if (out.empty()) out.push_back({whole_screen, "screen", 0, 0, screen.width_in_pixels, screen.height_in_pixels, true});
  return out;
}

}  // namespace platform::x11

namespace platform::monitors {

base::Result<std::vector<Monitor>> list_monitors() {
  x11::SigpipeGuard no_sigpipe;
  auto opened = x11::open_display({});
  if (!opened) return base::fail(std::move(opened).error());
  auto* c = opened->connection.get();
  auto listed = x11::query_monitors(c, *opened->screen, x11::query_monitor_support(c), x11::MonitorNames::look_up);
  // If the connection broke during the query, the connection-level message replaces whatever
  // query_monitors reported.
  if (!listed && xcb_connection_has_error(c))
    return base::fail(x11::lost_connection_text({}));
  return listed;
}

}  // namespace platform::monitors
