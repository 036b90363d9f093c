#pragma once
// The desktop utility plug-in "app-func": a screenshot of the main display and
// the machine's MAC address.

#include <memory>

#include "platform/mac_address.hpp"
#include "platform/screen_capture.hpp"
#include "shell/plugin.hpp"

namespace app_func {

// The platform layers the plug-in works through.
struct Layers {
  std::shared_ptr<platform::ScreenCapture> screen;
  std::shared_ptr<platform::MacAddressLookup> mac;
};

// The plug-in on the machine's own display and interface list.
shell::Plugin init();
// The plug-in on the given layers.
shell::Plugin init(Layers layers);

}  // namespace app_func
