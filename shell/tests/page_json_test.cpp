#include <gtest/gtest.h>

#include <string>

#include "shell/json.hpp"

namespace {

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(PageJson, DepthAtTheLimitParsesAndOneAboveIsRefused) {
  EXPECT_TRUE(shell::parse_page_json(nested(shell::max_page_json_depth)));
  auto deep = shell::parse_page_json(nested(shell::max_page_json_depth + 1));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "JSON nested deeper than 256 levels");

  // Far beyond the limit: refused without building (and later copying) the value.
  std::string object_chain;
  for (int i = 0; i < 100000; ++i) object_chain += "{\"a\":";
  object_chain += "1" + std::string(100000, '}');
  EXPECT_FALSE(shell::parse_page_json(object_chain));
}

TEST(PageJson, BracketsInsideStringsDoNotCount) {
  std::string text = "[\"" + std::string(1000, '[') + "\\\"{{{\"]";
  auto value = shell::parse_page_json(text);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)[0].get<std::string>().size(), 1004u);
}

TEST(PageJson, ARawNulByteRefusesTheTextWhereverItStands) {
  using namespace std::string_literals;
  const std::string texts[] = {
      // A whole call followed by a NUL and more bytes.
      "{\"id\":1,\"cmd\":\"plugin:os|locale\"}\0garbage"s,
      // One level deep: the brackets after the NUL are not nesting of this value.
      "{\"id\":3}\0"s + std::string(300, '['),
      "{\"a\":1}\0"s,
      "[\"a\0b\"]"s,
      "\0"s,
      "1\0 2"s,
  };
  for (const auto& text : texts) {
    auto value = shell::parse_page_json(text);
    ASSERT_FALSE(value) << text.size();
    EXPECT_EQ(value.error(), "not a JSON value") << text.size();
  }
  // The escape stays a character like any other.
  auto escaped = shell::parse_page_json(R"(["a\u0000b"])");
  ASSERT_TRUE(escaped) << escaped.error();
  EXPECT_EQ((*escaped)[0].get<std::string>(), "a\0b"s);
}

TEST(PageJson, MalformedTextIsRefused) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1}x", "\"\\ud800"}) {
    auto value = shell::parse_page_json(text);
    ASSERT_FALSE(value) << text;
    EXPECT_EQ(value.error(), "not a JSON value") << text;
  }
}

}  // namespace
