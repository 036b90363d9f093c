/*
 * Builds the signed wss address for a Tencent Cloud recognition session and opens it.
 * tencent_signed_url sorts the query parameters by key, joins them unencoded after the host and
 * app path to form the string to sign, and then appends an HMAC-SHA1 signature of that string as
 * the last parameter. initialize stamps the address with the current UNIX time, parses it into a
 * request and connects to it.
 */
#include "asr/tencent/tencent.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <map>

#include "audio_manager/asr/endpoints.hpp"

namespace audio_manager::asr {

namespace {

// The session address stays valid for this long after its timestamp. For example, a timestamp of
// 1000 gives expired=2800.
constexpr std::int64_t validity_seconds = 1800;

std::string base64(const unsigned char* bytes, std::size_t length) {
  // Base64 needs 4 characters for each 3 input bytes, rounded up. A 20-byte SHA-1 digest gives 4*7
  // = 28 characters, ending in one '='.
  std::string out(4 * ((length + 2) / 3), '\0');
  auto written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(length));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Characters outside the unreserved set become %XX with upper-case hex. The '+', '/' and '=' of
// base64 therefore become %2B, %2F and %3D, so the signature can sit in a query.
std::string percent_encode(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string tencent_signature(std::string_view string_to_sign, std::string_view secret_key) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  HMAC(EVP_sha1(), secret_key.data(), static_cast<int>(secret_key.size()),
       reinterpret_cast<const unsigned char*>(string_to_sign.data()), string_to_sign.size(), digest, &digest_length);
  return percent_encode(base64(digest, digest_length));
}

TencentSignedUrl tencent_signed_url(const TencentConfig& config, std::int64_t unix_seconds) {
  // The same second is used as the timestamp, the nonce and the voice_id.
  const auto ts = std::to_string(unix_seconds);
  // Ordered by key; keys and values enter the query unencoded.
  const std::map<std::string, std::string> parameters = {
      {"engine_model_type", config.engine_model_type},
      {"expired", std::to_string(unix_seconds + validity_seconds)},
      {"needvad", "1"},
      {"nonce", ts},
      {"secretid", config.secret_id},
      {"timestamp", ts},
      {"voice_format", "1"},
      {"voice_id", ts},
  };
  std::string query;
  for (const auto& [key, value] : parameters) {
    if (!query.empty()) query += '&';
    query += key + "=" + value;
  }
  auto host_and_path = asr_endpoint(ProviderId::tencent).authority() + "/asr/v2/" + std::to_string(config.appid);
  TencentSignedUrl signed_url;
  signed_url.string_to_sign = host_and_path + "?" + query;
  // The signature goes after the sorted parameters and is not part of the string it signs.
  signed_url.url = "wss://" + signed_url.string_to_sign +
                   "&signature=" + tencent_signature(signed_url.string_to_sign, config.secret_key);
  return signed_url;
}

shell::Task<base::Result<WsConnection>> TencentConfig::initialize() const {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before the epoch would produce a negative timestamp, so it is refused before
  // anything is signed.
  if (since_epoch.count() < 0) co_return base::fail("system clock is set before the UNIX epoch");
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // parse_wss_url percent-encodes characters from the query encode set, so the target sent matches
  // the signed text only when the values contain none of them.
  auto request = parse_wss_url(tencent_signed_url(*this, seconds).url);
  if (!request) co_return base::fail(std::move(request).error());
  co_return co_await connect_websocket(std::move(*request));
}

}  // namespace audio_manager::asr
