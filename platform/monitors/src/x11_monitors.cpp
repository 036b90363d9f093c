// clang-format off
// Our headers first: Xlib defines macros (Status, None) that clash with them.
#include "platform/monitors.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
// clang-format on

#include <memory>

namespace platform::monitors {

// Opens the display named by the environment on each call; the unique_ptr deleter closes it on
// every return path.
base::Result<std::vector<Monitor>> list_monitors() {
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return base::fail("Cannot open the X display");
  Display* dpy = display.get();
  const Window root = DefaultRootWindow(dpy);

  std::vector<Monitor> out;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  // Listing monitors needs RandR 1.5 or later. Without it, the whole default screen is reported as
  // a single primary monitor with id 0 at the origin.
  const bool has_monitors = XRRQueryExtension(dpy, &event_base, &error_base) && XRRQueryVersion(dpy, &major, &minor) &&
                            (major > 1 || (major == 1 && minor >= 5));
  if (!has_monitors) {
    const int screen = DefaultScreen(dpy);
    out.push_back({0, "screen", 0, 0, static_cast<std::uint32_t>(DisplayWidth(dpy, screen)),
                   static_cast<std::uint32_t>(DisplayHeight(dpy, screen)), true});
    return out;
  }
  int count = 0;
  // True asks for active monitors only. The returned array is freed below, after the loop.
  XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &count);
  for (int i = 0; i < count; ++i) {
    Monitor m;
    // The id is only the monitor's position in this reply.
    m.id = static_cast<std::uint32_t>(i);
    // A monitor whose name atom is None keeps an empty name.
    if (char* name = info[i].name != None ? XGetAtomName(dpy, info[i].name) : nullptr) {
      m.name = name;
      XFree(name);
    }
    m.x = info[i].x;
    m.y = info[i].y;
    m.width = static_cast<std::uint32_t>(info[i].width);
    m.height = static_cast<std::uint32_t>(info[i].height);
    m.primary = info[i].primary != 0;
    out.push_back(std::move(m));
  }
  if (info) XRRFreeMonitors(info);
  return out;
}

}  // namespace platform::monitors
