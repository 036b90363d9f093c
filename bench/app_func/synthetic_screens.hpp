#pragma once
// 1920x1080 RGBA pictures standing in for what a screenshot shows.

#include <cstdint>
#include <vector>

namespace bench {

constexpr std::uint16_t screen_width = 1920;
constexpr std::uint16_t screen_height = 1080;

// A web application: bars, cards, buttons and lines of anti-aliased text.
std::vector<std::uint8_t> page_screen();
// Photo-like content: smooth gradients with sensor-like noise.
std::vector<std::uint8_t> photo_screen();

}  // namespace bench
