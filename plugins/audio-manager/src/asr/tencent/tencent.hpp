#pragma once
// Tencent Cloud real-time recognition: the signed session address.

#include <cstdint>
#include <string>
#include <string_view>

#include "asr/ws_client/connection.hpp"
#include "audio_manager/asr/tencent.hpp"

namespace audio_manager::asr {

struct TencentSignedUrl {
  std::string string_to_sign;
  std::string url;
};

// The address for a session opened at `unix_seconds`, signed with the secret key.
TencentSignedUrl tencent_signed_url(const TencentConfig& config, std::int64_t unix_seconds);

// Base64 of HMAC-SHA1, then every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string tencent_signature(std::string_view string_to_sign, std::string_view secret_key);

}  // namespace audio_manager::asr
