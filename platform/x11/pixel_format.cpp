/*
 * Converts X server Z-format pixel data into an Image. to_image first checks the pixel size and
 * that the buffer holds every row. It then hands 32-bit LSB-first layouts with 8-bit channels over
 * without copying, sharing the server's storage. Any other layout is read pixel by pixel, and each
 * channel is scaled from its mask to 0..255 and written as opaque RGBA.
 */
#include "pixel_format.hpp"

#include <bit>
#include <optional>
#include <string>
#include <vector>

namespace platform::x11 {

namespace {

// Only 32-bit LSB-first pixels with green at 0x00ff00 qualify. Red in the high byte gives memory
// order B,G,R,X (bgrx); red in the low byte gives rgbx.
std::optional<PixelLayout> direct_layout(const PixelFormat& f) {
  if (f.bits_per_pixel != 32 || f.msb_first || f.green_mask != 0x00ff00) return std::nullopt;
  if (f.red_mask == 0xff0000 && f.blue_mask == 0x0000ff) return PixelLayout::bgrx;
  if (f.red_mask == 0x0000ff && f.blue_mask == 0xff0000) return PixelLayout::rgbx;
  return std::nullopt;
}

// Scales the bits of `mask` in `pixel` to 0..255.
struct Channel {
  // For a red mask of 0xf800, shift is 11 and max is 31. A value of 31 maps to (31·255+15)/31 =
  // 255, and 16 maps to 132, rounding to nearest.
  explicit Channel(std::uint32_t mask)
      : shift(mask ? std::countr_zero(mask) : 0), max(mask ? mask >> shift : 0) {}
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max == 0) return 0;
    return static_cast<std::uint8_t>((((pixel >> shift) & max) * 255u + max / 2) / max);
  }
  int shift;
  std::uint32_t max;
};

std::uint32_t read_pixel(const std::uint8_t* p, unsigned bytes, bool msb_first) {
  std::uint32_t value = 0;
  for (unsigned i = 0; i < bytes; ++i) {
    // With msb_first, the first byte is the most significant; for 3 bytes, p[0] lands in bits
    // 16..23.
    unsigned position = msb_first ? bytes - 1 - i : i;
    value |= std::uint32_t{p[i]} << (8 * position);
  }
  return value;
}

}  // namespace

base::Result<Image> to_image(RawPixels raw, const PixelFormat& format) {
  auto bits = format.bits_per_pixel;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return base::fail("unsupported pixel size of " + std::to_string(bits) + " bits");
  if (!raw.data || raw.width == 0 || raw.height == 0) return base::fail("the X server returned an empty image");
  auto bytes_per_pixel = bits / 8;
  // The last row needs only width·bpp bytes, not a full stride. For example, 2 rows of width 10 at
  // 32 bits with stride 48 need 48 + 40 = 88 bytes.
  if (raw.stride < std::size_t{raw.width} * bytes_per_pixel || raw.length < raw.stride * (raw.height - 1) + std::size_t{raw.width} * bytes_per_pixel)
    return base::fail("the X server returned a truncated image");

  if (auto layout = direct_layout(format)) {
    Image image;
    image.width = raw.width;
    image.height = raw.height;
    image.stride = raw.stride;
    image.layout = *layout;
    image.pixels = raw.data;
    image.storage = std::move(raw.storage);
    return image;
  }

  Channel red(format.red_mask), green(format.green_mask), blue(format.blue_mask);
  std::vector<std::uint8_t> rgba(std::size_t{raw.width} * raw.height * 4);
  auto* out = rgba.data();
  for (std::uint32_t y = 0; y < raw.height; ++y) {
    const auto* in = raw.data + y * raw.stride;
    for (std::uint32_t x = 0; x < raw.width; ++x, in += bytes_per_pixel, out += 4) {
      auto pixel = read_pixel(in, bytes_per_pixel, format.msb_first);
      out[0] = red(pixel);
      out[1] = green(pixel);
      out[2] = blue(pixel);
      out[3] = 255;
    }
  }
  return Image::from_rgba(raw.width, raw.height, std::move(rgba));
}

}  // namespace platform::x11
