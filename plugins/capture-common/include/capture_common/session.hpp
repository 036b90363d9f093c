#pragma once
// The recognition session of a capture plug-in: opening it on an "ASR"
// request, and the status task that reports its connection states and empties
// the session slot when it ends.

#include <boost/asio/this_coro.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "capture_common/listener.hpp"
#include "capture_common/output.hpp"
#include "shell/async_mutex.hpp"
#include "shell/json.hpp"
#include "shell/result.hpp"
#include "shell/runtime.hpp"

namespace capture_common {

using SharedMode = std::shared_ptr<shell::AsyncLocked<std::string>>;

// The session slot. `id` tells the session in `client` apart from every other
// session the plug-in opened, so that a late state of an old session never
// touches a newer one.
template <class Client>
struct SessionSlot {
  std::optional<Client> client;
  std::uint64_t id = 0;
  std::uint64_t opened = 0;
};

template <class Client>
using SharedSessionSlot = std::shared_ptr<shell::AsyncLocked<SessionSlot<Client>>>;

using ResultSink = std::function<void(shell::Json)>;

// Opens a session with `config` whose results go to the sink.
template <class Client, class Config>
using SessionOpener = std::function<shell::Task<shell::Result<Client>>(Config, ResultSink)>;

template <class Client>
using StateReceiverOf = std::remove_cvref_t<decltype(std::declval<Client&>().state_rx)>;

namespace detail {

template <class Client>
shell::Task<> reset_session(const SharedSessionSlot<Client>& ws_client, const SharedMode& mode, std::uint64_t id) {
  auto slot = co_await ws_client->lock();
  if (!slot->client || slot->id != id) co_return;
  slot->client.reset();
  auto current = co_await mode->lock();
  *current = "VOLUME";
}

inline shell::Json websocket_state(const char* state) { return shell::Json{{"websocket_state", state}}; }

}  // namespace detail

// Turns one session's connection states into "status" messages until the
// state channel has no sender left. Waits asynchronously, holding no thread.
template <class Client>
shell::Task<> session_status_task(StateReceiverOf<Client> state_rx, SharedListener listener,
                                  SharedSessionSlot<Client> ws_client, SharedMode mode, std::uint64_t id,
                                  bool report_started) {
  for (;;) {
    auto state = co_await state_rx.recv();
    if (!state) co_return;
    using Kind = typename std::remove_cvref_t<decltype(*state)>::Kind;
    switch (state->kind) {
      case Kind::Started:
        if (report_started) {
          print_out("WebSocket Started");
          send_message(*listener, detail::websocket_state("started"), "status");
        }
        break;
      case Kind::Closed:
        print_out("WebSocket Closed");
        send_message(*listener, detail::websocket_state("closed"), "status");
        co_await detail::reset_session<Client>(ws_client, mode, id);
        break;
      case Kind::Error:
        print_out("WebSocket Error: " + state->error);
        send_message(*listener, shell::Json{{"error_msg", state->error}, {"websocket_state", "Error"}}, "status");
        co_await detail::reset_session<Client>(ws_client, mode, id);
        break;
    }
  }
}

// The fields that the mode switch and the session tasks share.
template <class Client, class Config>
struct SessionControl {
  std::shared_ptr<shell::AsyncLocked<std::optional<Config>>> asr_config;
  SharedSessionSlot<Client> ws_client;
  SharedMode mode;
  SharedListener listener;
  SessionOpener<Client, Config> opener;
  // Whether the page hears of a session that has opened.
  bool report_started = false;
};

// Handles "ASR" for both plug-ins: false when no configuration is stored or a
// session exists; otherwise opens a session holding `asr_config` and then
// `ws_client` across the whole opening, so that a second request waits and
// finds it. `store_mode` also stores "ASR" once the session is in the slot.
template <class Client, class Config>
shell::Task<shell::Result<bool>> open_requested_session(const SessionControl<Client, Config>& control, bool store_mode) {
  auto config = co_await control.asr_config->lock();
  if (!*config) co_return false;
  Config copy = **config;
  auto slot = co_await control.ws_client->lock();
  if (slot->client) co_return false;

  auto listener = control.listener;
  auto opened = co_await control.opener(std::move(copy), [listener](shell::Json result) {
    forward_result(*listener, std::move(result));
  });
  if (!opened) co_return shell::fail(std::move(opened).error());

  const std::uint64_t id = ++slot->opened;
  StateReceiverOf<Client> state_rx(opened->state_rx);
  slot->client.emplace(std::move(*opened));
  slot->id = id;
  auto executor = co_await boost::asio::this_coro::executor;
  shell::spawn(executor,
               session_status_task<Client>(std::move(state_rx), control.listener, control.ws_client, control.mode, id,
                                           control.report_started),
               "session status task");
  if (store_mode) {
    auto mode = co_await control.mode->lock();
    *mode = "ASR";
  }
  co_return true;
}

}  // namespace capture_common
