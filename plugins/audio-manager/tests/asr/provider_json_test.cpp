// JSON texts received from a provider.
#include "asr/models/provider_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using audio_manager::asr::parse_provider_json;
using audio_manager::asr::provider_json_depth_limit;

// Views the string's bytes, embedded NULs included, without copying.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ProviderJson, ParsesUpToTheDepthLimitAndRefusesDeeperNesting) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Exactly provider_json_depth_limit nested arrays parse; one level more gives the exact
  // recursion error.
  EXPECT_TRUE(parse_provider_json(bytes(nested(provider_json_depth_limit))));
  auto deep = parse_provider_json(bytes(nested(provider_json_depth_limit + 1)));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded");
  // A million levels must be refused as well.
  EXPECT_FALSE(parse_provider_json(bytes(nested(1'000'000))));

  auto object = parse_provider_json(bytes(R"({"b":1,"a":{"b":2,"a":3},"b":4})"));
  ASSERT_TRUE(object);
  // With a repeated key the last value wins (b is 4), and output keys are sorted at every level.
  EXPECT_EQ(shell::dump_compact(*object), R"({"a":{"a":3,"b":2},"b":4})");
  // An unclosed object, empty input, two values in a row, and a string holding a byte that is not
  // UTF-8 are all refused.
  for (const char* bad : {"{", "", "1 2", "\"\xff\""}) EXPECT_FALSE(parse_provider_json(bytes(bad))) << bad;
}

TEST(ProviderJson, ARawNulByteRefusesTheTextWhereverItStands) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::size_t byte;  // where the first NUL stands, counted from 1
  } cases[] = {
      {"{\"code\":0}\0{not json"s, 11},
      {"{\"code\":0}\0"s, 11},
      {"[1,\"a\0b\"]"s, 6},
      {"\0"s, 1},
  };
  for (const auto& c : cases) {
    auto value = parse_provider_json(bytes(c.text));
    ASSERT_FALSE(value) << c.byte;
    // The error gives the NUL's one-based position even when valid JSON stands before it.
    EXPECT_EQ(value.error(), "[json.exception.parse_error.101] parse error at byte " + std::to_string(c.byte) +
                                 ": NUL byte in JSON text");
  }
  auto escaped = parse_provider_json(bytes(R"({"text":"a\u0000b"})"));
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_EQ((*escaped)["text"].get<std::string>(), "a\0b"s);
}

}  // namespace
