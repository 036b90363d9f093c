/*
 * Helpers for captured float audio: a 0 to 100 loudness figure from the root mean square,
 * little-endian 16-bit PCM bytes, and a test of whether a buffer holds a full block at a given
 * rate.
 */
#include "capture_common/block.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace capture_common {

std::uint32_t calculate_volume(std::span<const float> samples) {
  float sum = 0.0f;
  for (float s : samples) sum += s * s;
  // An empty span gives 0/0, a NaN that ends up as 0 below; all-zero samples give rms 0 and -inf
  // dB, which clamps to 0.
  const float rms = std::sqrt(sum / static_cast<float>(samples.size()));
  const float level = 20.0f * std::log10(rms);
  // Maps -60 dB to 0 and +60 dB to 100: rms 1 is 0 dB, giving 50; rms 0.1 is -20 dB, giving 33.3,
  // rounded to 33.
  float value = (level + 60.0f) / 120.0f * 100.0f;
  if (std::isnan(value)) return 0;
  value = std::clamp(value, 0.0f, 100.0f);
  return static_cast<std::uint32_t>(std::round(value));
}

namespace {
// Truncates toward zero, saturating at the ends of the 32-bit range; NaN is 0.
std::int32_t saturating_i32(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (value < -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}
}  // namespace

std::vector<std::uint8_t> convert_to_pcm(std::span<const float> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (float s : samples) {
    // The scale is 32767, so -1.0 gives -32767 (bytes 01 80); only inputs below -1 reach -32768,
    // and out-of-range or infinite inputs saturate first, then clamp.
    const auto clamped = std::clamp<std::int32_t>(saturating_i32(s * 32767.0f), -32768, 32767);
    const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(clamped));
    bytes.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
  }
  return bytes;
}

bool block_is_full(std::size_t samples, std::optional<std::uint32_t> target_sample_rate, std::uint32_t block_ms) {
  // An absent rate counts as 16000; at that rate 1600 samples are 100 ms.
  const float rate = target_sample_rate ? static_cast<float>(*target_sample_rate) : 16000.0f;
  const float length_ms = static_cast<float>(samples) / rate * 1000.0f;
  // NaN (0 samples at rate 0) compares false: never full.
  return length_ms >= static_cast<float>(block_ms);
}

}  // namespace capture_common
