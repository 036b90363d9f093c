#pragma once
// The WebSocket transport of a recognition session: a TLS connection split into
// a writer half and a reader half that different tasks use at the same time.
// The connection stays open while either half exists.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "shell/runtime.hpp"

namespace audio_manager::asr {

struct WsMessage {
  enum class Kind { text, binary };
  Kind kind = Kind::binary;
  std::vector<std::uint8_t> payload;

  static WsMessage text(std::string_view text) { return {Kind::text, {text.begin(), text.end()}}; }
  static WsMessage binary(std::vector<std::uint8_t> bytes) { return {Kind::binary, std::move(bytes)}; }
};

// One item of the reader half: a message, a read error, or the end of the
// connection after its closing handshake.
struct WsReadItem {
  enum class Kind { message, error, end };
  Kind kind = Kind::end;
  WsMessage message;
  std::string error;
};

class WsWriter {
 public:
  virtual ~WsWriter() = default;
  // Sends one message and flushes it.
  virtual shell::Task<base::Status> send(WsMessage message) = 0;
  // Sends a close frame and flushes it.
  virtual shell::Task<base::Status> close() = 0;
};

class WsReader {
 public:
  virtual ~WsReader() = default;
  // Control frames are answered inside and never returned.
  virtual shell::Task<WsReadItem> next() = 0;
};

struct WsConnection {
  std::unique_ptr<WsWriter> writer;
  std::unique_ptr<WsReader> reader;
};

struct WsRequest {
  std::string host;
  std::uint16_t port = 443;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
};

// Parses a "wss://" URL; characters the WHATWG URL Standard percent-encodes in
// a query are encoded in the target, and a fragment is not sent.
base::Result<WsRequest> parse_wss_url(std::string_view url);

// Resolves, connects over TCP, verifies the server certificate against the
// trusted roots and the host name, then performs the opening handshake.
shell::Task<base::Result<WsConnection>> connect_websocket(WsRequest request);

}  // namespace audio_manager::asr
