#include "loopback_http_server.hpp"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <set>

namespace sse_test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// Takes the text between the first two spaces of the request line: "GET /events?a=1 HTTP/1.1"
// yields "/events?a=1". Returns empty when there are fewer than two spaces.
std::string Exchange::target() const {
  auto first_space = request_.find(' ');
  auto second_space = request_.find(' ', first_space + 1);
  if (first_space == std::string::npos || second_space == std::string::npos) return {};
  return request_.substr(first_space + 1, second_space - first_space - 1);
}

namespace {

template <class Stream>
class StreamExchange final : public Exchange {
 public:
  explicit StreamExchange(Stream& stream) : stream_(stream) {}

  // read_until may read past the blank line that ends the head. n is the offset just after it, so
  // the head keeps the blank line and any surplus body bytes go to read_ahead_ for read_bytes.
  // Returns false if the client closes or the read fails first.
  bool read_request() {
    std::string head;
    error_code ec;
    auto n = asio::read_until(stream_, asio::dynamic_buffer(head), "\r\n\r\n", ec);
    if (ec) return false;
    request_ = head.substr(0, n);
    read_ahead_ = head.substr(n);
    return true;
  }
  // Serves buffered bytes first and reads only the shortfall from the socket: with count 10 and 4
  // bytes buffered, it reads up to 6 more. On end of stream or an error the result is cut to what
  // arrived.
  std::string read_bytes(std::size_t count) override {
    std::string bytes = read_ahead_.substr(0, count);
    read_ahead_.erase(0, bytes.size());
    auto have = bytes.size();
    bytes.resize(count);
    error_code ec;
    have += asio::read(stream_, asio::buffer(bytes.data() + have, count - have), ec);
    bytes.resize(have);
    return bytes;
  }
  bool send(std::string_view bytes) override {
    error_code ec;
    asio::write(stream_, asio::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }
  // Reads and discards input until a read fails, which happens when the client closes or stop()
  // shuts the socket down.
  void wait_for_client_close() override {
    char scratch[4096];
    error_code ec;
    while (!ec) stream_.read_some(asio::buffer(scratch), ec);
  }

 private:
  Stream& stream_;
  std::string read_ahead_;  // bytes read past the request head
};

}  // namespace

struct LoopbackHttpServer::Impl {
  Script script;
  std::optional<asio::ssl::context> tls;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread accept_thread;

  mutable std::mutex lock;
  mutable std::condition_variable changed;
  std::vector<std::thread> connections;
  std::set<int> open_sockets;
  std::vector<std::string> requests;
  std::size_t closed = 0;
  bool stopping = false;

  // The lock is taken only after accept returns, so a connection accepted while stop() runs is
  // seen with stopping set and dropped. The descriptor and the thread are registered under that
  // same lock, so stop() can reach every connection it must shut down and join.
  void accept_loop() {
    for (;;) {
      tcp::socket socket(io);
      error_code ec;
      acceptor.accept(socket, ec);
      std::lock_guard guard(lock);
      if (ec || stopping) return;
      open_sockets.insert(socket.native_handle());
      connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  // The descriptor is saved before the socket is used because serve erases it from open_sockets
  // under the lock before closing the socket, so stop() never shuts down a descriptor after its
  // close. A failed TLS handshake skips the script but still counts as a closed connection.
  void serve(tcp::socket socket) {
    int fd = socket.native_handle();
    if (tls) {
      asio::ssl::stream<tcp::socket&> stream(socket, *tls);
      error_code ec;
      stream.handshake(asio::ssl::stream_base::server, ec);
      if (!ec) run_script(stream);
    } else {
      run_script(socket);
    }
    std::lock_guard guard(lock);
    open_sockets.erase(fd);
    error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    ++closed;
    changed.notify_all();
  }

  template <class Stream>
  void run_script(Stream& stream) {
    StreamExchange<Stream> exchange(stream);
    // A connection that closes before sending a full head is not recorded, and the script never
    // runs for it.
    if (!exchange.read_request()) return;
    {
      std::lock_guard guard(lock);
      requests.push_back(exchange.request());
    }
    script(exchange);
  }

  void stop() {
    {
      std::lock_guard guard(lock);
      stopping = true;
      // shutdown(2) wakes threads blocked on these sockets; the sockets
      // themselves stay owned by their threads.
      ::shutdown(acceptor.native_handle(), SHUT_RDWR);
      for (int fd : open_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    // The accept thread is joined before the thread list is taken, so no connection thread can be
    // added after the swap.
    accept_thread.join();
    std::vector<std::thread> threads;
    {
      std::lock_guard guard(lock);
      threads.swap(connections);
    }
    for (auto& t : threads) t.join();
  }
};

LoopbackHttpServer::LoopbackHttpServer(Script script, std::optional<TlsFiles> tls)
    : impl_(std::make_unique<Impl>()), tls_(tls.has_value()) {
  impl_->script = std::move(script);
  if (tls) {
    impl_->tls.emplace(asio::ssl::context::tls_server);
    impl_->tls->use_certificate_chain_file(tls->certificate);
    impl_->tls->use_private_key_file(tls->key, asio::ssl::context::pem);
  }
  // Port 0 lets the system pick a free port, which is read back from the bound socket. The accept
  // thread starts last, once the script, the TLS context and the listener are ready.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() { impl_->stop(); }

std::string LoopbackHttpServer::url(std::string_view path, std::string_view host) const {
  return std::string(tls_ ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port_) +
         std::string(path);
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->requests;
}

bool LoopbackHttpServer::wait_for_closed_connections(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock guard(impl_->lock);
  return impl_->changed.wait_for(guard, timeout, [&] { return impl_->closed >= count; });
}

// The final CRLF ends the head, so each extra header must carry its own CRLF.
std::string event_stream_head(std::string_view extra_headers) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n" +
         std::string(extra_headers) + "\r\n";
}

// Frames bytes for chunked transfer encoding as the size in hex, CRLF, the bytes, then CRLF; 26
// bytes give a "1a" size line.
std::string chunk(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

}  // namespace sse_test
