/*
 * Holds the Tencent Cloud settings read from JSON, with a shell::Record table naming the key for
 * each member; initialize opens the provider's WebSocket connection from them.
 */
#pragma once
// Tencent Cloud real-time recognition: the record the page gives.

#include <cstdint>
#include <string>
#include <tuple>

#include "audio_manager/asr/connection.hpp"
#include "shell/json_read.hpp"

namespace audio_manager::asr {

struct TencentConfig {
  std::int32_t appid = 0;
  std::string secret_id;
  std::string secret_key;
  std::string engine_model_type;

  // Returns both halves of the connection, as the ASRProvider concept requires.
  shell::Task<base::Result<WsConnection>> initialize() const;
};

}  // namespace audio_manager::asr

template <>
struct shell::Record<audio_manager::asr::TencentConfig> {
  using T = audio_manager::asr::TencentConfig;
  static constexpr std::string_view name = "TencentConfig";
  static constexpr auto fields = std::tuple{
      field("appid", &T::appid),
      field("secret_id", &T::secret_id, secret),
      field("secret_key", &T::secret_key, secret),
      field("engine_model_type", &T::engine_model_type),
  };
};
