#pragma once
// A scripted HTTP(S) server on 127.0.0.1 for the stream tests: each accepted
// connection runs the test's script on its own thread, with the request head
// already read. Stopping it ends every connection and joins every thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sse_test {

struct TlsFiles {
  std::string certificate;
  std::string key;
};

// One accepted connection as the script sees it.
class Exchange {
 public:
  virtual ~Exchange() = default;
  const std::string& request() const { return request_; }
  // The path and query of the request line.
  std::string target() const;
  // The next `count` bytes after the request head (the request body); fewer
  // when the client goes first.
  virtual std::string read_bytes(std::size_t count) = 0;
  // False once the client has gone.
  virtual bool send(std::string_view bytes) = 0;
  // Blocks until the client closes the connection (or the server stops).
  virtual void wait_for_client_close() = 0;

 protected:
  std::string request_;
};

class LoopbackHttpServer {
 public:
  using Script = std::function<void(Exchange&)>;

  explicit LoopbackHttpServer(Script script, std::optional<TlsFiles> tls = std::nullopt);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT" + path, or https with `host` in place of the address.
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

  // Request heads received so far, in arrival order.
  std::vector<std::string> requests() const;
  // Waits until `count` connections have ended; false on time-out.
  bool wait_for_closed_connections(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  bool tls_ = false;
};

// Response heads the scripts use.
std::string event_stream_head(std::string_view extra_headers = {});
std::string chunk(std::string_view bytes);

}  // namespace sse_test
