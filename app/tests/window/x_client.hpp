#pragma once
// What the X server knows of the program's windows (titles, icons, states,
// focus hints, visuals), and a user's pointer and keys sent through XTest.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct _XDisplay;  // Xlib's Display

namespace window_test {

class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool connected() const { return display_ != nullptr; }

  // The mapped top-level window titled `title` (its _NET_WM_NAME); 0 when none is.
  unsigned long find_window(const std::string& title);

  // Whether a mapped top-level window has `type` in its _NET_WM_WINDOW_TYPE
  // ("_NET_WM_WINDOW_TYPE_POPUP_MENU" for an open menu).
  bool shows_window_of_type(const std::string& type);
  // How many mapped top-level windows have `type` in their _NET_WM_WINDOW_TYPE.
  std::size_t count_windows_of_type(const std::string& type);

  // Asks `window` to close as a window manager does for its close button
  // (WM_DELETE_WINDOW).
  void request_close(unsigned long window);

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0, depth = 0;
  };
  std::optional<Geometry> geometry(unsigned long window);

  // The first icon of _NET_WM_ICON, as the window manager reads it.
  struct Icon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb;  // rows top to bottom
  };
  std::optional<Icon> icon(unsigned long window);

  // The atom names in the window's _NET_WM_STATE.
  std::vector<std::string> states(unsigned long window);
  // The input field of WM_HINTS: whether the window takes keyboard focus; none without hints.
  std::optional<bool> takes_focus(unsigned long window);

  // Moves the pointer to (x, y) of the root window, as a program may.
  void warp_pointer(int x, int y);
  // Input as a user gives it: pointer motion, the first button, a key by its keysym name ("Down").
  void move_pointer(int x, int y);
  void press_button();
  void release_button();
  void tap_key(const char* keysym_name);

 private:
  std::vector<unsigned long> mapped_top_levels();
  ::_XDisplay* display_ = nullptr;
};

}  // namespace window_test
