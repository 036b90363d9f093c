#pragma once
// The recognition session of a capture plug-in: opening it on an "ASR"
// request, and the status task that reports its connection states and empties
// the session slot when it ends.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "capture_common/listener.hpp"
#include "base/print_line.hpp"
#include "shell/async_mutex.hpp"
#include "shell/json.hpp"
#include "base/result.hpp"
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
using SessionOpener = std::function<shell::Task<base::Result<Client>>(Config, ResultSink)>;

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

// What one session's status task holds.
template <class Client>
struct StatusTaskInputs {
  StateReceiverOf<Client> state_rx;
  SharedListener listener;
  SharedSessionSlot<Client> ws_client;
  SharedMode mode;
  std::uint64_t id = 0;
  bool report_started = false;
  // Where the task takes the async locks; held by the task, so that its
  // io_context outlives every hand-over from the task's detached thread.
  std::shared_ptr<shell::Runtime> runtime;
};

// Turns one session's connection states into "status" messages until the
// state channel has no sender left. It waits on a thread of its own, so an
// open session never holds a worker of the shared runtime, and takes the
// async locks on `inputs->runtime`, or through `executor` when it has none
// (then the caller keeps that executor's io_context until the task has ended).
template <class Client>
void start_session_status_task(std::unique_ptr<StatusTaskInputs<Client>> inputs,
                               boost::asio::any_io_executor executor) {
  // The first session may be what the private runtime starts for; a runtime
  // that cannot start leaves the task on `executor`.
  if (inputs->runtime && inputs->runtime->start()) executor = inputs->runtime->executor();
  std::thread([inputs = std::move(inputs), executor = std::move(executor)] {
    // Runs the reset on the runtime and waits for it; a runtime that is gone
    // ends the task.
    auto reset = [&]() {
      auto done = boost::asio::co_spawn(
          executor, detail::reset_session<Client>(inputs->ws_client, inputs->mode, inputs->id),
          boost::asio::use_future);
      try {
        done.get();
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    for (;;) {
      auto state = inputs->state_rx.recv_blocking();
      if (!state) return;
      using Kind = typename std::remove_cvref_t<decltype(*state)>::Kind;
      switch (state->kind) {
        case Kind::Started:
          if (inputs->report_started) {
            base::print_line(stdout, "WebSocket Started");
            send_message(*inputs->listener, detail::websocket_state("started"), "status");
          }
          break;
        case Kind::Closed:
          base::print_line(stdout, "WebSocket Closed");
          send_message(*inputs->listener, detail::websocket_state("closed"), "status");
          if (!reset()) return;
          break;
        case Kind::Error:
          base::print_line(stdout, "WebSocket Error: " + state->error);
          send_message(*inputs->listener, shell::Json{{"error_msg", state->error}, {"websocket_state", "Error"}},
                       "status");
          if (!reset()) return;
          break;
      }
    }
  }).detach();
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
  // Where the session's status task takes the async locks (see StatusTaskInputs).
  std::shared_ptr<shell::Runtime> runtime = {};
};

// Handles "ASR" for both plug-ins: false when no configuration is stored or a
// session exists; otherwise opens a session holding `asr_config` and then
// `ws_client` across the whole opening, so that a second request waits and
// finds it. `store_mode` also stores "ASR" once the session is in the slot.
template <class Client, class Config>
shell::Task<base::Result<bool>> open_requested_session(const SessionControl<Client, Config>& control, bool store_mode) {
  auto config = co_await control.asr_config->lock();
  if (!*config) co_return false;
  Config copy = **config;
  auto slot = co_await control.ws_client->lock();
  if (slot->client) co_return false;

  auto listener = control.listener;
  ResultSink sink = [listener](shell::Json result) { forward_result(*listener, std::move(result)); };
  auto opening = control.opener(std::move(copy), std::move(sink));
  auto opened = co_await std::move(opening);
  if (!opened) co_return base::fail(std::move(opened).error());

  const std::uint64_t id = ++slot->opened;
  auto inputs = std::make_unique<StatusTaskInputs<Client>>(StatusTaskInputs<Client>{
      opened->state_rx, control.listener, control.ws_client, control.mode, id, control.report_started,
      control.runtime});
  slot->client.emplace(std::move(*opened));
  slot->id = id;
  auto executor = co_await boost::asio::this_coro::executor;
  start_session_status_task<Client>(std::move(inputs), executor);
  if (store_mode) {
    auto mode = co_await control.mode->lock();
    *mode = "ASR";
  }
  co_return true;
}

}  // namespace capture_common
