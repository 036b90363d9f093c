#include "mock_provider.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace audio_manager::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
// Awaited operations return their error_code, and any result, as a tuple instead of throwing, so
// each coroutine checks or drops errors itself.
constexpr auto as_tuple = asio::as_tuple(use_awaitable);

// ---- connection -------------------------------------------------------------------

using ServerStream = websocket::stream<ssl::stream<beast::tcp_stream>>;

// Shared by the test-facing MockConnection and the serve coroutine, each holding it through a
// shared_ptr.
struct MockConnection::Impl {
  explicit Impl(ServerStream s) : ws(std::move(s)) {}

  // Reset by the server before its io_context goes, even while a test still holds the connection.
  std::optional<ServerStream> ws;
  // Filled by serve before the connection is queued and not written afterwards, so request() reads
  // it without the lock.
  UpgradeRequest request;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<PeerMessage> inbox;
  // Set once the read loop has finished. receive still hands out queued messages first.
  bool ended = false;
  bool closing = false;  // on the server's thread

  // A nullopt marks the end of the stream. Waiters are notified after the lock is released.
  void push(std::optional<PeerMessage> message) {
    {
      std::lock_guard guard(lock);
      if (message)
        inbox.push_back(std::move(*message));
      else
        ended = true;
    }
    changed.notify_all();
  }

  // Runs `op` on the server's thread and waits for it.
  template <class Op>
  void on_server(Op op) {
    // get() rethrows what op throws. It blocks until the server's thread runs op, so it must not
    // be called from that thread.
    auto done = asio::co_spawn(ws->get_executor(), std::move(op), asio::use_future);
    done.get();
  }
};

MockConnection::MockConnection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
MockConnection::~MockConnection() = default;

const UpgradeRequest& MockConnection::request() const { return impl_->request; }

std::optional<PeerMessage> MockConnection::receive(std::chrono::milliseconds timeout) {
  std::unique_lock guard(impl_->lock);
  // Returns nullopt on timeout, or once the inbox is drained after the end.
  impl_->changed.wait_for(guard, timeout, [&] { return !impl_->inbox.empty() || impl_->ended; });
  if (impl_->inbox.empty()) return std::nullopt;
  auto message = std::move(impl_->inbox.front());
  impl_->inbox.pop_front();
  return message;
}

void MockConnection::send_text(const std::string& text) {
  auto impl = impl_;
  // The lambda owns copies of impl and text, so the Impl and the write buffer stay alive across
  // the asynchronous write. Write errors are discarded.
  impl->on_server([impl, text]() -> asio::awaitable<void> {
    // The frame type stays set for later writes, so each send sets its own.
    impl->ws->text(true);
    co_await impl->ws->async_write(asio::buffer(text), as_tuple);
  });
}

void MockConnection::send_binary(const std::string& bytes) {
  auto impl = impl_;
  impl->on_server([impl, bytes]() -> asio::awaitable<void> {
    impl->ws->binary(true);
    co_await impl->ws->async_write(asio::buffer(bytes), as_tuple);
  });
}

void MockConnection::send_ping() {
  auto impl = impl_;
  impl->on_server([impl]() -> asio::awaitable<void> { co_await impl->ws->async_ping({}, as_tuple); });
}

// Unlike the other sends, this does not wait. The close reply arrives through the read pending in
// serve, which then pushes a close message.
void MockConnection::close() {
  auto impl = impl_;
  // The pending read completes the handshake; the close itself only sends.
  asio::co_spawn(
      impl->ws->get_executor(),
      [impl]() -> asio::awaitable<void> {
        // Set on the server's thread before the close starts, so the read loop can treat the
        // aborted read as a close.
        impl->closing = true;
        co_await impl->ws->async_close(websocket::close_code::normal, as_tuple);
      },
      asio::detached);
}

void MockConnection::reset() {
  auto impl = impl_;
  impl->on_server([impl]() -> asio::awaitable<void> {
    auto& socket = beast::get_lowest_layer(*impl->ws).socket();
    boost::system::error_code ignored;
    // Linger with zero timeout makes close reset the TCP connection rather than end it in order,
    // so the client sees neither a FIN nor a close frame.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    co_return;
  });
}

