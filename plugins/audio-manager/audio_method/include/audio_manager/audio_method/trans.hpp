#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace audio_manager::audio_method::trans {

// Linear PCM bytes of one buffer to float samples: 16-bit signed little-endian
// divided by 32767, or 32-bit little-endian floats taken unchanged.
base::Result<std::vector<float>> convert_origin_to_f32(std::span<const std::uint8_t> data, std::uint32_t bit_depth);

}  // namespace audio_manager::audio_method::trans
