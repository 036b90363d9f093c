// ByteDance binary framing and the full client request.
#include "asr/bytedance/bytedance.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "shell/json_read.hpp"

namespace {

using namespace audio_manager::asr;
using Bytes = std::vector<std::uint8_t>;
using shell::Json;

Bytes bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Compresses with the code under test, so expectations can be written in terms of compressed
// bytes.
Bytes gzip(std::string_view text) {
  auto compressed = compress_data(bytes_of(text));
  EXPECT_TRUE(compressed);
  return *compressed;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Big-endian four bytes, the byte order of every length and number field in these frames: be32(7)
// is 00 00 00 07.
Bytes be32(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

TEST(ByteDanceHeader, PacksNibblesAndExtension) {
  // The four-bit fields pack in pairs, first argument high: (1,1,0,1,1,0) gives 0x11 0x10 0x11
  // 0x00.
  EXPECT_EQ(generate_header(1, 1, 0, 1, 1, 0), (Bytes{0x11, 0x10, 0x11, 0x00}));
  EXPECT_EQ(generate_audio_default_header(), (Bytes{0x11, 0x20, 0x11, 0x00}));
  const Bytes extension{9, 8, 7, 6};
  // Four extension bytes raise the low nibble of the first byte from 1 to 2, so it counts the
  // header in four-byte units, and the extension follows the fixed four bytes.
  EXPECT_EQ(generate_header(1, 9, 2, 1, 0, 0xAB, extension), (Bytes{0x12, 0x92, 0x10, 0xAB, 9, 8, 7, 6}));
}

TEST(ByteDanceCompression, WritesOneGzipMemberWithoutNameOrTime) {
  for (std::string_view input : {std::string_view{}, std::string_view{"hello hello hello hello"}}) {
    auto compressed = gzip(input);
    // A 10-byte gzip header and an 8-byte trailer add up to 18, the least any member can take.
    ASSERT_GE(compressed.size(), 18u);
    EXPECT_EQ(compressed[0], 0x1f);
    EXPECT_EQ(compressed[1], 0x8b);
    EXPECT_EQ(compressed[2], 8);  // deflate
    EXPECT_EQ(compressed[3], 0);  // no name, comment or extra field
    // A zero modification time makes the same input always compress to the same bytes.
    EXPECT_EQ((Bytes{compressed.begin() + 4, compressed.begin() + 8}), (Bytes{0, 0, 0, 0}));  // mtime
    auto restored = decompress_data(compressed);
    ASSERT_TRUE(restored) << restored.error();
    EXPECT_EQ(*restored, bytes_of(input));
  }
}

TEST(ByteDanceCompression, RefusesAPayloadThatInflatesWithoutBound) {
  // 64 MiB of zeros compress to about 64 KiB.
  auto bomb = compress_data(Bytes(64u << 20, 0));
  ASSERT_TRUE(bomb) << bomb.error();
  auto restored = decompress_data(*bomb);
  // Decompression stops at a 16 MiB cap (16777216 bytes) instead of producing all 64 MiB.
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(), "gzip: payload inflates beyond 16777216 bytes");
}

TEST(ByteDanceClientFrame, IsHeaderLengthAndCompressedPayload) {
  // An empty payload still yields a gzip member, and the length field counts the compressed bytes,
  // not the raw ones.
  auto frame = client_frame(generate_audio_default_header(), {});
  ASSERT_TRUE(frame);
  auto empty_member = gzip("");
  EXPECT_EQ(*frame,
            concat({{0x11, 0x20, 0x11, 0x00}, be32(static_cast<std::uint32_t>(empty_member.size())), empty_member}));
}

// One input to parse_response and the map it should give.
struct ResponseCase {
  const char* name;
  Bytes frame;
  const char* expected;  // compact JSON of the map, or nullptr for an error
};

TEST(ByteDanceParseResponse, DecodesEachTypeAndRefusesBrokenFrames) {
  // The keys are out of order here and sorted in the expected output, since the map is dumped as
  // compact JSON with sorted keys.
  const auto object = bytes_of(R"({"b":1,"a":"x"})");
  auto truncated_member = gzip("{}");
  // Dropping the last four bytes cuts into the gzip trailer, so the member is incomplete.
  truncated_member.resize(truncated_member.size() - 4);
  // Read from the cases: the low nibble of byte 0 times four is the header length, the high nibble
  // of byte 1 the message type, and byte 2 holds serialization (high) and compression (low). An
  // error frame carries a four-byte code read unsigned (FF FF FF FF is 4294967295) before the
  // size; an ack carries a signed sequence (-1), optionally followed by a size and a message.
  // payload_size is the size field as read, and the message is taken from all bytes after it: the
  // gzip json case declares 1 yet its whole member is read.
  const ResponseCase cases[] = {
      {"empty", {}, nullptr},
      {"three bytes", {0x11, 0x90, 0x10}, nullptr},
      {"header size 0", {0x10, 0x90, 0x10, 0x00, 0, 0, 0, 0}, nullptr},
      {"header longer than frame", {0x13, 0x90, 0x10, 0x00, 0, 0, 0, 0}, nullptr},
      {"error with 6 payload bytes", {0x11, 0xF0, 0x10, 0x00, 0, 0, 0, 1, 0, 0}, nullptr},
      {"error frame", concat({{0x11, 0xF0, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 5}, object}),
       R"({"code":4294967295,"payload_msg":{"a":"x","b":1},"payload_size":5})"},
      {"ack with 4 bytes", {0x11, 0xB0, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, R"({"payload_size":0,"seq":-1})"},
      {"ack with 3 bytes", {0x11, 0xB0, 0x10, 0x00, 0, 0, 1}, nullptr},
      {"ack with message", concat({{0x11, 0xB0, 0x10, 0x00, 0, 0, 0, 2}, be32(7), bytes_of("[1]")}),
       R"({"payload_msg":[1],"payload_size":7,"seq":2})"},
      {"response size high bit", {0x11, 0x90, 0x00, 0x00, 0x80, 0, 0, 0}, R"({"payload_size":2147483648})"},
      {"response without size", {0x11, 0x90, 0x10, 0x00, 0, 0}, nullptr},
      {"audio-only type", {0x11, 0x20, 0x11, 0x00, 1, 2, 3}, R"({"payload_size":0})"},
      {"unknown type", {0x11, 0x70, 0x11, 0x00}, R"({"payload_size":0})"},
      {"extension skipped", concat({{0x12, 0x90, 0x10, 0x00, 9, 9, 9, 9}, be32(2), bytes_of("{}")}),
       R"({"payload_msg":{},"payload_size":2})"},
      {"gzip json", concat({{0x11, 0x90, 0x11, 0x00}, be32(1), gzip(R"({"text":"ok"})")}),
       R"({"payload_msg":{"text":"ok"},"payload_size":1})"},
      {"serialization none", concat({{0x11, 0x90, 0x01, 0x00}, be32(3), gzip("abc")}), R"({"payload_size":3})"},
      {"serialization none, bad gzip", concat({{0x11, 0x90, 0x01, 0x00}, be32(3), bytes_of("abc")}), nullptr},
      {"serialization text", concat({{0x11, 0x90, 0x20, 0x00}, be32(3), bytes_of("h\xc3\xa9")}),
       R"({"payload_msg":"hé","payload_size":3})"},
      {"text not utf-8", concat({{0x11, 0x90, 0x20, 0x00}, be32(1), {0xC3}}), nullptr},
      {"json not json", concat({{0x11, 0x90, 0x10, 0x00}, be32(1), bytes_of("{")}), nullptr},
      {"gzip flag, plain bytes", concat({{0x11, 0x90, 0x11, 0x00}, be32(2), bytes_of("{}")}), nullptr},
      {"gzip truncated", concat({{0x11, 0x90, 0x11, 0x00}, be32(2), truncated_member}), nullptr},
  };
  for (const auto& c : cases) {
    auto result = parse_response(c.frame);
    // A nullptr expectation means the frame must be refused with a non-empty error text.
    if (!c.expected) {
      EXPECT_FALSE(result) << c.name;
      if (!result) {
        EXPECT_FALSE(result.error().empty()) << c.name;
      }
      continue;
    }
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    // The result maps keys to JSON values; copying it into one object gives a single text to
    // compare.
    Json decoded(Json::value_t::object);
    for (const auto& [key, value] : *result) decoded[key] = value;
    EXPECT_EQ(shell::dump_compact(decoded), c.expected) << c.name;
  }
}

// Every proper prefix of a valid gzip-compressed error frame, the empty one included, must be
// refused instead of being read past its end.
TEST(ByteDanceParseResponse, SurvivesEveryTruncationOfAValidFrame) {
  auto full = concat({{0x11, 0xF0, 0x11, 0x00, 0, 0, 0, 1}, be32(9), gzip(R"({"error":"x"})")});
  for (std::size_t length = 0; length < full.size(); ++length) {
    auto result = parse_response(std::span(full).first(length));
    EXPECT_FALSE(result) << length;
  }
  EXPECT_TRUE(parse_response(full));
}

const std::regex uuid_v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// Unpacks the first message of a session: checks the binary frame's header and big-endian length,
// inflates the rest and parses it; frame_out, when given, receives the whole frame.
Json request_payload(const ByteDanceToken& token, Bytes* frame_out = nullptr) {
  auto message = token.send_init_frame();
  EXPECT_TRUE(message);
  const auto& frame = message->payload;
  EXPECT_EQ(message->kind, WsMessage::Kind::binary);
  // Message type 1, JSON serialization, gzip compression.
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0x11, 0x10, 0x11, 0x00}));
  std::uint32_t length = (frame[4] << 24) | (frame[5] << 16) | (frame[6] << 8) | frame[7];
  EXPECT_EQ(length, frame.size() - 8);
  auto json = decompress_data(std::span(frame).subspan(8));
  EXPECT_TRUE(json);
  if (frame_out) *frame_out = frame;
  std::string text(json->begin(), json->end());
  // No blank or newline anywhere, so the JSON is written compact.
  EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
  return Json::parse(text);
}

