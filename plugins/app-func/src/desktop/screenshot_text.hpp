#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace app_func::desktop {

// Standard Base64 with padding.
std::string base64(std::span<const std::uint8_t> bytes);

// The compact JSON text {"data": ...}: a data URL of `media_type` when
// `as_data_url`, else the bytes as an array of numbers.
std::string screenshot_text(std::span<const std::uint8_t> bytes, std::string_view media_type, bool as_data_url);

}  // namespace app_func::desktop
