/*
 * Opens the connection an event stream is read over. open_transport accepts only http and https,
 * resolves the host and connects to the first endpoint that answers. It returns a plain TCP
 * transport, or a TLS one whose handshake checks the certificate against the host. StreamTransport
 * adapts any Asio stream to Transport's read_some and write, reporting errors through an
 * error_code rather than exceptions. A failure is given as a null result with its text in
 * `failure`.
 */
#include "http_transport.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "shell/net/tls_context.hpp"
#include "shell/net/tls_peer.hpp"

namespace sse {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

template <class Stream>
class StreamTransport : public Transport {
 public:
  template <class... Args>
  explicit StreamTransport(Args&&... args) : stream_(std::forward<Args>(args)...) {}

  shell::Task<std::size_t> read_some(asio::mutable_buffer buffer, error_code& ec) override {
    // as_tuple returns the error with the byte count instead of throwing, so the count is valid
    // even when ec is set.
    auto [e, n] = co_await stream_.async_read_some(buffer, use_tuple);
    ec = e;
    co_return n;
  }
  shell::Task<> write(asio::const_buffer buffer, error_code& ec) override {
    // async_write keeps writing until the whole buffer is sent or an error occurs.
    auto [e, n] = co_await asio::async_write(stream_, buffer, use_tuple);
    ec = e;
  }

 protected:
  Stream stream_;
};

using PlainTransport = StreamTransport<tcp::socket>;

// Holds the TLS settings so that they outlive the stream built on them.
struct TlsSettings {
  std::shared_ptr<asio::ssl::context> tls_context;
};

// TlsSettings is listed first among the bases, so the shared context is built before the SSL
// stream that uses it and destroyed after it.
class TlsTransport final : private TlsSettings, public StreamTransport<asio::ssl::stream<tcp::socket>> {
 public:
  TlsTransport(tcp::socket socket, std::shared_ptr<asio::ssl::context> context)
      : TlsSettings{std::move(context)}, StreamTransport(std::move(socket), *tls_context) {}

  // Verifies the peer's chain and that its certificate names `host`.
  shell::Task<> handshake(const std::string& host, shell::net::HostKind kind, std::string& failure) {
    // The expected server is set before the handshake so that verification can check the
    // certificate against `host`.
    shell::net::set_expected_server(stream_.native_handle(), host, kind);
    auto [ec] = co_await stream_.async_handshake(asio::ssl::stream_base::client, use_tuple);
    if (!ec) co_return;
    // Reports a certificate refusal with its reason, and any other failure with the handshake
    // error.
    if (auto refusal = shell::net::certificate_refusal(stream_.native_handle())) {
      failure = "TLS handshake failed: certificate verify failed: " + *refusal;
    } else {
      failure = "TLS handshake failed: " + ec.message();
    }
  }
};

}  // namespace

// Any scheme other than https maps to 80. open_transport has already limited the scheme to http
// and https.
std::uint16_t default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

shell::Task<std::unique_ptr<Transport>> open_transport(const boost::urls::url& url, std::string& failure) {
  auto scheme = url.scheme();
  if (scheme != "http" && scheme != "https") {
    failure = "unsupported URL scheme: " + std::string(scheme);
    co_return nullptr;
  }
  std::string host = url.host_address();
  auto port = url.has_port() ? url.port_number() : default_port(scheme);
  // An explicit port of 0, or a port given as a bare colon, leaves no port to connect to.
  if (host.empty() || (url.has_port() && port == 0)) {
    failure = "invalid URL: no host or port to connect to";
    co_return nullptr;
  }

  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  // The resolver does not take part in per-operation cancellation; without
  // this a stream stopped during a slow name lookup would wait for it.
  auto cancellation = (co_await asio::this_coro::cancellation_state).slot();
  // The handler captures the resolver by reference and is cleared right after resolving, so it
  // never outlives the resolver.
  if (cancellation.is_connected()) cancellation.assign([&resolver](asio::cancellation_type) { resolver.cancel(); });
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service, use_tuple);
  if (cancellation.is_connected()) cancellation.clear();
  if (resolve_error) {
    failure = "error resolving host: " + resolve_error.message();
    co_return nullptr;
  }
  tcp::socket socket(executor);
  auto [connect_error, endpoint] = co_await asio::async_connect(socket, endpoints, use_tuple);
  if (connect_error) {
    failure = "error connecting: " + connect_error.message();
    co_return nullptr;
  }
  // Turns off Nagle batching so the small request goes out at once. The error_code overload keeps
  // this call from throwing.
  socket.set_option(tcp::no_delay(true), connect_error);

  if (scheme == "http") co_return std::make_unique<PlainTransport>(std::move(socket));
  auto tls = std::make_unique<TlsTransport>(std::move(socket), shell::net::client_tls_context());
  // An IPv4 or IPv6 literal is verified as an address rather than a host name.
  const bool literal_address =
      url.host_type() == boost::urls::host_type::ipv4 || url.host_type() == boost::urls::host_type::ipv6;
  co_await tls->handshake(host, literal_address ? shell::net::HostKind::address : shell::net::HostKind::name, failure);
  // Success is judged by `failure` staying empty, so the caller must pass an empty string.
  if (!failure.empty()) co_return nullptr;
  co_return tls;
}

}  // namespace sse
