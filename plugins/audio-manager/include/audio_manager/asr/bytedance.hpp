/*
 * Describes the ByteDance recognition settings as plain records, and gives each a shell::Record
 * table that tells the JSON reader which key fills which member. ByteDanceToken holds the other
 * four records, and only its app part is not optional. Its initialize opens the WebSocket with the
 * app token as a bearer header. send_init_frame then builds the gzip-framed full client request
 * and fills every empty optional value with a default.
 */
#pragma once
// ByteDance streaming recognition: the records the page gives.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "audio_manager/asr/connection.hpp"
#include "shell/json_read.hpp"

namespace audio_manager::asr {

// The only required part: all three values go into the request's app object, and token also forms
// the Authorization header when connecting.
struct AppConfig {
  std::string appid;
  std::string token;
  std::string cluster;
};

struct UserConfig {
  std::optional<std::string> uid{};
};

// Each member left empty is given a default when the request is built: format raw, rate 16000,
// bits 16, channel 1, language zh-CN.
struct AudioConfig {
  std::optional<std::string> format{};
  std::optional<std::int32_t> rate{};
  std::optional<std::int32_t> bits{};
  std::optional<std::int32_t> channel{};
  std::optional<std::string> language{};
};

// When reqid is empty, a fresh random UUID is made for each request; the other empty members take
// fixed defaults.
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
