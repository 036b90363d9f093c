#pragma once
// Splits one fuzz input into the parts a target needs: leading bytes that
// choose a mode or a seed, and texts that end at a separator byte.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // The next byte, or 0 when the input is used up.
  std::uint8_t byte() {
    if (rest_.empty()) return 0;
    auto b = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
  }

  // The next four bytes, little-endian (missing bytes count as 0).
  std::uint32_t word() {
    std::uint32_t w = 0;
    for (int shift = 0; shift < 32; shift += 8) w |= std::uint32_t{byte()} << shift;
    return w;
  }

  // The bytes up to the next `separator` (which is consumed), or all that is left.
  std::string_view text_until(char separator) {
    auto end = rest_.find(separator);
    auto text = rest_.substr(0, end);
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return text;
  }

  // The next `count` bytes, or all that is left when fewer are.
  std::string_view bytes(std::size_t count) {
    auto text = rest_.substr(0, count);
    rest_.remove_prefix(text.size());
    return text;
  }

  bool empty() const { return rest_.empty(); }

  std::string_view rest() {
    auto text = rest_;
    rest_ = {};
    return text;
  }

 private:
  std::string_view rest_;
};

// A small deterministic generator for the choices a target makes from a seed.
class Choices {
 public:
  explicit Choices(std::uint32_t seed) : state_(seed | 1u) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  std::uint32_t below(std::uint32_t bound) { return bound == 0 ? 0 : next() % bound; }

 private:
  std::uint32_t state_;
};

}  // namespace fuzz
