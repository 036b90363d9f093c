#pragma once
// Turning an X server's Z-format pixels into an image the encoders take.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/image.hpp"
#include "base/result.hpp"

namespace platform::x11 {

// How the server lays out one pixel of a TrueColor or DirectColor visual.
struct PixelFormat {
  unsigned bits_per_pixel = 32;
  bool msb_first = false;  // the server's image byte order
  std::uint32_t red_mask = 0xff0000;
  std::uint32_t green_mask = 0x00ff00;
  std::uint32_t blue_mask = 0x0000ff;
};

struct RawPixels {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  std::shared_ptr<const void> storage;
};

// Layouts the encoders read directly are handed over as they are, without a
// copy; any other TrueColor layout is converted to RGBA.
base::Result<Image> to_image(RawPixels raw, const PixelFormat& format);

}  // namespace platform::x11
