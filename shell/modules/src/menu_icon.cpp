// Menu icons, scaled once when an item takes its image: what a menu shows of
// it afterwards is the small copy, however large the image was.

#include <algorithm>
#include <cstdint>

#include "shell/modules/menu.hpp"

namespace shell::modules {

namespace {

// The most pixels a side that one icon pixel averages.
constexpr std::uint64_t samples_per_side = 16;

// Where the `index`th of `count` samples falls in [begin, end): the middle of
// its equal share; with as many samples as pixels, every pixel.
std::uint64_t sample(std::uint64_t begin, std::uint64_t end, std::uint64_t index, std::uint64_t count) {
  return begin + (2 * index + 1) * (end - begin) / (2 * count);
}

}  // namespace

std::shared_ptr<const DecodedImage> menu_icon(std::shared_ptr<const DecodedImage> image) {
  if (!image || (image->width <= menu_icon_side && image->height <= menu_icon_side)) return image;
  const std::uint64_t width = image->width, height = image->height;
  if (image->rgba.size() < width * height * 4) return nullptr;
  const double scale = std::min(double{menu_icon_side} / width, double{menu_icon_side} / height);
  auto icon = std::make_shared<DecodedImage>();
  icon->width = std::max(1u, static_cast<unsigned>(width * scale));
  icon->height = std::max(1u, static_cast<unsigned>(height * scale));
  icon->rgba.resize(std::size_t{icon->width} * icon->height * 4);
  unsigned char* out = icon->rgba.data();
  for (std::uint64_t oy = 0; oy < icon->height; ++oy) {
    const std::uint64_t top = oy * height / icon->height, bottom = (oy + 1) * height / icon->height;
    const std::uint64_t rows = std::min(bottom - top, samples_per_side);
    for (std::uint64_t ox = 0; ox < icon->width; ++ox, out += 4) {
      const std::uint64_t left = ox * width / icon->width, right = (ox + 1) * width / icon->width;
      const std::uint64_t columns = std::min(right - left, samples_per_side);
      // Colours weighed by their opacity, so that a clear pixel lends none of its colour.
      std::uint64_t red = 0, green = 0, blue = 0, alpha = 0;
      for (std::uint64_t j = 0; j < rows; ++j) {
        const unsigned char* row = image->rgba.data() + sample(top, bottom, j, rows) * width * 4;
        for (std::uint64_t i = 0; i < columns; ++i) {
          const unsigned char* pixel = row + sample(left, right, i, columns) * 4;
          red += std::uint64_t{pixel[0]} * pixel[3];
          green += std::uint64_t{pixel[1]} * pixel[3];
          blue += std::uint64_t{pixel[2]} * pixel[3];
          alpha += pixel[3];
        }
      }
      const std::uint64_t count = rows * columns;
      out[3] = static_cast<unsigned char>((alpha + count / 2) / count);
      if (alpha == 0) continue;
      out[0] = static_cast<unsigned char>((red + alpha / 2) / alpha);
      out[1] = static_cast<unsigned char>((green + alpha / 2) / alpha);
      out[2] = static_cast<unsigned char>((blue + alpha / 2) / alpha);
    }
  }
  return icon;
}

}  // namespace shell::modules
