/*
 * Checks base64 against the standard vectors and across its internal chunk boundary, and checks
 * both forms of screenshot_text, including empty input.
 */
#include "desktop/screenshot_text.hpp"

#include <gtest/gtest.h>

#include <random>

#include "shell/json.hpp"

namespace {

using app_func::desktop::base64;
using app_func::desktop::screenshot_text;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64, MatchesTheStandardVectorsWithPadding) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (const auto& c : cases) EXPECT_EQ(base64(bytes(c.in)), c.out) << c.in;
}

TEST(Base64, LongInputsAreOneUnbrokenText) {
  std::string input;
  // 3.6 million bytes exceeds the 3 MiB chunk of 3,145,728 bytes, so the output joins two chunks,
  // and the final "f" pads only the last.
  for (int i = 0; i < 1'200'000; ++i) input += "foo";  // more than a million groups of three
  input += "f";
  std::string expected;
  for (int i = 0; i < 1'200'000; ++i) expected += "Zm9v";
  expected += "Zg==";
  EXPECT_EQ(base64(bytes(input)), expected);
}

TEST(ScreenshotText, WritesTheBytesAsACompactArrayOfNumbers) {
  EXPECT_EQ(screenshot_text({}, "image/webp", false), R"({"data":[]})");
  std::vector<std::uint8_t> edges = {0, 9, 10, 99, 100, 255};
  EXPECT_EQ(screenshot_text(edges, "image/webp", false), R"({"data":[0,9,10,99,100,255]})");

  // A fixed seed of 7 makes the random bytes the same on every run, and the JSON library's compact
  // dump is the reference text.
  std::vector<std::uint8_t> random(100'000);
  std::mt19937 generator(7);
  for (auto& b : random) b = static_cast<std::uint8_t>(generator());
  EXPECT_EQ(screenshot_text(random, "image/jpeg", false), shell::dump_compact({{"data", random}}));
}

TEST(ScreenshotText, WritesADataUrlOfTheMediaType) {
  EXPECT_EQ(screenshot_text(bytes("foob"), "image/jpeg", true), R"({"data":"data:image/jpeg;base64,Zm9vYg=="})");
  EXPECT_EQ(screenshot_text({}, "image/webp", true), R"({"data":"data:image/webp;base64,"})");
}

}  // namespace
