#pragma once
// The plug-in's state and behaviour: page listeners and streams by page
// channel (a channel id within the document that numbered it), and the task
// that reads one stream.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "error.hpp"
#include "event_stream_reader.hpp"
#include "models.hpp"
#include "shell/async_mutex.hpp"
#include "shell/channel.hpp"

namespace sse {

// A bounded channel (capacity 1) of unit signals that ends one stream.
class CancelChannel;

// The sending end of a stream's cancel channel; dropping it closes the channel.
class CancelSender {
 public:
  explicit CancelSender(std::shared_ptr<CancelChannel> channel) : channel_(std::move(channel)) {}
  CancelSender(CancelSender&& other) noexcept : channel_(std::move(other.channel_)) {}
  CancelSender& operator=(CancelSender&& other) noexcept;
  CancelSender(const CancelSender&) = delete;
  CancelSender& operator=(const CancelSender&) = delete;
  ~CancelSender() { close(); }

  // Never waits: a signal that finds the channel full or closed is discarded.
  void send() const;
  bool belongs_to(const CancelChannel* channel) const { return channel_.get() == channel; }

 private:
  void close() noexcept;
  std::shared_ptr<CancelChannel> channel_;
};

struct SseConnection {
  CancelSender cancel_sender;
};

// A channel id as one page document numbered it: every document numbers its
// channels from 1, so the id alone names a channel of any of them.
struct PageChannelId {
  std::weak_ptr<shell::ChannelHost> document;
  std::uint32_t id = 0;
};
struct PageChannelOrder {
  bool operator()(const PageChannelId& a, const PageChannelId& b) const {
    if (a.id != b.id) return a.id < b.id;
    return a.document.owner_before(b.document);
  }
};

using ConnectionMap = std::map<PageChannelId, SseConnection, PageChannelOrder>;
using ListenerMap = std::map<PageChannelId, shell::Channel, PageChannelOrder>;
using SharedConnections = std::shared_ptr<shell::AsyncLocked<ConnectionMap>>;
using SharedListeners = std::shared_ptr<shell::AsyncLocked<ListenerMap>>;

struct SseState {
  SharedConnections connections = std::make_shared<shell::AsyncLocked<ConnectionMap>>();
  SharedListeners listeners = std::make_shared<shell::AsyncLocked<ListenerMap>>();
};

shell::Task<> register_listener(const SharedListeners& listeners, const std::string& event, shell::Channel channel);
shell::Task<> remove_listener(const SharedListeners& listeners, PageChannelId channel);

// Hands one event to the page channel registered as `channel`, holding the
// listener lock across the hand-over; a missing or refusing channel only
// costs a printed line.
shell::Task<> send_event(const SharedListeners& listeners, const PageChannelId& channel, const SseEvent& event);
shell::Task<> send_error_event(const SharedListeners& listeners, const PageChannelId& channel, std::string_view kind,
                               std::string_view message, std::string id);

using ReaderFactory = std::unique_ptr<EventStreamReader> (*)(HttpRequest);

// Answers once the stream's task is started, before the server is reached.
// The stream sends to the listener of `channel`'s document only, and ends
// when that document goes.
shell::Task<base::Result<void, Error>> start_sse(const SseState& state, SseConfig config,
                                                  std::shared_ptr<shell::ChannelHost> document,
                                                  std::uint32_t channel_id,
                                                  ReaderFactory make_reader = &make_event_stream_reader);
shell::Task<> stop_sse(const SseState& state, PageChannelId channel);

}  // namespace sse
