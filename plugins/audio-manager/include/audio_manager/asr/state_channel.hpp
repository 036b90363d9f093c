#pragma once
// The connection states of a recognition session and the unbounded
// multi-producer, multi-consumer channel that carries them. Copies of a
// receiver share one queue: each state is taken once, by whichever receiver
// asks first. Receiving reports the end once every sender is gone and the
// queue is empty; a state sent while no receiver exists is dropped.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "shell/runtime.hpp"

namespace audio_manager::asr {

struct WsState {
  enum class Kind { Started, Closed, Error };
  Kind kind = Kind::Closed;
  std::string error;  // the read error's text, for Error

  static WsState started() { return {Kind::Started, {}}; }
  static WsState closed() { return {Kind::Closed, {}}; }
  static WsState failed(std::string text) { return {Kind::Error, std::move(text)}; }
  bool operator==(const WsState&) const = default;
};

namespace detail {
struct StateQueue;
}

class WsStateSender {
 public:
  explicit WsStateSender(std::shared_ptr<detail::StateQueue> queue);
  WsStateSender(const WsStateSender& other);
  WsStateSender& operator=(const WsStateSender&) = delete;
  WsStateSender(WsStateSender&& other) noexcept = default;
  WsStateSender& operator=(WsStateSender&&) = delete;
  ~WsStateSender();

  // Never blocks.
  void send(WsState state) const;

 private:
  std::shared_ptr<detail::StateQueue> queue_;
};

class WsStateReceiver {
 public:
  explicit WsStateReceiver(std::shared_ptr<detail::StateQueue> queue);
  WsStateReceiver(const WsStateReceiver& other);
  WsStateReceiver& operator=(const WsStateReceiver&) = delete;
  WsStateReceiver(WsStateReceiver&& other) noexcept = default;
  WsStateReceiver& operator=(WsStateReceiver&&) = delete;
  ~WsStateReceiver();

  // Waits without holding a thread; empty at the end of the channel.
  shell::Task<std::optional<WsState>> recv() const;

  // Blocks the calling thread; for plain threads, never for runtime workers.
  std::optional<WsState> recv_blocking() const;

  enum class Outcome { received, ended, timed_out };
  // Blocks at most `timeout`; `state` is set when a state was received.
  Outcome recv_for(std::chrono::milliseconds timeout, WsState& state) const;

 private:
  std::shared_ptr<detail::StateQueue> queue_;
};

std::pair<WsStateSender, WsStateReceiver> make_state_channel();

}  // namespace audio_manager::asr
