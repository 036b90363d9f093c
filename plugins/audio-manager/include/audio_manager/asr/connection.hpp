#pragma once
// The WebSocket transport of a recognition session as the client sees it: a
// connection split into a writer half and a reader half that different tasks
// use at the same time. The connection stays open while either half exists.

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

}  // namespace audio_manager::asr
