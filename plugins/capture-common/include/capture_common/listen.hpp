#pragma once
// The listening task: gathers the back end's audio into blocks of
// `resolve_audio_block` milliseconds and meters or streams each full block;
// reports the back end's status and closes the session when a recording stops.

#include <boost/asio/this_coro.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture_common/block.hpp"
#include "capture_common/channels.hpp"
#include "capture_common/listen_select.hpp"
#include "capture_common/listener.hpp"
#include "base/print_line.hpp"
#include "capture_common/session.hpp"
#include "shell/async_mutex.hpp"
#include "shell/runtime.hpp"

namespace capture_common {

template <class T>
using SharedReceiver = std::shared_ptr<shell::AsyncLocked<std::optional<std::shared_ptr<T>>>>;

template <class Control>
using SharedControl = std::shared_ptr<shell::AsyncLocked<Control>>;

namespace detail {

// Status values have the kinds Started, Stopped and Error (with `text`).
template <class Client, class Status>
shell::Task<> on_status(const Status& status, const SharedSessionSlot<Client>& ws_client) {
  using Kind = typename Status::Kind;
  switch (status.kind) {
    case Kind::Started: base::print_line(stdout, "Recording started."); break;
    case Kind::Stopped: {
      base::print_line(stdout, "Recording stopped.");
      auto slot = co_await ws_client->lock();
      // The session stays in the slot; its status task removes it on Closed.
      if (slot->client) co_await slot->client->close();
      break;
    }
    case Kind::Error: base::print_line(stderr, "Error: " + status.text); break;
  }
}

template <class Client, class Control>
shell::Task<> on_chunk(std::vector<float> chunk, std::vector<float>& buffer, const SharedMode& mode,
                       const SharedControl<Control>& audio_control_config, const SharedSessionSlot<Client>& ws_client,
                       ListenerSlot& listener) {
  std::string current_mode;
  {
    auto m = co_await mode->lock();
    current_mode = *m;
  }
  buffer.insert(buffer.end(), chunk.begin(), chunk.end());
  Control settings;
  {
    auto c = co_await audio_control_config->lock();
    settings = *c;
  }
  if (!settings.resolve_audio_block) co_return;
  if (!block_is_full(buffer.size(), settings.target_sample_rate, *settings.resolve_audio_block)) co_return;

  if (current_mode == "VOLUME") {
    send_message(listener, shell::Json{{"volume", calculate_volume(chunk)}}, "volume");
  } else if (current_mode == "ASR") {
    auto slot = co_await ws_client->lock();
    if (slot->client) {
      auto send = slot->client->send_data(convert_to_pcm(buffer));
      auto sent = co_await std::move(send);
      if (!sent) base::print_line(stderr, "Error sending data via WebSocket: " + sent.error());
    }
  }
  buffer.clear();
}

}  // namespace detail

// Runs for the life of the plug-in. A channel that is closed or absent is
// reported once and not waited on again, so the task never spins on it; once
// both have ended the task ends.
template <class Client, class Status, class Control>
shell::Task<> init_listen(SharedReceiver<AudioChannel> audio_rx, SharedReceiver<AsyncChannel<Status>> status_rx,
                          SharedMode mode, SharedControl<Control> audio_control_config,
                          SharedSessionSlot<Client> ws_client, SharedListener listener) {
  using Select = ListenSelectFor<AudioChannel, AsyncChannel<Status>>;
  std::unique_ptr<Select> select;
  std::vector<float> buffer;
  bool ended[2] = {false, false};
  while (!(ended[0] && ended[1])) {
    auto audio = co_await audio_rx->lock();
    auto status = co_await status_rx->lock();
    if (!select) {
      auto executor = co_await boost::asio::this_coro::executor;
      select = std::make_unique<Select>(executor, audio->value_or(nullptr), status->value_or(nullptr));
    }
    auto event = co_await select->next();
    try {
      if (event.index() == 0) {
        if (auto& chunk = std::get<0>(event)) {
          auto handle = detail::on_chunk<Client, Control>(std::move(*chunk), buffer, mode, audio_control_config,
                                                          ws_client, *listener);
          co_await std::move(handle);
        } else {
          ended[0] = true;
        }
      } else if (auto& item = std::get<1>(event)) {
        co_await detail::on_status<Client>(*item, ws_client);
      } else {
        ended[1] = true;
      }
    } catch (const std::exception& e) {
      // Only resource exhaustion lands here; the task goes on with the next item.
      base::print_line(stderr, std::string("listening task: ") + e.what());
      buffer.clear();
    }
  }
}

}  // namespace capture_common
