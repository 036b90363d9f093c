#pragma once
// Block arithmetic of the listening task, all in 32-bit floating point.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace capture_common {

// Loudness from 0 to 100: -60 dBFS and below is 0, full scale 50, +60 dBFS 100.
std::uint32_t calculate_volume(std::span<const float> samples);

// 16-bit signed little-endian PCM, two bytes per sample.
std::vector<std::uint8_t> convert_to_pcm(std::span<const float> samples);

// Whether `samples` at `target_sample_rate` (16000 when absent) last at least `block_ms`.
bool block_is_full(std::size_t samples, std::optional<std::uint32_t> target_sample_rate, std::uint32_t block_ms);

}  // namespace capture_common
