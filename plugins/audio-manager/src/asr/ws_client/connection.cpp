/*
 * Opens a TLS WebSocket connection and splits it into a writer half and a reader half that share
 * one stream. connect_websocket creates a strand over the caller's executor and runs do_connect on
 * it. do_connect resolves the host, connects over TCP, performs the TLS handshake with host-name
 * checking and then the WebSocket handshake with the request's headers. Every later send, close
 * and read is spawned onto the same strand, so no two of them touch the stream at the same moment.
 * The close_sent flag, shared by both halves, turns later writes into errors and makes a read that
 * is cut short by our own close count as the normal end.
 */
#include "asr/ws_client/connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>

#include "shell/net/tls_context.hpp"
#include "shell/net/tls_peer.hpp"

namespace audio_manager::asr {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;

using asio::use_awaitable;
using Strand = asio::strand<asio::any_io_executor>;
using Stream = websocket::stream<ssl::stream<beast::tcp_stream>>;
// Completion results come back as tuples with the error code, so failures are returned as values
// instead of being thrown.
constexpr auto as_tuple = asio::as_tuple(use_awaitable);
// A single deadline covers both the TCP connect and the TLS handshake, because it is cleared only
// after both have finished.
constexpr std::chrono::seconds connect_timeout{30};

// Both halves share the stream; every operation on it runs on its strand, so a
// read and a write may be outstanding together as the stream allows.
struct SharedStream {
  // Members are initialized in declaration order, so strand and tls exist before ws is built from
  // them. Moving ws above them would build the stream from an empty context.
  SharedStream(Strand s, std::shared_ptr<ssl::context> context)
      : strand(std::move(s)), tls(std::move(context)), ws(strand, *tls) {}
  Strand strand;
  std::shared_ptr<ssl::context> tls;  // outlives the stream that refers to it
  Stream ws;
  // Set by the first close, before that close is awaited. After it is set, every send and every
  // further close fails.
  bool close_sent = false;
};

constexpr std::string_view already_closed = "Trying to work with closed connection";

shell::Task<base::Status> do_send(std::shared_ptr<SharedStream> s, WsMessage message) {
  // No data frame may follow our close frame.
  if (s->close_sent) co_return base::fail(std::string(already_closed));
  // Chooses the opcode of the next frame, text or binary, from the message kind.
  s->ws.text(message.kind == WsMessage::Kind::text);
  auto [ec, written] = co_await s->ws.async_write(asio::buffer(message.payload), as_tuple);
  if (ec) co_return base::fail(ec.message());
  co_return base::Status{};
}

shell::Task<base::Status> do_close(std::shared_ptr<SharedStream> s) {
  if (s->close_sent) co_return base::fail(std::string(already_closed));
  // Set before the await, so a send that runs on the strand while the closing handshake is pending
  // is refused. A close that fails stays marked and cannot be retried.
  s->close_sent = true;
  auto [ec] = co_await s->ws.async_close(websocket::close_code::normal, as_tuple);
  if (ec) co_return base::fail(ec.message());
  co_return base::Status{};
}

shell::Task<WsReadItem> do_read(std::shared_ptr<SharedStream> s) {
  // A fresh buffer for each call. async_read completes only when a whole message has arrived,
  // however many frames it spans.
  beast::flat_buffer buffer;
  auto [ec, read] = co_await s->ws.async_read(buffer, as_tuple);
  WsReadItem item;
  // A read pending while we close is finished as aborted once the closing handshake is done.
  if (ec == websocket::error::closed || (ec == asio::error::operation_aborted && s->close_sent)) {
    item.kind = WsReadItem::Kind::end;
    co_return item;
  }
  if (ec) {
    item.kind = WsReadItem::Kind::error;
    item.error = ec.message();
    co_return item;
  }
  item.kind = WsReadItem::Kind::message;
  // got_text reports the opcode of the message that was just read.
  item.message.kind = s->ws.got_text() ? WsMessage::Kind::text : WsMessage::Kind::binary;
  auto data = buffer.cdata();
  const auto* bytes = static_cast<const std::uint8_t*>(data.data());
  item.message.payload.assign(bytes, bytes + data.size());
  co_return item;
}

class BeastWriter final : public WsWriter {
 public:
  explicit BeastWriter(std::shared_ptr<SharedStream> s) : stream_(std::move(s)) {}
  shell::Task<base::Status> send(WsMessage message) override {
    // The operation runs on the stream's strand, and the caller only awaits its result. The copied
    // shared_ptr keeps the stream alive until the operation ends.
    co_return co_await asio::co_spawn(stream_->strand, do_send(stream_, std::move(message)), use_awaitable);
  }
  shell::Task<base::Status> close() override {
    co_return co_await asio::co_spawn(stream_->strand, do_close(stream_), use_awaitable);
  }

