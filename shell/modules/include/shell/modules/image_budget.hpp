#pragma once
// The largest image the shell decodes: a page's bytes or file may declare any
// size, and decoding allocates what they declare.

#include <cstdint>
#include <string>

namespace shell::modules {

struct ImageBudget {
  static constexpr std::uint64_t max_side = 16384;
  static constexpr std::uint64_t max_pixels = std::uint64_t{8192} * 8192;  // 64 megapixels
  // Input that could hold no larger image than the above, even uncompressed.
  static constexpr std::uint64_t max_input_bytes = max_pixels * 4;
  // Pixels of all the images alive at once, whoever holds them (a page's ids,
  // a menu item's or a window's icon): four of the largest.
  static constexpr std::uint64_t max_live_bytes = 4 * max_pixels * 4;
  // Text of the pixels answers on their way to pages at once: the largest
  // image's text (up to four characters a byte), with room to spare.
  static constexpr std::uint64_t max_text_bytes = 5 * max_pixels * 4;

  static bool admits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= max_side && height <= max_side && width * height <= max_pixels;
  }

  // The refusal of an image that declares `width` by `height` pixels.
  static std::string refusal(std::uint64_t width, std::uint64_t height) {
    return "the image is " + std::to_string(width) + " by " + std::to_string(height) +
           " pixels: images up to " + std::to_string(max_side) + " pixels a side and " +
           std::to_string(max_pixels) + " pixels in all are decoded";
  }
};

}  // namespace shell::modules
