#pragma once
// Receiving from an async channel in a test thread, with a time-out.

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

#include "platform/sample_channel.hpp"

namespace test_support {

// The next message, or nothing when none came within `timeout` or the channel is closed.
// On a time-out the channel's pending operations are cancelled, so that no
// stale receive takes a later message.
template <class Channel, class T = platform::channel_message_t<Channel>>
std::optional<T> receive_within(Channel& channel, std::chrono::milliseconds timeout) {
  auto result = std::make_shared<std::promise<std::optional<T>>>();
  auto future = result->get_future();
  channel.async_receive(
      boost::asio::bind_executor(boost::asio::system_executor(), [result](boost::system::error_code ec, T value) {
        if (ec)
          result->set_value(std::nullopt);
        else
          result->set_value(std::move(value));
      }));
  if (future.wait_for(timeout) != std::future_status::ready) {
    channel.cancel();
    return std::nullopt;
  }
  return future.get();
}

// The next message already queued, without waiting.
template <class Channel, class T = platform::channel_message_t<Channel>>
std::optional<T> try_receive(Channel& channel) {
  std::optional<T> out;
  channel.try_receive([&out](boost::system::error_code ec, T value) {
    if (!ec) out = std::move(value);
  });
  return out;
}

}  // namespace test_support
