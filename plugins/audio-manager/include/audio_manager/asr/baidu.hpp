/*
 * BaiduToken holds the recognition settings the page sends. The shell::Record specialization gives
 * their JSON names, marks appkey as secret, and fills each absent optional field from its default_
 * function. appid and appkey are read without a default. initialize returns a task yielding a
 * WsConnection, and send_init_frame a WsMessage result.
 */
#pragma once
// Baidu real-time recognition: the record the page gives.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "audio_manager/asr/connection.hpp"
#include "shell/json_read.hpp"

namespace audio_manager::asr {

std::optional<std::string> default_cuid();
std::optional<std::string> default_format();
std::optional<std::int32_t> default_dev_pid();
std::optional<std::int32_t> default_lm_id();
std::optional<std::int32_t> default_sample();

struct BaiduToken {
  std::int32_t appid = 0;
  std::string appkey;
  std::optional<std::int32_t> dev_pid{};
  std::optional<std::int32_t> lm_id{};
  std::optional<std::string> cuid{};
  std::optional<std::string> format{};
  std::optional<std::int32_t> sample{};

  shell::Task<base::Result<WsConnection>> initialize() const;
  base::Result<WsMessage> send_init_frame() const;
};

}  // namespace audio_manager::asr

template <>
struct shell::Record<audio_manager::asr::BaiduToken> {
  using T = audio_manager::asr::BaiduToken;
  static constexpr std::string_view name = "BaiduToken";
  static constexpr auto fields = std::tuple{
      field("appid", &T::appid),
      field("appkey", &T::appkey, secret),
      field_or("dev_pid", &T::dev_pid, &audio_manager::asr::default_dev_pid),
      field_or("lm_id", &T::lm_id, &audio_manager::asr::default_lm_id),
      field_or("cuid", &T::cuid, &audio_manager::asr::default_cuid),
      field_or("format", &T::format, &audio_manager::asr::default_format),
      field_or("sample", &T::sample, &audio_manager::asr::default_sample),
  };
};
