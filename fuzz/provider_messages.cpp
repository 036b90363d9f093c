// What a recognition provider sends: JSON text messages and ByteDance binary
// frames.
//
// Input: one byte choosing the form, then
//   0  a text message: it reads as a value exactly when it is one valid JSON
//      text nested no deeper than the limit, and then as that value;
//   1  four bytes of frame fields and a message: the frame that carries the
//      message gzipped decodes exactly as the frame that carries it as it is,
//      and a JSON message in a full server response decodes as the text does;
//   2  a whole binary frame: it decodes to a map of the documented keys, or
//      to an error.
#include <cstdint>
#include <string>
#include <vector>

#include "asr/bytedance/bytedance.hpp"
#include "asr/models/provider_json.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "json_reference.hpp"

namespace {

using namespace audio_manager::asr;
using Bytes = std::vector<std::uint8_t>;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string describe(const base::Result<ResponseMap>& response) {
  if (!response) return "error: " + response.error();
  shell::Json object = shell::Json::object();
  for (const auto& [key, value] : *response) object[key] = value;
  return shell::dump_compact(object);
}

void check_text_message(std::string_view text) {
  const auto shape = fuzz::json_shape(text);
  const auto value = parse_provider_json(bytes_of(text));
  const std::string shown = fuzz::printable(text);
  if (!shape.valid) {
    FUZZ_CHECK(!value, "read a value from invalid text: " + shown);
    return;
  }
  if (shape.depth > provider_json_depth_limit) {
    FUZZ_CHECK(!value && value.error() == "recursion limit exceeded",
               (value ? std::string("read") : value.error()) + ": " + shown);
    return;
  }
  FUZZ_CHECK(value, value.error() + ": " + shown);
  FUZZ_CHECK(*value == shell::Json::parse(text), shown);
}

// The ByteDance frame of `type` whose fields and message follow the header.
Bytes frame(int type, int serialization, int compression, std::uint32_t field, const Bytes& message) {
  Bytes out = generate_header(1, static_cast<std::uint8_t>(type), 0, static_cast<std::uint8_t>(serialization),
                              static_cast<std::uint8_t>(compression), 0);
  const auto push_u32 = [&](std::uint32_t n) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  };
  if (type != bytedance::full_server_response) push_u32(field);  // code or seq
  push_u32(static_cast<std::uint32_t>(message.size()));
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

void check_gzip_frame(fuzz::Input& input) {
  constexpr int types[] = {bytedance::full_server_response, bytedance::server_ack, bytedance::server_error_response};
  const int type = types[input.byte() % 3];
  const int serialization = input.byte() % 3;
  const std::uint32_t field = input.word();
  const std::string_view text = input.rest();
  const Bytes message(text.begin(), text.end());
  auto compressed = compress_data(message);
  FUZZ_CHECK(compressed, compressed.error());

  const auto plain = parse_response(frame(type, serialization, bytedance::no_compression, field, message));
  auto gzipped = parse_response(frame(type, serialization, bytedance::gzip_compression, field, *compressed));
  FUZZ_CHECK(plain.has_value() == gzipped.has_value(), describe(plain) + " / gzip: " + describe(gzipped));
  if (plain) {
    // The size field counts the bytes on the wire, which gzip changes.
    FUZZ_CHECK(gzipped->at("payload_size") == compressed->size(), describe(gzipped));
    gzipped->at("payload_size") = message.size();
    FUZZ_CHECK(*plain == *gzipped, describe(plain) + " / gzip: " + describe(gzipped));
  } else {
    FUZZ_CHECK(plain.error() == gzipped.error(), plain.error() + " / gzip: " + gzipped.error());
  }

  if (type == bytedance::full_server_response && serialization == bytedance::json_serialization) {
    const auto value = parse_provider_json(message);
    FUZZ_CHECK(value.has_value() == plain.has_value(), describe(plain));
    if (value) FUZZ_CHECK(plain->at("payload_msg") == *value, describe(plain));
  }
}

void check_any_frame(std::string_view bytes) {
  const auto response = parse_response(bytes_of(bytes));
  if (!response) return;
  const int type = static_cast<std::uint8_t>(bytes[1]) >> 4;
  const int serialization = static_cast<std::uint8_t>(bytes[2]) >> 4;
  FUZZ_CHECK(response->contains("payload_size"), describe(response));
  FUZZ_CHECK(response->contains("code") == (type == bytedance::server_error_response), describe(response));
  FUZZ_CHECK(response->contains("seq") == (type == bytedance::server_ack), describe(response));
  for (const auto& [key, value] : *response)
    FUZZ_CHECK(key == "code" || key == "seq" || key == "payload_size" || key == "payload_msg", key);
  if (auto message = response->find("payload_msg"); message != response->end()) {
    FUZZ_CHECK(serialization != bytedance::no_serialization, describe(response));
    if (serialization != bytedance::json_serialization) FUZZ_CHECK(message->second.is_string(), describe(response));
    // Whoever writes the value out again walks it recursively: the depth limit must hold.
    FUZZ_CHECK(fuzz::json_shape(shell::dump_compact(message->second)).depth <= provider_json_depth_limit,
               describe(response));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  switch (input.byte() % 3) {
    case 0:
      check_text_message(input.rest());
      break;
    case 1:
      check_gzip_frame(input);
      break;
    default:
      check_any_frame(input.rest());
      break;
  }
  return 0;
}
