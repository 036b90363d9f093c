#pragma once
// The plug-in's state and behaviour: page listeners and streams by page
// channel (a channel id within the document that numbered it), and the task
// that reads one stream. What a document made goes with it: when it goes,
// its listeners are removed and its streams end.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
// By document first, so that one document's entries lie side by side.
struct PageChannelOrder {
  bool operator()(const PageChannelId& a, const PageChannelId& b) const {
    if (a.document.owner_before(b.document)) return true;
    if (b.document.owner_before(a.document)) return false;
    return a.id < b.id;
  }
};

using ConnectionMap = std::map<PageChannelId, SseConnection, PageChannelOrder>;
using ListenerMap = std::map<PageChannelId, shell::Channel, PageChannelOrder>;
using SharedConnections = std::shared_ptr<shell::AsyncLocked<ConnectionMap>>;
using SharedListeners = std::shared_ptr<shell::AsyncLocked<ListenerMap>>;

class SseState : public std::enable_shared_from_this<SseState> {
 public:
  // A document's release removes its entries in a task on `executor`.
  explicit SseState(boost::asio::any_io_executor executor) : executor_(std::move(executor)) {}

  SharedConnections connections = std::make_shared<shell::AsyncLocked<ConnectionMap>>();
  SharedListeners listeners = std::make_shared<shell::AsyncLocked<ListenerMap>>();

  // Ties `document`'s listeners and streams to its life, with one release
  // per document; call before keeping anything for it.
  void track(const std::shared_ptr<shell::ChannelHost>& document);

 private:
  boost::asio::any_io_executor executor_;
  std::mutex lock_;  // guards tracked_
  std::set<std::weak_ptr<shell::ChannelHost>, std::owner_less<>> tracked_;
};

// Keeps `channel` as the listener of its channel id in its document; a gone
// document keeps none.
shell::Task<> register_listener(SseState& state, const std::string& event, shell::Channel channel);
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
// when that document goes; for a document gone already none starts.
shell::Task<base::Result<void, Error>> start_sse(SseState& state, SseConfig config,
                                                 std::shared_ptr<shell::ChannelHost> document, std::uint32_t channel_id,
                                                 ReaderFactory make_reader = &make_event_stream_reader);
shell::Task<> stop_sse(const SseState& state, PageChannelId channel);

}  // namespace sse
