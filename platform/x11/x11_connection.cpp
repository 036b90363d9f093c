/*
 * Opens an XCB connection and turns its failures into texts that name the display. display_text
 * names it from the given name, else from DISPLAY, else "(none set)". open_display connects, maps
 * the connection's error code to a phrase, and walks the server's screen list to the screen number
 * XCB parsed from the name.
 */
#include "x11_connection.hpp"

#include <cstdlib>

namespace platform::x11 {

namespace {

// Codes are those xcb_connection_has_error returns; any other code is given as its number.
std::string connection_error_text(int code) {
  switch (code) {
    case XCB_CONN_ERROR:
      return "the connection failed or was lost";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "the display name is invalid";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the display has no such screen";
    default:
      return "error " + std::to_string(code);
  }
}

}  // namespace

std::string display_text(const std::string& display_name) {
  if (!display_name.empty()) return display_name;
  const char* env = std::getenv("DISPLAY");
  // An empty DISPLAY is treated as unset.
  return env && *env ? env : "(none set)";
}

std::string lost_connection_text(const std::string& display_name) {
  return "the connection to X display " + display_text(display_name) + " was lost";
}

base::Result<OpenDisplay> open_display(const std::string& display_name) {
  int screen_number = 0;
  // A null name makes xcb_connect use DISPLAY. xcb_disconnect is the deleter, so the connection is
  // closed when its last holder lets go, including on the error returns below.
  Connection connection(xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number),
                        xcb_disconnect);
  if (int error = xcb_connection_has_error(connection.get()))
    return base::fail("cannot open X display " + display_text(display_name) + ": " + connection_error_text(error));
  const auto* setup = xcb_get_setup(connection.get());
  auto screens = xcb_setup_roots_iterator(setup);
  // Steps to the screen the name chose, e.g. ":0.1" gives screen number 1 and one step; the walk
  // stops early if the server lists fewer screens.
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) return base::fail("cannot open X display " + display_text(display_name) + ": it has no screen");
  // setup and screen point into memory owned by the connection, so they stay valid only while it
  // is held.
  return OpenDisplay{std::move(connection), setup, screens.data};
}

}  // namespace platform::x11
