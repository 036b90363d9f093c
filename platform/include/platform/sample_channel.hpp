#pragma once
// Bounded async channels that capture back ends feed from plain threads and
// coroutines, and the blocking send that device threads use.

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

template <class T>
using AsyncChannel = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;

template <class Channel>
struct channel_message;
template <class Executor, class Traits, class T>
struct channel_message<
    boost::asio::experimental::basic_concurrent_channel<Executor, Traits, void(boost::system::error_code, T)>> {
  using type = T;
};
// The message type of an AsyncChannel.
template <class Channel>
using channel_message_t = typename channel_message<Channel>::type;

using AudioBlock = std::vector<float>;
using AudioChannel = AsyncChannel<AudioBlock>;

// What a capture back end reports on its status channel.
struct RecordingStatus {
  enum class Kind { Started, Stopped, Error };
  Kind kind = Kind::Started;
  std::string text;  // for Error

  static RecordingStatus started() { return {Kind::Started, {}}; }
  static RecordingStatus stopped() { return {Kind::Stopped, {}}; }
  static RecordingStatus error(std::string text) { return {Kind::Error, std::move(text)}; }
  bool operator==(const RecordingStatus&) const = default;
};

// Waits on the calling plain thread until `start` has completed one channel
// operation: `start` receives an executor whose io_context only this thread
// runs, and binds the operation's completion to it. So no thread of Asio's
// own (its system context) is started for the wait, and the wait does not
// depend on a runtime that may be busy or gone.
template <class Start>
void wait_here(Start start) {
  boost::asio::io_context waiter(1);
  start(waiter.get_executor());
  // Returns once the completion has run: the pending operation counts as work.
  waiter.run();
}

// Sends from a thread that is not an executor's: waits while the channel is
// full. Returns the failure (channel closed) or an empty code.
template <class Channel>
boost::system::error_code blocking_send(Channel& channel, channel_message_t<Channel> value) {
  if (channel.try_send(boost::system::error_code{}, std::move(value))) return {};
  if (!channel.is_open()) return boost::asio::experimental::error::channel_closed;
  boost::system::error_code result;
  wait_here([&](auto executor) {
    channel.async_send(boost::system::error_code{}, std::move(value),
                       boost::asio::bind_executor(executor, [&result](boost::system::error_code ec) { result = ec; }));
  });
  return result;
}

// Receives on a thread that is not an executor's: waits for the next message.
// Nothing when the channel is closed.
template <class Channel, class T = channel_message_t<Channel>>
std::optional<T> blocking_receive(Channel& channel) {
  std::optional<T> received;
  wait_here([&](auto executor) {
    channel.async_receive(boost::asio::bind_executor(executor, [&received](boost::system::error_code ec, T value) {
      if (!ec) received = std::move(value);
    }));
  });
  return received;
}

// Closes for good: later sends fail at once, and sends waiting for room are
// woken with an error instead of waiting forever.
template <class Channel>
void close_channel(Channel& channel) {
  channel.close();
  channel.cancel();
}

}  // namespace platform
