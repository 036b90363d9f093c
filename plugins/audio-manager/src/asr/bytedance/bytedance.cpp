/*
 * Implements the ByteDance binary framing: a header of 4-bit fields, a 4-byte big-endian payload
 * length, then a gzip payload. Outgoing frames pass through generate_header, compress_data and
 * client_frame, and send_init_frame sends the JSON full client request this way. Incoming frames
 * go to parse_response, which reads the header and picks the body by message type. It then
 * inflates the body, checks its UTF-8 and parses the JSON. compress_data reuses one deflate stream
 * per thread, while decompress_data sets up a new inflate stream on every call.
 */
#include "asr/bytedance/bytedance.hpp"

#include <zlib.h>

#include "asr/models/provider_json.hpp"
#include "asr/models/uuid.hpp"
#include "audio_manager/asr/endpoints.hpp"

namespace audio_manager::asr {

namespace {

// zlib reads 15 as the largest window and the added 16 as a request for the gzip wrapper instead
// of the zlib one; deflate and inflate both use it.
constexpr int gzip_window_bits = 15 + 16;
constexpr int compression_level = 6;
constexpr int memory_level = 8;
constexpr std::string_view default_workflow = "audio_in,resample,partition,vad,fe,decode";

// Callers must pass at least 4 bytes, and parse_response checks the payload length before each
// call. Example: 00 00 01 2C gives 300.
std::uint32_t read_u32_be(std::span<const std::uint8_t> bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

std::string zlib_error(const z_stream& stream, int code) {
  if (stream.msg) return std::string("gzip: ") + stream.msg;
  return std::string("gzip: ") + zError(code);
}

// Index of the first byte that does not continue a valid UTF-8 sequence, if any.
std::optional<std::size_t> invalid_utf8_at(std::span<const std::uint8_t> text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::uint8_t c = text[i];
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // A lead byte of the form 110xxxxx opens a 2-byte sequence. min is the smallest code point
      // that length may encode, so a longer form of a smaller value is refused.
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return i;
      code = (code << 6) | (text[i + k] & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and UTF-16 surrogates. Example: C0 80 decodes
    // to 0, below min 0x80, so index i is returned.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> generate_header(std::uint8_t version, std::uint8_t message_type, std::uint8_t flags,
                                          std::uint8_t serialization, std::uint8_t compression, std::uint8_t reserved,
                                          std::span<const std::uint8_t> extension) {
  std::vector<std::uint8_t> header;
  header.reserve(4 + extension.size());
  // words counts 4-byte units, the fixed header included. Example: an 8-byte extension gives 3,
  // and version 1 makes the first byte 0x13; parse_response reads that nibble back as a 12-byte
  // header.
  const auto words = static_cast<std::uint8_t>(1 + extension.size() / 4);
  header.push_back(static_cast<std::uint8_t>(((version & 0x0F) << 4) | (words & 0x0F)));
  header.push_back(static_cast<std::uint8_t>(((message_type & 0x0F) << 4) | (flags & 0x0F)));
  header.push_back(static_cast<std::uint8_t>(((serialization & 0x0F) << 4) | (compression & 0x0F)));
  header.push_back(reserved);
  header.insert(header.end(), extension.begin(), extension.end());
  return header;
}

std::vector<std::uint8_t> generate_audio_default_header() {
  using namespace bytedance;
  // With the bytedance constants this yields 11 20 11 00: version 1 with one word, audio-only type
  // with no flags, then JSON serialization and gzip.
  return generate_header(protocol_version, audio_only_request, 0, json_serialization, gzip_compression, 0);
}

namespace {

// Setting up a deflate stream allocates a few hundred kilobytes; each thread
// keeps one and resets it, which starts every payload from a clean state.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    // deflateEnd runs only when init succeeded, because ready_ is set only after deflateInit2
    // returns Z_OK.
    if (ready_) deflateEnd(&stream_);
  }

  base::Result<z_stream*> fresh() {
    if (ready_) {
      // Reset keeps the level and window but clears the previous payload's state and totals, so
      // total_out counts only the next payload.
      deflateReset(&stream_);
      return &stream_;
    }
    int code =
        deflateInit2(&stream_, compression_level, Z_DEFLATED, gzip_window_bits, memory_level, Z_DEFAULT_STRATEGY);
    if (code != Z_OK) return base::fail(zlib_error(stream_, code));
    ready_ = true;
    return &stream_;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

base::Result<std::vector<std::uint8_t>> compress_data(std::vector<std::uint8_t> data) {
  // One per thread, so concurrent callers never share a stream and need no lock.
  thread_local Deflater deflater;
  auto fresh = deflater.fresh();
  if (!fresh) return base::fail(std::move(fresh).error());
  z_stream& stream = **fresh;
  // deflateBound gives the largest output for this input size, so one deflate call with Z_FINISH
  // can end the stream; any result but Z_STREAM_END is an error.
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = data.data();
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  int code = deflate(&stream, Z_FINISH);
  if (code != Z_STREAM_END) return base::fail(zlib_error(stream, code));
  out.resize(stream.total_out);
  return out;
}

// A provider's result is a few kilobytes of JSON; a payload that inflates past
// this is refused rather than allowed to take the process's memory.
constexpr std::size_t max_inflated_size = 16 * 1024 * 1024;

base::Result<std::vector<std::uint8_t>> decompress_data(std::span<const std::uint8_t> data) {
  z_stream stream{};
  int code = inflateInit2(&stream, gzip_window_bits);
  if (code != Z_OK) return base::fail(zlib_error(stream, code));
  std::vector<std::uint8_t> out;
  // Inflates in 16 KiB steps, so the output grows with the data and the size cap can be checked
  // after each step.
  std::uint8_t chunk[16384];
  stream.next_in = const_cast<std::uint8_t*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  do {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    code = inflate(&stream, Z_NO_FLUSH);
    if (code != Z_OK && code != Z_STREAM_END) {
      // Z_BUF_ERROR means no progress was possible, here because the input ran out before the gzip
      // trailer, so it is reported as truncation.
      std::string error = code == Z_BUF_ERROR ? "gzip: unexpected end of data" : zlib_error(stream, code);
      inflateEnd(&stream);
      return base::fail(std::move(error));
    }
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
    // The cap is checked after appending, so at most one chunk past the limit is held before the
    // call fails.
    if (out.size() > max_inflated_size) {
      inflateEnd(&stream);
      return base::fail("gzip: payload inflates beyond " + std::to_string(max_inflated_size) + " bytes");
    }
  } while (code != Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

base::Result<std::vector<std::uint8_t>> client_frame(std::span<const std::uint8_t> header,
                                                      std::vector<std::uint8_t> payload) {
  auto compressed = compress_data(std::move(payload));
  if (!compressed) return base::fail(std::move(compressed).error());
  // Example: a 300-byte compressed payload gives the length bytes 00 00 01 2C right after the
  // header.
  const auto size = static_cast<std::uint32_t>(compressed->size());
  std::vector<std::uint8_t> frame;
  frame.reserve(header.size() + 4 + compressed->size());
  frame.insert(frame.end(), header.begin(), header.end());
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(size >> shift));
  frame.insert(frame.end(), compressed->begin(), compressed->end());
  return frame;
}

base::Result<ResponseMap> parse_response(std::span<const std::uint8_t> message) {
  using namespace bytedance;
  if (message.size() < 4) return base::fail("short frame: " + std::to_string(message.size()) + " bytes");
  // The low nibble of the first byte counts 4-byte header words. 0 would give an empty header and
  // is refused, and so is a header longer than the frame.
  const std::size_t header_size = std::size_t{message[0] & 0x0Fu} * 4;
  if (header_size < 4 || header_size > message.size())
    return base::fail("short frame: header of " + std::to_string(header_size) + " bytes in a frame of " +
                       std::to_string(message.size()));
  const int message_type = message[1] >> 4;
  const int serialization = message[2] >> 4;
  const int compression = message[2] & 0x0F;
  const auto payload = message.subspan(header_size);
  const auto too_short = [&](std::size_t needed) {
    return base::fail("short frame: payload of " + std::to_string(payload.size()) + " bytes, type " +
                       std::to_string(message_type) + " needs " + std::to_string(needed));
  };

  ResponseMap result;
  std::optional<std::span<const std::uint8_t>> body;
  std::uint32_t size = 0;
  switch (message_type) {
    case server_error_response:
      if (payload.size() < 8) return too_short(8);
      result["code"] = read_u32_be(payload);
      size = read_u32_be(payload.subspan(4));
      body = payload.subspan(8);
      break;
    case server_ack:
      if (payload.size() < 4) return too_short(4);
      // seq is read as signed, so FF FF FF FF becomes -1; the length and body after it are
      // optional.
      result["seq"] = static_cast<std::int32_t>(read_u32_be(payload));
      if (payload.size() >= 8) {
        size = read_u32_be(payload.subspan(4));
        body = payload.subspan(8);
      }
      break;
    case full_server_response:
      if (payload.size() < 4) return too_short(4);
      size = read_u32_be(payload);
      body = payload.subspan(4);
      break;
    default:
      break;
  }

  if (body) {
    // inflated is declared outside the gzip branch because body is pointed into it and must stay
    // valid until the parsing below ends.
    std::vector<std::uint8_t> inflated;
    if (compression == gzip_compression) {
      auto decompressed = decompress_data(*body);
      if (!decompressed) return base::fail(std::move(decompressed).error());
      inflated = std::move(*decompressed);
      body = inflated;
    }
    // The body runs to the end of the frame; the length field goes only into payload_size and does
    // not cut it. With no serialization the body is dropped and payload_msg is absent.
    if (serialization != no_serialization) {
      if (auto bad = invalid_utf8_at(*body))
        return base::fail("invalid utf-8 sequence at byte " + std::to_string(*bad));
      if (serialization == json_serialization) {
        auto value = parse_provider_json(*body);
        if (!value) return base::fail(std::move(value).error());
        result["payload_msg"] = std::move(*value);
      } else {
        result["payload_msg"] = std::string(body->begin(), body->end());
      }
    }
  }
  result["payload_size"] = size;
  return result;
}

std::string full_client_request_json(const ByteDanceToken& token) {
  // Each empty optional part becomes a default-built record, so every key below still gets its
  // fallback value.
  const AudioConfig audio = token.audio.value_or(AudioConfig{});
  const RequestConfig request = token.request.value_or(RequestConfig{});
  const UserConfig user = token.user.value_or(UserConfig{});
  shell::Json payload = {
      {"app", {{"appid", token.app.appid}, {"cluster", token.app.cluster}, {"token", token.app.token}}},
      {"audio",
       {{"bits", audio.bits.value_or(16)},
        {"channel", audio.channel.value_or(1)},
        {"format", audio.format.value_or("raw")},
        {"language", audio.language.value_or("zh-CN")},
        {"rate", audio.rate.value_or(16000)}}},
      {"request",
       {{"nbest", request.nbest.value_or(1)},
        {"reqid", request.reqid ? *request.reqid : random_uuid_v4()},
        {"result_type", request.result_type.value_or("single")},
        {"sequence", request.sequence.value_or(1)},
        {"show_utterances", request.show_utterances.value_or(true)},
        {"workflow", request.workflow.value_or(std::string(default_workflow))}}},
      {"user", {{"uid", user.uid ? *user.uid : random_uuid_v4()}}},
  };
  return shell::dump_compact(payload);
}

base::Result<WsMessage> ByteDanceToken::send_init_frame() const {
  using namespace bytedance;
  auto json = full_client_request_json(*this);
  auto header = generate_header(protocol_version, full_client_request, 0, json_serialization, gzip_compression, 0);
  auto frame = client_frame(header, std::vector<std::uint8_t>(json.begin(), json.end()));
  if (!frame) return base::fail(std::move(frame).error());
  return WsMessage::binary(std::move(*frame));
}

shell::Task<base::Result<WsConnection>> ByteDanceToken::initialize() const {
  auto upgrade = parse_wss_url("wss://" + asr_endpoint(ProviderId::bytedance).authority() + "/api/v2/asr");
  if (!upgrade) co_return base::fail(std::move(upgrade).error());
  // Header values may not hold control bytes other than tab, since a CR or LF in the token would
  // split the upgrade request. Such a token fails here, before any connection is made.
  auto authorization = "Bearer; " + app.token;
  for (unsigned char c : authorization)
    if ((c < 0x20 && c != '\t') || c == 0x7F) co_return base::fail("failed to parse header value");
  upgrade->headers.emplace_back("Authorization", std::move(authorization));
  co_return co_await connect_websocket(std::move(*upgrade));
}

}  // namespace audio_manager::asr
