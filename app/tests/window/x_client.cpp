/*
 * Inspects and drives an X display over one Xlib connection, which the constructor opens and the
 * destructor closes. The window queries walk mapped_top_levels, the viewable children of the root,
 * and read properties through read_property, whose Property frees the Xlib buffer when it goes out
 * of scope. Every other member passes display_ to Xlib unchecked, so connected() should hold
 * before calling them. The input and close calls end with XSync, so the server has handled the
 * request before the call returns.
 */
#include "x_client.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstring>

namespace window_test {

namespace {

// One property of `window`, or nothing; `type` AnyPropertyType for any.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned char* data = nullptr;
  ~Property() {
    if (data) XFree(data);
  }
};

bool read_property(Display* d, Window window, const char* name, Property& into) {
  // Only_if_exists is True: an atom the server has never interned cannot name a property on any
  // window, so the read is skipped and nothing new is created.
  Atom atom = XInternAtom(d, name, True);
  if (atom == None) return false;
  unsigned long after = 0;
  // The length is in 32-bit units, so up to 64 MiB is read in one request and the remainder count
  // in `after` is ignored. A type of None means the window has no such property.
  return XGetWindowProperty(d, window, atom, 0, 1 << 24, False, AnyPropertyType, &into.type, &into.format, &into.count,
                            &after, &into.data) == Success &&
         into.type != None;
}

}  // namespace

XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}

XClient::~XClient() {
  if (display_) XCloseDisplay(display_);
}

std::vector<unsigned long> XClient::mapped_top_levels() {
  std::vector<unsigned long> windows;
  // XQueryTree overwrites root with the window's own root, and it returns the children in stacking
  // order, bottom first.
  Window root = DefaultRootWindow(display_), parent = None, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return windows;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    // IsViewable excludes both unmapped windows and mapped windows whose ancestor is unmapped.
    if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
      windows.push_back(children[i]);
  }
  if (children) XFree(children);
  return windows;
}

unsigned long XClient::find_window(const std::string& title) {
  for (auto window : mapped_top_levels()) {
    Property name;
    // The name is UTF-8 without a terminator, so the property's byte count sets the string length,
    // and the comparison is byte for byte.
    if (read_property(display_, window, "_NET_WM_NAME", name) && name.format == 8 &&
        std::string(reinterpret_cast<const char*>(name.data), name.count) == title)
      return window;
  }
  // The first match in stacking order wins, and 0 also covers a display with no mapped windows.
  return 0;
}

std::size_t XClient::count_windows_of_type(const std::string& type) {
  // With only_if_exists False, an unknown type name is interned, and then no window matches it,
  // giving a count of 0.
  const Atom wanted = XInternAtom(display_, type.c_str(), False);
  std::size_t count = 0;
  for (auto window : mapped_top_levels()) {
    Property types;
    if (!read_property(display_, window, "_NET_WM_WINDOW_TYPE", types) || types.format != 32) continue;
    const auto* atoms = reinterpret_cast<const Atom*>(types.data);
    // The comparison adds 1 per window even if the atom appears twice in that window's list.
    count += std::count(atoms, atoms + types.count, wanted) > 0;
  }
  return count;
}

bool XClient::shows_window_of_type(const std::string& type) { return count_windows_of_type(type) > 0; }

void XClient::request_close(unsigned long window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  // ICCCM puts WM_DELETE_WINDOW in l[0] and a timestamp in l[1] of a WM_PROTOCOLS message.
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, window, False, NoEventMask, &event);
  XSync(display_, False);
}

std::optional<XClient::Geometry> XClient::geometry(unsigned long window) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
  // For a top-level window, x and y are relative to its parent, which here is the root.
  return Geometry{attributes.x, attributes.y, attributes.width, attributes.height, attributes.depth};
}

std::optional<XClient::Icon> XClient::icon(unsigned long window) {
  Property property;
  // Fewer than two values cannot hold even the width and height.
  if (!read_property(display_, window, "_NET_WM_ICON", property) || property.format != 32 || property.count < 2)
    return std::nullopt;
  // Format 32 properties arrive as longs, one value each.
  const auto* values = reinterpret_cast<const unsigned long*>(property.data);
  Icon icon{static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1]), {}};
  const std::size_t pixels = std::size_t{icon.width} * icon.height;
  // This rejects a truncated property: a 16x16 icon needs 2 + 256 = 258 values. Only the first
  // icon is read, and any later sizes are ignored.
  if (property.count < 2 + pixels) return std::nullopt;
  // Each long is narrowed to its low 32 bits, which hold one ARGB pixel.
  for (std::size_t i = 0; i < pixels; ++i) icon.argb.push_back(static_cast<std::uint32_t>(values[2 + i]));
  return icon;
}

std::vector<std::string> XClient::states(unsigned long window) {
  std::vector<std::string> names;
  Property property;
  if (!read_property(display_, window, "_NET_WM_STATE", property) || property.format != 32) return names;
  const auto* atoms = reinterpret_cast<const Atom*>(property.data);
  for (unsigned long i = 0; i < property.count; ++i) {
    char* name = XGetAtomName(display_, atoms[i]);
    if (!name) continue;
    names.emplace_back(name);
    XFree(name);
  }
  return names;
}

std::optional<bool> XClient::takes_focus(unsigned long window) {
  XWMHints* hints = XGetWMHints(display_, window);
  if (!hints) return std::nullopt;
  std::optional<bool> input;
  // Hints without the InputHint flag also yield an empty result, not false.
  if (hints->flags & InputHint) input = hints->input != False;
  XFree(hints);
  return input;
}

void XClient::warp_pointer(int x, int y) {
  // With src None and the root as destination, x and y are absolute root coordinates.
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

void XClient::move_pointer(int x, int y) {
  // A screen of -1 means the pointer's current screen.
  XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
  XSync(display_, False);
}

void XClient::press_button() {
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  XSync(display_, False);
}

void XClient::release_button() {
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XSync(display_, False);
}

void XClient::tap_key(const char* keysym_name) {
  // The same keycode is pressed and then released, so no key stays down after the call.
  KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym_name));
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XSync(display_, False);
}

}  // namespace window_test
