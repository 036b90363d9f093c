#include "rgba_text.hpp"

#include <algorithm>
#include <cstring>

#include "shell/byte_decimals.hpp"

namespace shell::modules {

namespace {

// Bytes written between two questions whether the text is still wanted.
constexpr std::size_t part_bytes = std::size_t{1} << 22;

}  // namespace

std::uint64_t rgba_text_size(std::span<const unsigned char> bytes) {
  // "[", and a "," after every number but the last, which "]" follows.
  std::uint64_t size = 1 + bytes.size();
  for (unsigned char b : bytes) size += byte_decimals[b].length;
  return bytes.empty() ? 2 : size;
}

std::optional<std::string> rgba_text(std::span<const unsigned char> bytes, std::uint64_t size,
                                     const std::function<bool()>& abandoned) {
  if (bytes.empty()) return std::string("[]");
  // Every number is copied as four bytes: the last one needs room past its end.
  std::string text(static_cast<std::size_t>(size) + 3, '\0');
  char* out = text.data();
  *out++ = '[';
  for (std::size_t start = 0; start < bytes.size(); start += part_bytes) {
    if (abandoned && abandoned()) return std::nullopt;
    const std::size_t end = std::min(bytes.size(), start + part_bytes);
    for (std::size_t i = start; i < end; ++i) {
      const ByteDecimal& number = byte_decimals[bytes[i]];
      std::memcpy(out, number.text, 4);
      out += number.length;
      *out++ = ',';
    }
  }
  out[-1] = ']';
  text.resize(static_cast<std::size_t>(out - text.data()));
  return text;
}

}  // namespace shell::modules
