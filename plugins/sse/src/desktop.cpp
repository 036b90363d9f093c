#include "desktop.hpp"

#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <limits>
#include <random>

#include "event_stream_reader.hpp"
#include "http_request.hpp"
#include "base/print_line.hpp"

namespace sse {

namespace asio = boost::asio;
using boost::system::error_code;

using CancelChannelBase = asio::experimental::concurrent_channel<void(error_code)>;

class CancelChannel : public CancelChannelBase {
 public:
  using CancelChannelBase::CancelChannelBase;
};

CancelSender& CancelSender::operator=(CancelSender&& other) noexcept {
  if (this != &other) {
    close();
    channel_ = std::move(other.channel_);
  }
  return *this;
}

void CancelSender::send() const {
  if (channel_) channel_->try_send(error_code{});
}

void CancelSender::close() noexcept {
  if (channel_) std::exchange(channel_, nullptr)->close();
}

namespace {

bool coin_toss() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return (generator() & 1) != 0;
}

struct Stream {
  PageChannelId channel;
  std::unique_ptr<EventStreamReader> reader;
  std::shared_ptr<CancelChannel> cancel_receiver;
  std::atomic<std::uint64_t> event_counter{0};
  SharedListeners listeners;
  SharedConnections connections;
};

bool cancel_is_ready(CancelChannel& channel) {
  return !channel.is_open() || channel.try_receive([](error_code) {});
}

// Completes on a signal or when the channel closes; when cancelled it
// completes too, having taken nothing from the channel.
shell::Task<> wait_for_cancel(CancelChannel& channel) {
  auto outcome = co_await channel.async_receive(asio::as_tuple(asio::use_awaitable));
  (void)outcome;  // a signal, a closed channel and a cancelled wait all end the wait alike
}

// Waits for whichever comes first: the cancel channel (empty result) or the
// reader's next item. When both are ready, an order drawn anew each time
// decides, so that neither starves the other.
shell::Task<std::optional<StreamItem>> stream_select(CancelChannel& cancel, EventStreamReader& reader) {
  using namespace asio::experimental::awaitable_operators;
  for (;;) {
    if (coin_toss()) {
      if (cancel_is_ready(cancel)) co_return std::nullopt;
      if (auto item = reader.try_next()) co_return item;
    } else {
      if (auto item = reader.try_next()) co_return item;
      if (cancel_is_ready(cancel)) co_return std::nullopt;
    }
    // Neither is ready: wait for both. A cancelled wait for the cancel channel
    // takes nothing from it; a cancelled read ends the reader, and the stream
    // ends with the cancel notice anyway.
    auto first = co_await (wait_for_cancel(cancel) || reader.wait_for_item());
    if (first.index() == 0) co_return std::nullopt;
  }
}

shell::Task<> clean_up(Stream& stream) {
  auto connections = co_await stream.connections->lock();
  auto it = connections->find(stream.channel);
  if (it != connections->end() && it->second.cancel_sender.belongs_to(stream.cancel_receiver.get()))
    connections->erase(it);
  base::print_line(stdout, "Cleaned up SSE connection for channel_id: " + std::to_string(stream.channel.id));
}

shell::Task<> sse_stream_task(std::unique_ptr<Stream> stream) {
  // A spawn may run the task inline until it first suspends; suspend at once
  // so that start_sse answers before the stream does any work.
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  const auto& id = stream->channel;
  const auto id_text = std::to_string(stream->channel.id);
  auto& reader = *stream->reader;
  auto& cancel = *stream->cancel_receiver;
  auto next_notice_id = [&] { return std::to_string(stream->event_counter.fetch_add(1)); };

  for (;;) {
    std::optional<StreamItem> item = co_await stream_select(cancel, reader);
    if (!item) {
      base::print_line(stdout, "SSE connection cancelled for channel_id: " + id_text);
      auto notice_id = next_notice_id();
      co_await send_error_event(stream->listeners, id, "sse-connection-cancelled", "SSE connection was cancelled",
                                std::move(notice_id));
      break;
    }
    if (std::holds_alternative<StreamOpened>(*item)) {
      base::print_line(stdout, "SSE connection opened for channel_id: " + id_text);
      SseEvent open{"open", "Connection opened", next_notice_id()};
      co_await send_event(stream->listeners, id, open);
    } else if (auto* event = std::get_if<StreamEvent>(&*item)) {
      SseEvent forwarded{std::move(event->event), std::move(event->data), std::move(event->id)};
      co_await send_event(stream->listeners, id, forwarded);
    } else {
      const auto& text = std::get<StreamFailed>(*item).text;
      base::print_line(stderr, "SSE error for channel_id " + id_text + ": " + text);
      auto message = "SSE error: " + text;
      auto notice_id = next_notice_id();
      co_await send_error_event(stream->listeners, id, "sse-event-error", message, std::move(notice_id));
      break;
    }
  }
  co_await clean_up(*stream);
}

// Every entry of `document` in `map`.
template <class Map>
void erase_document(Map& map, const std::weak_ptr<shell::ChannelHost>& document) {
  auto first = map.lower_bound(PageChannelId{document, 0});
  auto last = map.upper_bound(PageChannelId{document, std::numeric_limits<std::uint32_t>::max()});
  map.erase(first, last);
}

shell::Task<> release_document(SharedListeners listeners, SharedConnections connections,
                               std::weak_ptr<shell::ChannelHost> document) {
  {
    auto map = co_await listeners->lock();
    erase_document(*map, document);
  }
  // A dropped sender closes its stream's cancel channel, which ends the stream.
  auto map = co_await connections->lock();
  erase_document(*map, document);
}

bool has_gone(const std::shared_ptr<shell::ChannelHost>& document) { return document && document->closed(); }

}  // namespace