TEST(ByteDanceFullClientRequest, FillsDefaultsAndKeepsKeysSorted) {
  // Only app is given; the expected text shows the defaults for audio, request and user, with keys
  // sorted at every level.
  ByteDanceToken token{.app = {"app-id", "tok", "cluster-x"}};
  auto payload = request_payload(token);
  auto text = shell::dump_compact(payload);
  const auto reqid = payload["request"]["reqid"].get<std::string>();
  const auto uid = payload["user"]["uid"].get<std::string>();
  EXPECT_TRUE(std::regex_match(reqid, uuid_v4)) << reqid;
  EXPECT_TRUE(std::regex_match(uid, uuid_v4)) << uid;
  // reqid and uid are drawn separately, each a fresh version 4 UUID.
  EXPECT_NE(reqid, uid);
  EXPECT_EQ(text, R"({"app":{"appid":"app-id","cluster":"cluster-x","token":"tok"},)"
                  R"("audio":{"bits":16,"channel":1,"format":"raw","language":"zh-CN","rate":16000},)"
                  R"("request":{"nbest":1,"reqid":")" +
                      reqid +
                      R"(","result_type":"single","sequence":1,)"
                      R"("show_utterances":true,"workflow":"audio_in,resample,partition,vad,fe,decode"},)"
                      R"("user":{"uid":")" +
                      uid + R"("}})");
  // A second message from the same token draws a new reqid.
  EXPECT_NE(request_payload(token)["request"]["reqid"], payload["request"]["reqid"]);
}

TEST(ByteDanceFullClientRequest, TakesGivenValues) {
  // Given values replace defaults field by field: setting only rate in audio keeps the other audio
  // defaults.
  ByteDanceToken token{.app = {"a", "t", "c"},
                       .user = UserConfig{"me"},
                       .audio = AudioConfig{.rate = 8000},
                       .request = RequestConfig{.reqid = "r1", .show_utterances = false}};
  auto payload = request_payload(token);
  EXPECT_EQ(payload["audio"], Json::parse(R"({"bits":16,"channel":1,"format":"raw","language":"zh-CN","rate":8000})"));
  EXPECT_EQ(payload["request"]["reqid"], "r1");
  EXPECT_EQ(payload["request"]["show_utterances"], false);
  EXPECT_EQ(payload["user"]["uid"], "me");
}

}  // namespace
