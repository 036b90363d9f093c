#pragma once
// Drawing on an X server's root window, for tests and benchmarks that then
// capture it.

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform::x11::testing {

struct Rgb {
  std::uint8_t r, g, b;
};

class X11Painter {
 public:
  // Connects to `display_name` (":N"); fails when it cannot.
  static base::Result<X11Painter> connect(const std::string& display_name);

  X11Painter(X11Painter&&) noexcept;
  X11Painter& operator=(X11Painter&&) noexcept;
  ~X11Painter();

  // The root window's background, painted over the whole screen.
  base::Status fill_root(Rgb colour);
  base::Status fill_rectangle(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height, Rgb colour);
  // Tightly packed RGBA pixels drawn with their top-left corner at (x, y); alpha is ignored.
  base::Status put_rgba(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                         const std::vector<std::uint8_t>& rgba);

  std::uint16_t screen_width() const;
  std::uint16_t screen_height() const;

 private:
  struct State;
  explicit X11Painter(State* state);
  State* state_;
};

}  // namespace platform::x11::testing
