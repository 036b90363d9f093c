#pragma once
// ByteDance streaming recognition: the binary framing, the full client request
// and the bearer-header connection.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "asr/ws_client/connection.hpp"
#include "audio_manager/asr/bytedance.hpp"
#include "shell/json.hpp"

namespace audio_manager::asr {

namespace bytedance {

inline constexpr std::uint8_t protocol_version = 1;
inline constexpr std::uint8_t full_client_request = 1;
inline constexpr std::uint8_t audio_only_request = 2;
inline constexpr std::uint8_t full_server_response = 9;
inline constexpr std::uint8_t server_ack = 11;
inline constexpr std::uint8_t server_error_response = 15;
inline constexpr std::uint8_t no_serialization = 0;
inline constexpr std::uint8_t json_serialization = 1;
inline constexpr std::uint8_t no_compression = 0;
inline constexpr std::uint8_t gzip_compression = 1;

}  // namespace bytedance

// Nibble fields take their low 4 bits; the extension is a multiple of 4 bytes, at most 56.
std::vector<std::uint8_t> generate_header(std::uint8_t version, std::uint8_t message_type, std::uint8_t flags,
                                          std::uint8_t serialization, std::uint8_t compression, std::uint8_t reserved,
                                          std::span<const std::uint8_t> extension = {});
std::vector<std::uint8_t> generate_audio_default_header();

// One gzip member, deflate level 6, no name, modification time 0.
base::Result<std::vector<std::uint8_t>> compress_data(std::vector<std::uint8_t> data);
base::Result<std::vector<std::uint8_t>> decompress_data(std::span<const std::uint8_t> data);

// Header, 4-byte big-endian compressed length, compressed payload.
base::Result<std::vector<std::uint8_t>> client_frame(std::span<const std::uint8_t> header,
                                                      std::vector<std::uint8_t> payload);

using ResponseMap = std::map<std::string, shell::Json>;

// Decodes one server frame into "code", "seq", "payload_msg" and "payload_size".
base::Result<ResponseMap> parse_response(std::span<const std::uint8_t> message);

// The JSON text of the full client request, before compression.
std::string full_client_request_json(const ByteDanceToken& token);

}  // namespace audio_manager::asr
