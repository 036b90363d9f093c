#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string input;
  std::string expected;
};

class ToUpper : public ::testing::TestWithParam<Case> {};

TEST_P(ToUpper, FollowsTheFullUnicodeRules) {
  EXPECT_EQ(platform::text::to_upper(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ToUpper,
                         ::testing::Values(Case{"asr", "ASR"}, Case{"aSr", "ASR"}, Case{"ASR", "ASR"}, Case{"", ""},
                                           Case{" asr ", " ASR "},
                                           // One character becoming several.
                                           Case{"stra\xC3\x9F"
                                                "e",
                                                "STRASSE"},
                                           Case{"\xEF\xAC\x81", "FI"},
                                           // Dotless and dotted i, Greek final sigma, Cyrillic.
                                           Case{"\xC4\xB1", "I"}, Case{"\xCF\x82", "\xCE\xA3"},
                                           Case{"\xD0\xB0\xD1\x81\xD1\x80", "\xD0\x90\xD0\xA1\xD0\xA0"},
                                           // Text without case passes unchanged.
                                           Case{"\xE8\xAF\xAD\xE9\x9F\xB3 123", "\xE8\xAF\xAD\xE9\x9F\xB3 123"}));

TEST(ToUpperInput, InvalidUtf8AndEmbeddedNulDoNotCutOrCrash) {
  EXPECT_EQ(platform::text::to_upper("a\xFF"
                                     "b"),
            "A\xEF\xBF\xBD"
            "B");
  // An embedded NUL must not cut the text short: "asr\0x" is not "ASR".
  const std::string with_nul("asr\0x", 5);
  EXPECT_EQ(platform::text::to_upper(with_nul), "ASR\xEF\xBF\xBDX");
}

TEST(MakeValidUtf8, ReplacesEachStrayByteAndKeepsValidText) {
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A sequence cut short at the end, and an overlong encoding of "/": one per byte.
      {"x\xE8\xAF", "x\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::text::make_valid_utf8(c.input), c.expected) << c.input;
}

}  // namespace
