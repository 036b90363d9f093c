/*
 * Builds the Baidu session address and the START message that opens a recognition session. The
 * address takes its host from the endpoint table, so an override applies to each new session, and
 * it carries a new random session number each time.
 */
#include "asr/baidu/baidu.hpp"

#include "asr/models/uuid.hpp"
#include "audio_manager/asr/endpoints.hpp"
#include "shell/json.hpp"

namespace audio_manager::asr {

std::optional<std::string> default_cuid() { return "cuid-1"; }
std::optional<std::string> default_format() { return "pcm"; }
std::optional<std::int32_t> default_dev_pid() { return 15372; }
std::optional<std::int32_t> default_lm_id() { return std::nullopt; }
std::optional<std::int32_t> default_sample() { return 16000; }

std::string baidu_url() {
  return "wss://" + asr_endpoint(ProviderId::baidu).authority() + "/realtime_asr?sn=" + random_uuid_v4();
}

shell::Task<base::Result<WsConnection>> BaiduToken::initialize() const {
  auto request = parse_wss_url(baidu_url());
  if (!request) co_return base::fail(std::move(request).error());
  co_return co_await connect_websocket(std::move(*request));
}

base::Result<WsMessage> BaiduToken::send_init_frame() const {
  // Empty optional values take defaults here: a random cuid for each message, dev_pid 15372,
  // format pcm, lm_id 0 and sample 16000.
  shell::Json data = {
      {"appid", appid},
      {"appkey", appkey},
      {"cuid", cuid ? *cuid : random_uuid_v4()},
      {"dev_pid", dev_pid.value_or(15372)},
      {"format", format.value_or("pcm")},
      {"lm_id", lm_id.value_or(0)},
      {"sample", sample.value_or(16000)},
  };
  shell::Json start = {{"data", std::move(data)}, {"type", "START"}};
  return WsMessage::text(shell::dump_compact(start));
}

}  // namespace audio_manager::asr
