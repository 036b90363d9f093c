#pragma once

#include <cstdint>
#include <span>

#include "shell/json.hpp"
#include "base/result.hpp"

namespace audio_manager::asr {

// Arrays and objects may nest this deep in a provider's JSON; whoever writes a
// value out again walks it recursively, so deeper values are refused.
inline constexpr std::size_t provider_json_depth_limit = 128;

// One JSON text received from a provider, or the parser's error text.
base::Result<shell::Json> parse_provider_json(std::span<const std::uint8_t> text);

}  // namespace audio_manager::asr
