/*
 * Stands in for a recognition client: FakeClient::make creates a 64-slot state channel on the
 * runtime's executor and stores it in the shared SessionRecord, so make has to run before
 * push_state or end_states are used. send_data appends each frame under the record's mutex unless
 * send_error is set, and close counts the call and then pushes a Closed state. The test plays the
 * other states with push_state and ends the stream with end_states, and reads the states through
 * FakeReceiver, either from a coroutine or from a plain thread.
 */
#pragma once
// A recognition session double: records what is sent and closed, and lets the
// test play the connection states.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/system_executor.hpp>
#include <future>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture_common/channels.hpp"
#include "shell/json.hpp"
#include "base/result.hpp"
#include "shell/runtime.hpp"

namespace capture_testing {

struct FakeState {
  enum class Kind { Started, Closed, Error };
  // A default state reads as Closed; error carries text only for Error.
  Kind kind = Kind::Closed;
  std::string error;
};

using StateChannel = capture_common::AsyncChannel<FakeState>;

struct FakeReceiver {
  std::shared_ptr<StateChannel> channel;
  // Yields nullopt when the receive fails with an error code, for example once the channel is
  // closed.
  shell::Task<std::optional<FakeState>> recv() const {
    auto [ec, state] = co_await channel->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return std::nullopt;
    co_return state;
  }
  // From a thread that is no executor's.
  std::optional<FakeState> recv_blocking() const {
    // The handler is bound to the system executor so it can run without any runtime the caller
    // drives; it fills the promise, and future.get blocks until then, which keeps the captured
    // reference valid.
    std::promise<std::optional<FakeState>> got;
    auto future = got.get_future();
    channel->async_receive(boost::asio::bind_executor(
        boost::asio::system_executor(), [&got](boost::system::error_code ec, FakeState state) {
          got.set_value(ec ? std::nullopt : std::optional<FakeState>(std::move(state)));
        }));
    return future.get();
  }
};

// What one session saw, shared with the test.
struct SessionRecord {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> frames;
  int closes = 0;
  std::optional<std::string> send_error;  // set: send_data fails with it
  std::shared_ptr<StateChannel> states;

  // try_send does not wait: when all 64 slots are full the state is dropped.
  void push_state(FakeState state) { states->try_send(boost::system::error_code{}, std::move(state)); }
  // The end of the state channel: no sender left.
  void end_states() { platform::close_channel(*states); }
  std::vector<std::vector<std::uint8_t>> sent() {
    std::lock_guard lock(mutex);
    return frames;
  }
  std::size_t sent_count() {
    std::lock_guard lock(mutex);
    return frames.size();
  }
  int close_count() {
    std::lock_guard lock(mutex);
    return closes;
  }
};

struct FakeClient {
  std::shared_ptr<SessionRecord> record;
  FakeReceiver state_rx;

  static FakeClient make(shell::Runtime& runtime, std::shared_ptr<SessionRecord> record) {
    record->states = std::make_shared<StateChannel>(runtime.executor(), 64);
    return FakeClient{record, FakeReceiver{record->states}};
  }

  // The error is checked first, so a failing send records no frame.
  shell::Task<base::Status> send_data(std::vector<std::uint8_t> data) const {
    std::lock_guard lock(record->mutex);
    if (record->send_error) co_return base::fail(*record->send_error);
    record->frames.push_back(std::move(data));
    co_return base::Status{};
  }
  shell::Task<> close() const {
    {
      std::lock_guard lock(record->mutex);
      ++record->closes;
    }
    record->push_state({FakeState::Kind::Closed, {}});
    co_return;
  }
};

}  // namespace capture_testing
