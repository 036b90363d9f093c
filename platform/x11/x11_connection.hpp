#pragma once
// Opening an XCB connection, with the error texts both X11 layers give.

#include <xcb/xcb.h>

#include <memory>
#include <string>

#include "base/result.hpp"

namespace platform::x11 {

using Connection = std::shared_ptr<xcb_connection_t>;

struct OpenDisplay {
  Connection connection;
  // Both belong to the connection.
  const xcb_setup_t* setup = nullptr;
  const xcb_screen_t* screen = nullptr;
};

// The display as error texts name it: `display_name`, else DISPLAY.
std::string display_text(const std::string& display_name);

// The error text for a connection to `display_name` that was lost mid-request.
std::string lost_connection_text(const std::string& display_name);

// The connection and its default screen. An empty `display_name` means the
// display the environment names.
base::Result<OpenDisplay> open_display(const std::string& display_name);

}  // namespace platform::x11
