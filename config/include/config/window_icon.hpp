#pragma once
// The default window icon: the product mark as 32x32 RGBA pixels, rows top to
// bottom, compiled in and handed out without copying.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "shell/window_config.hpp"

namespace config {

inline constexpr std::uint32_t window_icon_size = 32;
inline constexpr std::size_t window_icon_bytes = window_icon_size * window_icon_size * 4;

shell::WindowIcon default_window_icon();

}  // namespace config
