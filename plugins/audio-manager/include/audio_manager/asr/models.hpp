#pragma once
// Capture settings and the operations every provider record has.

#include <concepts>
#include <cstdint>
#include <optional>
#include <tuple>

#include "audio_manager/asr/connection.hpp"
#include "shell/json_read.hpp"

namespace audio_manager::asr {

struct AudioControlConfig {
  std::optional<std::uint32_t> target_sample_rate;
  std::optional<std::uint32_t> resolve_audio_block;
};

// Connecting yields both halves of the provider's WebSocket connection.
template <class P>
concept ASRProvider = requires(const P& provider) {
  { provider.initialize() } -> std::same_as<shell::Task<base::Result<WsConnection>>>;
};

}  // namespace audio_manager::asr

template <>
struct shell::Record<audio_manager::asr::AudioControlConfig> {
  using T = audio_manager::asr::AudioControlConfig;
  static constexpr std::string_view name = "AudioControlConfig";
  static constexpr auto fields = std::tuple{
      field("target_sample_rate", &T::target_sample_rate),
      field("resolve_audio_block", &T::resolve_audio_block),
  };
};
