#pragma once
// Where a GIF's first image ends, read from its block structure, so that a
// loader that builds the whole animation is handed only the first image.

#include <cstddef>
#include <string_view>

namespace shell::webkitgtk {

struct GifFirstImage {
  enum class Found : unsigned char {
    image,    // the first image's data ends at `end`
    cut,      // the bytes end before the first image's data does
    unknown,  // a block of no known kind comes first: for the loader to judge
  };
  Found found;
  std::size_t end = 0;
};

// `bytes` start with a GIF signature.
GifFirstImage gif_first_image(std::string_view bytes);

// The trailer that ends a GIF after its last image.
inline constexpr std::string_view gif_trailer = ";";

}  // namespace shell::webkitgtk
