#pragma once
// The state that both capture plug-ins hold beside their back end, each field
// shared so that the listening task, the session tasks and the command tasks
// can hold the fields they use on their own.

#include <boost/asio/co_spawn.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "capture_common/backend.hpp"
#include "capture_common/channels.hpp"
#include "capture_common/listen.hpp"
#include "capture_common/listener.hpp"
#include "capture_common/session.hpp"
#include "shell/async_mutex.hpp"
#include "shell/runtime.hpp"

namespace capture_common {

// Traits name the session client, its configuration, the audio control
// settings and the back end's status type.
template <class Traits>
struct CaptureFields {
  using Client = typename Traits::Client;
  using Config = typename Traits::Config;
  using Control = typename Traits::Control;
  using Status = typename Traits::Status;

  // First, so that it goes last: the channels and the tasks on it must be
  // gone before its io_context is.
  std::shared_ptr<shell::Runtime> runtime;
  SharedReceiver<AudioChannel> audio_rx;
  SharedReceiver<AsyncChannel<Status>> status_rx;
  SharedMode mode;
  SharedControl<Control> audio_control_config;
  std::shared_ptr<shell::AsyncLocked<std::optional<Config>>> asr_config;
  SharedSessionSlot<Client> ws_client;
  SharedListener listener;
  // Ready once the listening task has ended.
  std::shared_future<void> listening_done;
  // Closes both channels for good; for the plug-in's teardown.
  std::function<void()> close_channels;

  SessionControl<Client, Config> session_control(SessionOpener<Client, Config> opener, bool report_started) const {
    return {asr_config, ws_client, mode, listener, std::move(opener), report_started, runtime};
  }
};

template <class Traits>
struct CaptureChannels {
  std::shared_ptr<AudioChannel> audio;
  std::shared_ptr<AsyncChannel<typename Traits::Status>> status;
};

// Both channels run their completions on `runtime`.
template <class Traits>
CaptureChannels<Traits> make_capture_channels(shell::Runtime& runtime) {
  return {std::make_shared<AudioChannel>(runtime.executor(), channel_capacity),
          std::make_shared<AsyncChannel<typename Traits::Status>>(runtime.executor(), channel_capacity)};
}

// Fields in their starting state: mode "VOLUME", settings {16000, 100}, no
// configuration, no session, no listener.
template <class Traits>
CaptureFields<Traits> make_capture_fields(CaptureChannels<Traits> channels, std::shared_ptr<shell::Runtime> runtime) {
  using F = CaptureFields<Traits>;
  std::function<void()> close_channels = [audio = std::weak_ptr(channels.audio), status = std::weak_ptr(channels.status)] {
    if (auto a = audio.lock()) platform::close_channel(*a);
    if (auto s = status.lock()) platform::close_channel(*s);
  };
  typename Traits::Control control{};
  control.target_sample_rate = 16000;
  control.resolve_audio_block = 100;
  return F{
      std::move(runtime),
      std::make_shared<shell::AsyncLocked<std::optional<std::shared_ptr<AudioChannel>>>>(std::move(channels.audio)),
      std::make_shared<shell::AsyncLocked<std::optional<std::shared_ptr<AsyncChannel<typename Traits::Status>>>>>(
          std::move(channels.status)),
      std::make_shared<shell::AsyncLocked<std::string>>("VOLUME"),
      std::make_shared<shell::AsyncLocked<typename Traits::Control>>(control),
      std::make_shared<shell::AsyncLocked<std::optional<typename Traits::Config>>>(),
      std::make_shared<shell::AsyncLocked<SessionSlot<typename Traits::Client>>>(),
      std::make_shared<ListenerSlot>(),
      {},
      std::move(close_channels),
  };
}

// Starts the listening task on the plug-in's private runtime.
template <class Traits>
void start_listening(CaptureFields<Traits>& f) {
  auto done = std::make_shared<std::promise<void>>();
  f.listening_done = done->get_future().share();
  boost::asio::co_spawn(f.runtime->executor(),
                        init_listen<typename Traits::Client, typename Traits::Status, typename Traits::Control>(
                            f.audio_rx, f.status_rx, f.mode, f.audio_control_config, f.ws_client, f.listener),
                        [done](std::exception_ptr error) {
                          if (error) base::print_line(stderr, "listening task ended by an exception");
                          done->set_value();
                        });
}

// Closes both channels and waits (boundedly) for the listening task to end,
// so that no coroutine of it is left for the runtime's teardown.
// A runtime that never started never ran the task: its teardown destroys it.
template <class Traits>
void stop_listening(CaptureFields<Traits>& f) {
  if (f.close_channels) f.close_channels();
  if (f.listening_done.valid() && f.runtime && f.runtime->started())
    f.listening_done.wait_for(std::chrono::seconds(5));
}

}  // namespace capture_common
