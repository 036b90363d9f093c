#pragma once
// A captured image: 8 bits per channel, four bytes per pixel, rows top to bottom.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Byte order of one pixel in memory. `bgrx` and `rgbx` carry no alpha: the
// fourth byte is undefined and the pixel is opaque.
enum class PixelLayout { rgba, bgrx, rgbx };

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;  // bytes from one row to the next
  PixelLayout layout = PixelLayout::rgba;
  const std::uint8_t* pixels = nullptr;
  // Keeps the pixel memory alive; it may be a buffer that a capture layer
  // hands over without copying.
  std::shared_ptr<const void> storage;

  bool has_alpha() const noexcept { return layout == PixelLayout::rgba; }
  const std::uint8_t* row(std::uint32_t y) const noexcept { return pixels + y * stride; }

  // An image that owns tightly packed RGBA bytes (width * height * 4 of them).
  static Image from_rgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);
};

inline Image Image::from_rgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba) {
  auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(rgba));
  Image image;
  image.width = width;
  image.height = height;
  image.stride = std::size_t{width} * 4;
  image.layout = PixelLayout::rgba;
  image.pixels = owned->data();
  image.storage = std::move(owned);
  return image;
}

}  // namespace platform
