// JSON texts received from a provider.
#include "asr/models/provider_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using audio_manager::asr::parse_provider_json;
using audio_manager::asr::provider_json_depth_limit;

std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(ProviderJson, ParsesUpToTheDepthLimitAndRefusesDeeperNesting) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_provider_json(bytes(nested(provider_json_depth_limit))));
  auto deep = parse_provider_json(bytes(nested(provider_json_depth_limit + 1)));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "recursion limit exceeded");
  EXPECT_FALSE(parse_provider_json(bytes(nested(1'000'000))));

  auto object = parse_provider_json(bytes(R"({"b":1,"a":{"b":2,"a":3},"b":4})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(shell::dump_compact(*object), R"({"a":{"a":3,"b":2},"b":4})");
  for (const char* bad : {"{", "", "1 2", "\"\xff\""}) EXPECT_FALSE(parse_provider_json(bytes(bad))) << bad;
}

}  // namespace
