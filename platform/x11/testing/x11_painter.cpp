/*
 * Draws solid colours and RGBA images onto an X server's root window for capture tests. connect
 * opens its own connection, reads the root visual's channel masks and bits per pixel, refuses
 * anything but a 32-bit LSB-first screen, and creates one graphics context. The painter owns the
 * resulting State and frees it, with the connection, on destruction. Each drawing call converts
 * Rgb to a server pixel with those masks and sends checked requests, so every request waits for
 * the server and reports its X error or a lost connection.
 */
#include "x11_painter.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <utility>

namespace platform::x11::testing {

struct X11Painter::State {
  xcb_connection_t* connection = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_gcontext_t gc = 0;
  std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;
  unsigned bits_per_pixel = 0;

  ~State() {
    if (connection) xcb_disconnect(connection);
  }

  // Reverses the mask-to-0..255 scaling by rounding each 8-bit value into the channel's range and
  // shifting it into place. For mask 0xff0000, 200 gives (200·255+127)/255 = 200 at bit 16.
  std::uint32_t pixel(Rgb c) const {
    auto place = [](std::uint8_t value, std::uint32_t mask) -> std::uint32_t {
      if (!mask) return 0;
      auto shift = std::countr_zero(mask);
      auto max = mask >> shift;
      return ((value * max + 127) / 255) << shift;
    };
    return place(c.r, red_mask) | place(c.g, green_mask) | place(c.b, blue_mask);
  }

  // xcb_request_check blocks until the server answers. A lost connection that produces no error
  // reply is caught by the second test.
  base::Status check(xcb_void_cookie_t cookie, const char* what) const {
    if (auto* error = xcb_request_check(connection, cookie)) {
      auto code = error->error_code;
      std::free(error);
      return base::fail(std::string(what) + " failed with X error " + std::to_string(code));
    }
    if (xcb_connection_has_error(connection)) return base::fail(std::string(what) + ": connection lost");
    return {};
  }
};

base::Result<X11Painter> X11Painter::connect(const std::string& display_name) {
  auto state = std::make_unique<State>();
  state->connection = xcb_connect(display_name.c_str(), nullptr);
  // xcb_connect returns a connection object even on failure; the State destructor still
  // disconnects it when this returns.
  if (xcb_connection_has_error(state->connection)) return base::fail("cannot connect to " + display_name);
  const auto* setup = xcb_get_setup(state->connection);
  // Only the first screen of the display is used.
  state->screen = xcb_setup_roots_iterator(setup).data;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
    if (it.data->depth == state->screen->root_depth) state->bits_per_pixel = it.data->bits_per_pixel;
  for (auto depths = xcb_screen_allowed_depths_iterator(state->screen); depths.rem; xcb_depth_next(&depths))
    for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == state->screen->root_visual) {
        state->red_mask = v.data->red_mask;
        state->green_mask = v.data->green_mask;
        state->blue_mask = v.data->blue_mask;
      }
  if (state->bits_per_pixel != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
    return base::fail("the painter needs a 32-bit LSB-first screen");
  state->gc = xcb_generate_id(state->connection);
  if (auto made = state->check(xcb_create_gc_checked(state->connection, state->gc, state->screen->root, 0, nullptr),
                               "CreateGC");
      !made)
    return base::fail(made.error());
  // release hands ownership to the painter, whose destructor deletes the State.
  return X11Painter(state.release());
}

X11Painter::X11Painter(State* state) : state_(state) {}
X11Painter::X11Painter(X11Painter&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
// Swapping lets the moved-from painter delete this one's old state.
X11Painter& X11Painter::operator=(X11Painter&& other) noexcept {
  std::swap(state_, other.state_);
  return *this;
}
X11Painter::~X11Painter() { delete state_; }

std::uint16_t X11Painter::screen_width() const { return state_->screen->width_in_pixels; }
std::uint16_t X11Painter::screen_height() const { return state_->screen->height_in_pixels; }

base::Status X11Painter::fill_root(Rgb colour) {
  std::uint32_t pixel = state_->pixel(colour);
  auto* c = state_->connection;
  auto root = state_->screen->root;
  if (auto set = state_->check(xcb_change_window_attributes_checked(c, root, XCB_CW_BACK_PIXEL, &pixel),
                               "ChangeWindowAttributes");
      !set)
    return set;
  // A width and height of 0 clear the whole window to its new background.
  return state_->check(xcb_clear_area_checked(c, 0, root, 0, 0, 0, 0), "ClearArea");
}

base::Status X11Painter::fill_rectangle(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                                         Rgb colour) {
  std::uint32_t pixel = state_->pixel(colour);
  auto* c = state_->connection;
  if (auto set = state_->check(xcb_change_gc_checked(c, state_->gc, XCB_GC_FOREGROUND, &pixel), "ChangeGC"); !set)
    return set;
  xcb_rectangle_t rectangle{x, y, width, height};
  return state_->check(xcb_poly_fill_rectangle_checked(c, state_->screen->root, state_->gc, 1, &rectangle),
                       "PolyFillRectangle");
}

base::Status X11Painter::put_rgba(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                                   const std::vector<std::uint8_t>& rgba) {
  if (rgba.size() < std::size_t{width} * height * 4) return base::fail("too few pixels");
  auto* c = state_->connection;
  std::size_t row_bytes = std::size_t{width} * 4;
  // The maximum request length is counted in 4-byte units, and 64 bytes are kept for the header. A
  // limit of 262143 units gives 1048508 bytes, which fits 136 rows of a 1920-wide image (7680
  // bytes each).
  std::size_t max_request = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
  // At least 1 row even when a single row exceeds the limit, and at most height.
  std::uint16_t rows_per_request = static_cast<std::uint16_t>(std::clamp<std::size_t>(max_request / row_bytes, 1, height));
  std::vector<std::uint8_t> chunk(row_bytes * rows_per_request);
  for (std::uint16_t top = 0; top < height; top = static_cast<std::uint16_t>(top + rows_per_request)) {
    // The last request takes only the rows left; 300 rows in steps of 136 give 136, 136 and 28.
    auto rows = static_cast<std::uint16_t>(std::min<int>(rows_per_request, height - top));
    for (std::size_t i = 0; i < std::size_t{rows} * width; ++i) {
      const auto* in = &rgba[(std::size_t{top} * width) * 4 + i * 4];
      std::uint32_t pixel = state_->pixel({in[0], in[1], in[2]});
      // Bytes go least significant first, matching the LSB-first byte order that connect requires.
      for (int b = 0; b < 4; ++b) chunk[i * 4 + b] = static_cast<std::uint8_t>(pixel >> (8 * b));
    }
    auto put = state_->check(
        xcb_put_image_checked(c, XCB_IMAGE_FORMAT_Z_PIXMAP, state_->screen->root, state_->gc, width, rows, x,
                              static_cast<std::int16_t>(y + top), 0, state_->screen->root_depth,
                              static_cast<std::uint32_t>(row_bytes * rows), chunk.data()),
        "PutImage");
    if (!put) return put;
  }
  return {};
}

}  // namespace platform::x11::testing
