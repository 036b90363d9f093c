#pragma once
// The decimal text of every byte value, for writing many bytes as JSON
// numbers without building a JSON value of them.

#include <array>
#include <cstdint>

namespace shell {

struct ByteDecimal {
  char text[4];  // the digits; the bytes after them are zero
  std::uint8_t length;
};

inline constexpr std::array<ByteDecimal, 256> byte_decimals = [] {
  std::array<ByteDecimal, 256> table{};
  for (int value = 0; value < 256; ++value) {
    auto& d = table[static_cast<std::size_t>(value)];
    if (value >= 100) d.text[d.length++] = static_cast<char>('0' + value / 100);
    if (value >= 10) d.text[d.length++] = static_cast<char>('0' + value / 10 % 10);
    d.text[d.length++] = static_cast<char>('0' + value % 10);
  }
  return table;
}();

}  // namespace shell
