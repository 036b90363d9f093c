#pragma once
// Decoders for checking encoded images in tests and benchmarks.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"

namespace platform::testing {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // tightly packed, four bytes per pixel

  const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

base::Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes);
base::Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes);

}  // namespace platform::testing
