#include "gif_first_image.hpp"

namespace shell::webkitgtk {

namespace {

constexpr std::size_t header_bytes = 6 + 7;  // signature and version, logical screen descriptor
constexpr std::size_t image_descriptor_bytes = 10;
constexpr unsigned char extension = 0x21, image_separator = 0x2c;

unsigned char byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Bytes of the colour table that a packed field announces (bit 7 set), or none.
std::size_t colour_table_bytes(unsigned char packed) { return packed & 0x80 ? 3u << ((packed & 7) + 1) : 0; }

// Past the data sub-blocks starting at `at`, through the empty one that ends them; 0 when the bytes end first.
std::size_t after_sub_blocks(std::string_view bytes, std::size_t at) {
  while (at < bytes.size()) {
    const std::size_t size = byte_at(bytes, at);
    at += 1 + size;
    if (size == 0) return at;
  }
  return 0;
}

}  // namespace

GifFirstImage gif_first_image(std::string_view bytes) {
  using Found = GifFirstImage::Found;
  if (bytes.size() < header_bytes) return {Found::cut};
  std::size_t at = header_bytes + colour_table_bytes(byte_at(bytes, 10));
  while (at < bytes.size()) {
    const unsigned char block = byte_at(bytes, at);
    if (block == extension) {
      // Introducer and label, then the extension's sub-blocks.
      at = at + 2 > bytes.size() ? 0 : after_sub_blocks(bytes, at + 2);
      if (at == 0) return {Found::cut};
    } else if (block == image_separator) {
      if (at + image_descriptor_bytes > bytes.size()) return {Found::cut};
      // The local colour table, the LZW minimum code size, then the data sub-blocks.
      at += image_descriptor_bytes + colour_table_bytes(byte_at(bytes, at + 9)) + 1;
      at = at > bytes.size() ? 0 : after_sub_blocks(bytes, at);
      if (at == 0) return {Found::cut};
      return {Found::image, at};
    } else {
      return {Found::unknown};
    }
  }
  return {Found::cut};
}

}  // namespace shell::webkitgtk
