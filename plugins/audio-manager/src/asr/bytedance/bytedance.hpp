#pragma once
// ByteDance streaming recognition: the records, the binary framing, the full
// client request and the bearer-header connection.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "asr/ws_client/connection.hpp"
#include "shell/json.hpp"
#include "shell/json_read.hpp"

namespace audio_manager::asr {

struct AppConfig {
  std::string appid;
  std::string token;
  std::string cluster;
};

struct UserConfig {
  std::optional<std::string> uid{};
};

struct AudioConfig {
  std::optional<std::string> format{};
  std::optional<std::int32_t> rate{};
  std::optional<std::int32_t> bits{};
  std::optional<std::int32_t> channel{};
  std::optional<std::string> language{};
};

struct RequestConfig {
  std::optional<std::string> reqid{};
  std::optional<std::string> workflow{};
  std::optional<std::int32_t> sequence{};
  std::optional<std::int32_t> nbest{};
  std::optional<bool> show_utterances{};
  std::optional<std::string> result_type{};
};

struct ByteDanceToken {
  AppConfig app;
  std::optional<UserConfig> user{};
  std::optional<AudioConfig> audio{};
  std::optional<RequestConfig> request{};

  shell::Task<base::Result<WsConnection>> initialize() const;
  base::Result<WsMessage> send_init_frame() const;
};

namespace bytedance {

inline constexpr std::uint8_t protocol_version = 1;
inline constexpr std::uint8_t full_client_request = 1;
inline constexpr std::uint8_t audio_only_request = 2;
inline constexpr std::uint8_t full_server_response = 9;
inline constexpr std::uint8_t server_ack = 11;
inline constexpr std::uint8_t server_error_response = 15;
inline constexpr std::uint8_t no_serialization = 0;
inline constexpr std::uint8_t json_serialization = 1;
inline constexpr std::uint8_t no_compression = 0;
inline constexpr std::uint8_t gzip_compression = 1;

}  // namespace bytedance

// Nibble fields take their low 4 bits; the extension is a multiple of 4 bytes, at most 56.
std::vector<std::uint8_t> generate_header(std::uint8_t version, std::uint8_t message_type, std::uint8_t flags,
                                          std::uint8_t serialization, std::uint8_t compression, std::uint8_t reserved,
                                          std::span<const std::uint8_t> extension = {});
std::vector<std::uint8_t> generate_audio_default_header();

// One gzip member, deflate level 6, no name, modification time 0.
base::Result<std::vector<std::uint8_t>> compress_data(std::vector<std::uint8_t> data);
base::Result<std::vector<std::uint8_t>> decompress_data(std::span<const std::uint8_t> data);

// Header, 4-byte big-endian compressed length, compressed payload.
base::Result<std::vector<std::uint8_t>> client_frame(std::span<const std::uint8_t> header,
                                                      std::vector<std::uint8_t> payload);

using ResponseMap = std::map<std::string, shell::Json>;

// Decodes one server frame into "code", "seq", "payload_msg" and "payload_size".
base::Result<ResponseMap> parse_response(std::span<const std::uint8_t> message);

// The JSON text of the full client request, before compression.
std::string full_client_request_json(const ByteDanceToken& token);

}  // namespace audio_manager::asr

template <>
struct shell::Record<audio_manager::asr::AppConfig> {
  using T = audio_manager::asr::AppConfig;
  static constexpr std::string_view name = "AppConfig";
  static constexpr auto fields = std::tuple{
      field("appid", &T::appid),
      field("token", &T::token, secret),
      field("cluster", &T::cluster),
  };
};

template <>
struct shell::Record<audio_manager::asr::UserConfig> {
  using T = audio_manager::asr::UserConfig;
  static constexpr std::string_view name = "UserConfig";
  static constexpr auto fields = std::tuple{field("uid", &T::uid)};
};

template <>
struct shell::Record<audio_manager::asr::AudioConfig> {
  using T = audio_manager::asr::AudioConfig;
  static constexpr std::string_view name = "AudioConfig";
  static constexpr auto fields = std::tuple{
      field("format", &T::format),
      field("rate", &T::rate),
      field("bits", &T::bits),
      field("channel", &T::channel),
      field("language", &T::language),
  };
};

template <>
struct shell::Record<audio_manager::asr::RequestConfig> {
  using T = audio_manager::asr::RequestConfig;
  static constexpr std::string_view name = "RequestConfig";
  static constexpr auto fields = std::tuple{
      field("reqid", &T::reqid),
      field("workflow", &T::workflow),
      field("sequence", &T::sequence),
      field("nbest", &T::nbest),
      field("show_utterances", &T::show_utterances),
      field("result_type", &T::result_type),
  };
};

template <>
struct shell::Record<audio_manager::asr::ByteDanceToken> {
  using T = audio_manager::asr::ByteDanceToken;
  static constexpr std::string_view name = "ByteDanceToken";
  static constexpr auto fields = std::tuple{
      field("app", &T::app),
      field("user", &T::user),
      field("audio", &T::audio),
      field("request", &T::request),
  };
};
