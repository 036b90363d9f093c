#pragma once
// Pixels as the JSON array of numbers that `plugin:image|rgba` answers,
// written straight from the bytes: a Json value of them would take 16 bytes
// and more for each byte.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace shell::modules {

// The length of the text of `bytes`: "[1,22,255]" for {1, 22, 255}.
std::uint64_t rgba_text_size(std::span<const unsigned char> bytes);

// The text of `bytes`, `size` (rgba_text_size) long, or none when
// `abandoned`, asked between parts of the work, says nobody waits for it.
std::optional<std::string> rgba_text(std::span<const unsigned char> bytes, std::uint64_t size,
                                     const std::function<bool()>& abandoned);

}  // namespace shell::modules
