#pragma once
// One streaming recognition session over one WebSocket connection.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio_manager/asr/baidu.hpp"
#include "audio_manager/asr/bytedance.hpp"
#include "audio_manager/asr/connection.hpp"
#include "audio_manager/asr/state_channel.hpp"
#include "audio_manager/asr/tencent.hpp"
#include "shell/async_mutex.hpp"
#include "shell/debug_text.hpp"
#include "shell/json.hpp"
#include "shell/json_read.hpp"

namespace audio_manager::asr {

// The page's choice of provider, tagged by "type", with its record under "token".
struct ASRConfig {
  struct Baidu {
    BaiduToken token;
  };
  struct ByteDance {
    ByteDanceToken token;
  };
  struct Tencent {
    TencentConfig token;
  };
  std::variant<Baidu, ByteDance, Tencent> value;
};

// A copy of the provider record, kept while a session opens.
struct ASRProviderEnum {
  std::variant<BaiduToken, ByteDanceToken, TencentConfig> value;

  static ASRProviderEnum from(const ASRConfig& config);
  shell::Task<base::Result<WsConnection>> initialize() const;
  // Baidu and ByteDance only.
  base::Result<WsMessage> send_init_frame() const;
};

using ResultFunction = std::function<void(shell::Json)>;
// Called once per provider message, never twice at the same time.
using ResultCallback = std::shared_ptr<shell::AsyncLocked<ResultFunction>>;
ResultCallback make_result_callback(ResultFunction function);

using SharedWriter = std::shared_ptr<shell::AsyncLocked<std::unique_ptr<WsWriter>>>;

// What a session that is still opening shares with its read task.
struct ReadTaskLink;

class WsClient {
 public:
  // Connects, starts the read task on the caller's executor, sends the
  // provider's first message and reports Started. Named so because `new` is taken.
  static shell::Task<base::Result<WsClient>> new_(ASRConfig config, std::optional<ResultCallback> callback);

  static WsClient pre_init(ASRConfig config);
  void start_read_task(const boost::asio::any_io_executor& executor, std::unique_ptr<WsReader> reader);
  void set_callback(ResultCallback callback);
  shell::Task<base::Status> send_data(std::vector<std::uint8_t> data) const;
  shell::Task<> close() const;

  ASRConfig config;
  WsStateSender state_tx;
  WsStateReceiver state_rx;
  std::optional<SharedWriter> writer;
  std::optional<ResultCallback> callback;

 private:
  WsClient(ASRConfig c, std::pair<WsStateSender, WsStateReceiver> channel);
  // For an opening that failed after the read task started: the task delivers
  // and reports nothing more, the connection is closed, and this returns once
  // the task has ended.
  shell::Task<> end_read_task() const;

  std::shared_ptr<ReadTaskLink> read_link_;
};

// The read loop: every text or binary message becomes one JSON value for the
// callback. Ends without error when the connection ends or fails (reporting
// the states), with an error on a message it cannot decode (reporting
// nothing). Once `abandoned` is set it delivers and reports nothing more.
shell::Task<base::Status> read_messages(WsReader& reader, const WsStateSender& state_tx,
                                         std::optional<ResultCallback> callback,
                                         const std::atomic<bool>* abandoned = nullptr);

}  // namespace audio_manager::asr

template <>
struct shell::JsonReader<audio_manager::asr::ASRConfig> {
  static base::Result<audio_manager::asr::ASRConfig> read(const shell::Json& value, shell::ReadContext ctx);
};

template <>
struct shell::DebugWriter<audio_manager::asr::ASRConfig> {
  static void write(std::string& out, const audio_manager::asr::ASRConfig& config);
};
