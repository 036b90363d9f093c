/*
 * Opens the recognition client for a session: a result callback built from the sink goes to the
 * client's constructor and is set once more on the opened client, and an opening failure is passed
 * on as the error.
 */
#include "capture_common/asr_session.hpp"

namespace capture_common {

AsrOpener ws_client_opener() {
  return [](audio_manager::asr::ASRConfig config,
            ResultSink sink) -> shell::Task<base::Result<audio_manager::asr::WsClient>> {
    auto callback = audio_manager::asr::make_result_callback(std::move(sink));
    auto opening = audio_manager::asr::WsClient::new_(std::move(config), callback);
    auto client = co_await std::move(opening);
    if (!client) co_return base::fail(std::move(client).error());
    client->set_callback(callback);
    co_return std::move(*client);
  };
}

}  // namespace capture_common