 private:
  std::shared_ptr<SharedStream> stream_;
};

class BeastReader final : public WsReader {
 public:
  explicit BeastReader(std::shared_ptr<SharedStream> s) : stream_(std::move(s)) {}
  shell::Task<WsReadItem> next() override {
    co_return co_await asio::co_spawn(stream_->strand, do_read(stream_), use_awaitable);
  }

 private:
  std::shared_ptr<SharedStream> stream_;
};

// The handshake error alone says only "certificate verify failed"; the
// verification result says why.
std::string tls_failure(const boost::system::error_code& ec, const ssl_st* ssl) {
  // When no refusal reason is available, only the handshake error is reported.
  auto refusal = shell::net::certificate_refusal(ssl);
  if (!refusal) return ec.message();
  return ec.message() + ": " + *refusal;
}

shell::Task<base::Result<WsConnection>> do_connect(WsRequest request, Strand strand) {
  asio::ip::tcp::resolver resolver(strand);
  auto [resolve_ec, endpoints] = co_await resolver.async_resolve(request.host, std::to_string(request.port), as_tuple);
  if (resolve_ec) co_return base::fail(resolve_ec.message());

  // The TLS context is owned by SharedStream together with the stream that uses it.
  auto stream = std::make_shared<SharedStream>(strand, shell::net::client_tls_context());
  auto& tcp = beast::get_lowest_layer(stream->ws);
  tcp.expires_after(connect_timeout);
  auto [connect_ec, peer] = co_await tcp.async_connect(endpoints, as_tuple);
  if (connect_ec) co_return base::fail(connect_ec.message());

  SSL* ssl_handle = stream->ws.next_layer().native_handle();
  // The expected server name is set before the handshake, so certificate verification checks the
  // host name that was requested.
  shell::net::set_expected_server(ssl_handle, request.host, shell::net::host_kind(request.host));
  auto [tls_ec] = co_await stream->ws.next_layer().async_handshake(ssl::stream_base::client, as_tuple);
  if (tls_ec) co_return base::fail(tls_failure(tls_ec, ssl_handle));

  // The TCP deadline is removed so that it cannot cut off a long session. From here on, idle and
  // handshake limits come from the WebSocket suggested client timeouts.
  tcp.expires_never();
  stream->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
  // The headers are copied into the decorator because the request does not outlive this coroutine,
  // while the decorator is applied during the handshake.
  stream->ws.set_option(websocket::stream_base::decorator([headers = request.headers](websocket::request_type& r) {
    for (const auto& [name, value] : headers) r.set(name, value);
  }));
  // The Host value carries the port only when it is not 443. For example, port 8443 gives
  // "example.org:8443".
  auto host = request.port == 443 ? request.host : request.host + ":" + std::to_string(request.port);
  auto [handshake_ec] = co_await stream->ws.async_handshake(host, request.target, as_tuple);
  if (handshake_ec) co_return base::fail(handshake_ec.message());

  WsConnection connection;
  // Both halves hold the same SharedStream, which is destroyed only after both halves and any
  // pending operation have released it.
  connection.writer = std::make_unique<BeastWriter>(stream);
  connection.reader = std::make_unique<BeastReader>(stream);
  co_return connection;
}

}  // namespace

shell::Task<base::Result<WsConnection>> connect_websocket(WsRequest request) {
  // Each connection gets its own strand, built on the executor of the coroutine that called this
  // function.
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(strand, do_connect(std::move(request), strand), use_awaitable);
}

}  // namespace audio_manager::asr
