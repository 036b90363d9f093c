#pragma once
// Opening the WebSocket transport of a recognition session: a TLS connection
// whose halves are the writer and reader of audio_manager/asr/connection.hpp.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio_manager/asr/connection.hpp"

namespace audio_manager::asr {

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
