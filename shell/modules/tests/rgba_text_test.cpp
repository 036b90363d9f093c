// The text of `plugin:image|rgba`: the array of numbers that a Json value of
// the bytes writes, and nothing when nobody waits for it.

#include "rgba_text.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "shell/json.hpp"

namespace {

using shell::modules::rgba_text;
using shell::modules::rgba_text_size;

std::optional<std::string> text_of(const std::vector<unsigned char>& bytes) {
  return rgba_text(bytes, rgba_text_size(bytes), nullptr);
}

TEST(RgbaText, IsTheTextOfTheBytesAsAJsonValue) {
  std::vector<unsigned char> every_value;
  for (int n = 255; n >= 0; --n) every_value.push_back(static_cast<unsigned char>(n));
  const std::vector<unsigned char> cases[] = {{}, {0}, {255}, {9, 10, 99, 100}, every_value};
  for (const auto& bytes : cases) {
    const std::string expected = shell::dump_compact(shell::Json(bytes));
    EXPECT_EQ(rgba_text_size(bytes), expected.size()) << expected;
    auto text = text_of(bytes);
    ASSERT_TRUE(text) << expected;
    EXPECT_EQ(*text, expected);
  }
}

TEST(RgbaText, StopsWhenNobodyWaitsForIt) {
  const std::vector<unsigned char> bytes(std::size_t{16} << 20, 7);
  int asked = 0;
  auto text = rgba_text(bytes, rgba_text_size(bytes), [&] { return ++asked == 2; });
  EXPECT_FALSE(text);
  EXPECT_EQ(asked, 2);
}

}  // namespace
