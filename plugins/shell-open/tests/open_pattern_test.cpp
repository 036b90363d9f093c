// The check of `open` targets against ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
// without a regular-expression engine: the same answers as libstdc++'s engine
// on short texts, and an answer for texts that engine cannot take.

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "desktop/desktop.hpp"

namespace {

using shell_open::desktop::is_openable;
using shell_open::desktop::matches_open_pattern;
using namespace std::string_literals;

const std::regex& engine_pattern() {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return pattern;
}

TEST(OpenPattern, AgreesWithTheRegularExpressionOnATableOfCases) {
  const std::string cases[] = {
      "https://ab", "https://a", "https://", "http://ab", "http:/ab", "https:ab", "httpx://ab", "HTTPS://ab",
      "mailto:ab", "mailto:a", "mailto:", "mailto:_b", "mailto:-b", "mailto:@b", "tel:12", "tel:1", "tel:+49",
      "tel:1+", "https://_.", "https://a\n", "https://a\nb", "https://a\r", "https://ab\n", "https://a\0"s,
      "https://\xc3\xa9x", "https://a\xc3\xa9", " https://ab", "\nhttps://ab", "x\nhttps://ab", "-https://ab",
      "https://a b", "https://a;rm -rf ~", "ftp://ab", "", "h", "tel", "https://a\t", "https:///ab", "https://-a",
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches_open_pattern(c), std::regex_search(c, engine_pattern())) << '"' << c << '"';
}

// Random short texts made of the pattern's own pieces and the characters at
// its edges, compared with the engine.
TEST(OpenPattern, AgreesWithTheRegularExpressionOnRandomTexts) {
  const std::string pieces[] = {"https://", "http://", "mailto:", "tel:", "http", "s", ":", "/", "a",
                                "Z",        "0",       "_",       "-",    ".",    " ", "\n", "\r", "\t",
                                std::string(1, '\0'), "\xc3\xa9", "@", "?"};
  std::mt19937 random(20240521);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1), count(0, 6);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (auto n = count(random); n > 0; --n) text += pieces[piece(random)];
    ASSERT_EQ(matches_open_pattern(text), std::regex_search(text, engine_pattern())) << '"' << text << '"';
  }
}

// The engine recurses once per character and overflows the stack at about
// 40,000; the check answers for any length.
TEST(OpenPattern, AnswersForTargetsOfAnyLength) {
  const std::string long_tail(4 << 20, 'b');
  EXPECT_TRUE(matches_open_pattern("https://a" + long_tail));
  EXPECT_TRUE(is_openable("https://a" + long_tail));
  EXPECT_FALSE(is_openable("https://a" + long_tail + " "));
  EXPECT_FALSE(matches_open_pattern("file://a" + long_tail));
}

}  // namespace
