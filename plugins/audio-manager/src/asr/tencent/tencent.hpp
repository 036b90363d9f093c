#pragma once
// Tencent Cloud real-time recognition: the record and its signed address.

#include <cstdint>
#include <string>
#include <tuple>

#include "asr/ws_client/connection.hpp"
#include "shell/json_read.hpp"

namespace audio_manager::asr {

struct TencentConfig {
  std::int32_t appid = 0;
  std::string secret_id;
  std::string secret_key;
  std::string engine_model_type;

  shell::Task<base::Result<WsConnection>> initialize() const;
};

struct TencentSignedUrl {
  std::string string_to_sign;
  std::string url;
};

// The address for a session opened at `unix_seconds`, signed with the secret key.
TencentSignedUrl tencent_signed_url(const TencentConfig& config, std::int64_t unix_seconds);

// Base64 of HMAC-SHA1, then every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string tencent_signature(std::string_view string_to_sign, std::string_view secret_key);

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
