#pragma once
// A recognition provider's side of the WebSocket connection, on loopback with
// TLS, driven from the test thread: it shows each upgrade request to a check
// that may refuse it, records what the client sends, and sends, pings, closes
// or resets on request.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace audio_manager::testing {

using namespace std::chrono_literals;

struct UpgradeRequest {
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct PeerMessage {
  enum class Kind { text, binary, close };
  Kind kind = Kind::close;
  std::string data;
};

class MockConnection {
 public:
  struct Impl;
  explicit MockConnection(std::shared_ptr<Impl> impl);
  ~MockConnection();

  const UpgradeRequest& request() const;
  // The next message from the client; a close frame shows as Kind::close.
  // Empty once the connection has ended or when nothing came in time.
  std::optional<PeerMessage> receive(std::chrono::milliseconds timeout = 10s);
  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);
  void send_ping();
  // Starts the closing handshake.
  void close();
  // Aborts the TCP connection with a reset.
  void reset();

 private:
  std::shared_ptr<Impl> impl_;
};

class MockProviderServer {
 public:
  MockProviderServer(const std::string& cert_file, const std::string& key_file);
  ~MockProviderServer();
  MockProviderServer(const MockProviderServer&) = delete;
  MockProviderServer& operator=(const MockProviderServer&) = delete;

  // What every connection accepted from now on does by itself, before and
  // beside what the test asks of it.
  struct Script {
    std::optional<std::string> greeting = {};      // a text sent right after the handshake
    bool reset_after_handshake = false;            // then the TCP connection is reset
    std::function<void()> after_reset = {};        // called on the server's thread once it is
    std::optional<std::string> first_answer = {};  // a text sent in answer to the client's first message
  };
  void set_script(Script script);

  std::uint16_t port() const;
  // Returns an HTTP status to refuse the upgrade, or nothing to accept it.
  void set_upgrade_check(std::function<std::optional<int>(const UpgradeRequest&)> check);
  // The next connection whose upgrade was accepted.
  std::shared_ptr<MockConnection> accept_next(std::chrono::milliseconds timeout = 10s);
  // TCP connections accepted so far, refused or not.
  std::size_t tcp_connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace audio_manager::testing