void SseState::track(const std::shared_ptr<shell::ChannelHost>& document) {
  if (!document) return;
  {
    std::lock_guard guard(lock_);
    if (!tracked_.insert(document).second) return;
  }
  // Outside the lock: a document that has gone already releases at once.
  document->on_close([state = weak_from_this(), gone = std::weak_ptr(document)] {
    auto held = state.lock();
    if (!held) return;
    {
      std::lock_guard guard(held->lock_);
      held->tracked_.erase(gone);
    }
    shell::spawn(held->executor_, release_document(held->listeners, held->connections, gone), "sse release of a page");
  });
}

shell::Task<> register_listener(SseState& state, const std::string& event, shell::Channel channel) {
  state.track(channel.document());
  auto map = co_await state.listeners->lock();
  // Checked under the lock: the document's release, which takes it too,
  // has run or will find this entry.
  if (has_gone(channel.document())) co_return;
  PageChannelId id{channel.document(), channel.id()};
  map->insert_or_assign(std::move(id), std::move(channel));
  base::print_line(stdout, "Registered listener for event: " + event);
}

shell::Task<> remove_listener(const SharedListeners& listeners, PageChannelId channel) {
  auto map = co_await listeners->lock();
  map->erase(channel);
  base::print_line(stdout, "Removed listener with channel id: " + std::to_string(channel.id));
}

shell::Task<> send_event(const SharedListeners& listeners, const PageChannelId& channel, const SseEvent& event) {
  const auto channel_id = channel.id;
  // Taking a free lock without a trip through the scheduler matters at one
  // lock per event; when the lock is free nobody is queued for it.
  auto access = listeners->try_lock();
  if (!access) access.emplace(co_await listeners->lock());
  auto& map = **access;
  auto it = map.find(channel);
  if (it == map.end()) {
    base::print_line(stdout, "No listener found for channel_id: " + std::to_string(channel_id));
    co_return;
  }
  auto sent = it->second.send_json_text(event.to_json_text());
  if (sent) co_return;
  base::print_line(stderr, "Failed to send SSE event for channel_id " + std::to_string(channel_id) + ": " + sent.error());
  // The page of the channel has gone: a new page numbers its channels afresh
  // and must not receive this stream's events on a channel of its own.
  map.erase(it);
}

shell::Task<> send_error_event(const SharedListeners& listeners, const PageChannelId& channel, std::string_view kind,
                               std::string_view message, std::string id) {
  SseEvent notice{std::string(kind), std::string(message), std::move(id)};
  co_await send_event(listeners, channel, notice);
}

shell::Task<base::Result<void, Error>> start_sse(SseState& state, SseConfig config,
                                                 std::shared_ptr<shell::ChannelHost> document, std::uint32_t channel_id,
                                                 ReaderFactory make_reader) {
  auto request = build_request(config.url, std::move(config.headers).value_or(HeaderList{}));
  if (!request) co_return base::fail(Error::Io({IoErrorKind::other, std::move(request.error().text)}));

  // One strand per stream: the select below cancels the losing wait from the
  // winner's completion, which must not run beside that wait's own handlers.
  asio::any_io_executor executor = asio::make_strand(co_await asio::this_coro::executor);
  auto stream = std::make_unique<Stream>();
  stream->channel = {document, channel_id};
  stream->reader = make_reader(std::move(*request));
  stream->cancel_receiver = std::make_shared<CancelChannel>(executor, 1);
  stream->listeners = state.listeners;
  stream->connections = state.connections;
  // A stream outlives no page: when its document goes, the release drops its
  // sender, which closes the cancel channel. A closed channel stays seen; a
  // signal could be taken by a wait that loses to the stream's next item.
  state.track(document);
  {
    auto connections = co_await state.connections->lock();
    if (has_gone(document)) co_return base::Result<void, Error>{};
    // A previous entry's sender is dropped here, which ends that stream.
    connections->insert_or_assign(stream->channel, SseConnection{CancelSender(stream->cancel_receiver)});
  }
  shell::spawn(executor, sse_stream_task(std::move(stream)), "sse stream " + std::to_string(channel_id));
  co_return base::Result<void, Error>{};
}

shell::Task<> stop_sse(const SseState& state, PageChannelId channel) {
  auto connections = co_await state.connections->lock();
  auto entry = connections->extract(channel);
  if (entry) entry.mapped().cancel_sender.send();
}

}  // namespace sse