// ---- server -----------------------------------------------------------------------

struct MockProviderServer::Impl {
  ssl::context tls{ssl::context::tls_server};
  // Concurrency hint of one: only the thread started in the constructor runs this context.
  asio::io_context context{1};
  tcp::acceptor acceptor{context};
  std::thread thread;
  // Becomes ready once run() returns, which lets the destructor bound its wait.
  std::future<void> ran_out;

  std::mutex lock;
  std::condition_variable changed;
  std::function<std::optional<int>(const UpgradeRequest&)> check;
  Script script;
  std::deque<std::shared_ptr<MockConnection>> accepted;
  // Every stream a `serve` holds, from the TLS handshake on; only touched on the server's thread.
  std::vector<std::weak_ptr<MockConnection::Impl>> streams;
  bool stopping = false;  // on the server's thread
  // Counts every accepted TCP connection, including those whose TLS handshake or upgrade later
  // fails or is refused.
  std::size_t connections = 0;

  // A coroutine suspended on a websocket operation holds the stream's shared state, and that
  // state may hold the coroutine (a read parked behind a close): a cycle nothing breaks once
  // the stream is gone. So none is left suspended: closing the sockets fails whatever they
  // wait for, and every coroutine ends on the error.
  void stop_serving() {
    stopping = true;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    for (auto& weak : streams)
      if (auto impl = weak.lock()) beast::get_lowest_layer(*impl->ws).socket().close(ignored);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(as_tuple);
      // Closing the acceptor fails the pending accept, which ends the loop.
      if (ec || stopping) co_return;
      {
        std::lock_guard guard(lock);
        ++connections;
      }
      // Each handshake in its own coroutine, so a failed one cannot end the loop.
      asio::co_spawn(context, serve(std::move(socket)), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    // A serve that starts after stop_serving returns before its socket can enter the list that was
    // already walked.
    if (stopping) co_return;
    auto impl = std::make_shared<MockConnection::Impl>(ServerStream(beast::tcp_stream(std::move(socket)), tls));
    // Registered before the TLS handshake so that stop_serving can close a socket still stuck in
    // it.
    streams.push_back(impl);
    auto& ws = *impl->ws;
    auto [tls_ec] = co_await ws.next_layer().async_handshake(ssl::stream_base::server, as_tuple);
    if (tls_ec) co_return;

    beast::flat_buffer buffer;
    http::request<http::string_body> upgrade;
    auto [read_ec, read] = co_await http::async_read(ws.next_layer(), buffer, upgrade, as_tuple);
    if (read_ec) co_return;
    auto& request = impl->request;
    request.target = std::string(upgrade.target());
    for (const auto& field : upgrade) {
      std::string name(field.name_string());
      // Names are lowercased so tests look headers up in one case; a repeated field keeps its last
      // value.
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      request.headers[name] = std::string(field.value());
    }
    std::function<std::optional<int>(const UpgradeRequest&)> decide;
    {
      std::lock_guard guard(lock);
      // Copied under the lock and called outside it, so the check never runs while the lock is
      // held.
      decide = check;
    }
    // A returned status refuses the upgrade: the server sends a response with that status and a
    // "refused" body, then shuts TLS down, ignoring errors. No check, or nullopt, lets the
    // handshake go on.
    if (auto status = decide ? decide(request) : std::nullopt) {
      http::response<http::string_body> refusal{static_cast<http::status>(*status), upgrade.version()};
      refusal.body() = "refused";
      refusal.prepare_payload();
      co_await http::async_write(ws.next_layer(), refusal, as_tuple);
      co_await ws.next_layer().async_shutdown(as_tuple);
      co_return;
    }
    auto [accept_ec] = co_await ws.async_accept(upgrade, as_tuple);
    if (accept_ec) co_return;

    // Read under the lock once per connection, so set_script affects only connections accepted
    // later.
    Script acts;
    {
      std::lock_guard guard(lock);
      // Visible to accept_next only after a successful upgrade.
      accepted.push_back(std::make_shared<MockConnection>(impl));
      acts = script;
    }
    changed.notify_all();

    if (acts.greeting) {
      impl->ws->text(true);
      co_await impl->ws->async_write(asio::buffer(*acts.greeting), as_tuple);
    }
    // The next read fails, so the loop ends without a close message and only the end is pushed.
    // after_reset runs on the server's thread.
    if (acts.reset_after_handshake) {
      auto& raw = beast::get_lowest_layer(*impl->ws).socket();
      boost::system::error_code ignored;
      raw.set_option(asio::socket_base::linger(true, 0), ignored);
      raw.close(ignored);
      if (acts.after_reset) acts.after_reset();
    }

    // Only the first message received gets first_answer.
    for (bool first = true;; first = false) {
      beast::flat_buffer message;
      auto [ec, size] = co_await impl->ws->async_read(message, as_tuple);
      // A read pending during our own close ends as aborted once the client has answered.
      if (ec == websocket::error::closed || (ec == asio::error::operation_aborted && impl->closing)) {
        impl->push(PeerMessage{PeerMessage::Kind::close, {}});
        break;
      }
      // Any other error ends the loop without a close message.
      if (ec) break;
      auto kind = impl->ws->got_text() ? PeerMessage::Kind::text : PeerMessage::Kind::binary;
      impl->push(PeerMessage{kind, beast::buffers_to_string(message.cdata())});
      if (first && acts.first_answer) {
        impl->ws->text(true);
        co_await impl->ws->async_write(asio::buffer(*acts.first_answer), as_tuple);
      }
    }
    // Always pushed, so a receive still waiting wakes and returns.
    impl->push(std::nullopt);
  }
};

MockProviderServer::MockProviderServer(const std::string& cert_file, const std::string& key_file)
    : impl_(std::make_unique<Impl>()) {
  impl_->tls.use_certificate_chain_file(cert_file);
  impl_->tls.use_private_key_file(key_file, ssl::context::pem);
  // Port 0 lets the system choose a free port, which port() reads back.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  // The accept loop is spawned before run(), so the context has work and does not return at once.
  asio::co_spawn(impl_->context, impl_->accept_loop(), asio::detached);
  std::promise<void> ran_out;
  impl_->ran_out = ran_out.get_future();
  impl_->thread = std::thread([this, done = std::move(ran_out)]() mutable {
    impl_->context.run();
    done.set_value();
  });
}

MockProviderServer::~MockProviderServer() {
  // Posted because the sockets and the stream list are touched only on the server's thread.
  asio::post(impl_->context, [this] { impl_->stop_serving(); });
  // With every socket closed the context runs out of work; the bound only guards against a hang.
  if (impl_->ran_out.wait_for(30s) != std::future_status::ready) impl_->context.stop();
  impl_->thread.join();
  // Connections a test still holds must not keep streams of a context that is going away.
  for (auto& weak : impl_->streams)
    if (auto impl = weak.lock()) impl->ws.reset();
}

void MockProviderServer::set_script(Script script) {
  std::lock_guard guard(impl_->lock);
  impl_->script = std::move(script);
}

std::uint16_t MockProviderServer::port() const { return impl_->acceptor.local_endpoint().port(); }

void MockProviderServer::set_upgrade_check(std::function<std::optional<int>(const UpgradeRequest&)> check) {
  std::lock_guard guard(impl_->lock);
  impl_->check = std::move(check);
}

std::shared_ptr<MockConnection> MockProviderServer::accept_next(std::chrono::milliseconds timeout) {
  std::unique_lock guard(impl_->lock);
  // Returns nullptr on timeout. Connections come out in the order their upgrades completed.
  if (!impl_->changed.wait_for(guard, timeout, [&] { return !impl_->accepted.empty(); })) return nullptr;
  auto connection = impl_->accepted.front();
  impl_->accepted.pop_front();
  return connection;
}

std::size_t MockProviderServer::tcp_connections() const {
  std::lock_guard guard(impl_->lock);
  return impl_->connections;
}

}  // namespace audio_manager::testing
