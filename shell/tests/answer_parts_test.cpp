#include "shell/answer_parts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell::AnswerParts;
using shell::JsonText;

// Reads a whole answer the way the page does: the reply, then each next part.
std::string read_all(AnswerParts& parts, const std::string& reply, std::size_t* count = nullptr) {
  EXPECT_EQ(reply[0], '+');
  const auto line = reply.find('\n');
  const std::string key = reply.substr(1, line - 1);
  std::string text = reply.substr(line + 1);
  std::size_t read = 1;
  for (;;) {
    auto next = parts.next(key);
    if (!next) {
      ADD_FAILURE() << next.error();
      return text;
    }
    text += next->substr(1);
    ++read;
    if ((*next)[0] == '=') break;
    EXPECT_EQ((*next)[0], '+');
  }
  if (count) *count = read;
  return text;
}

TEST(AnswerParts, ALongAnswerArrivesWholeInPartsAndIsLetGoWithItsLast) {
  AnswerParts parts(4);
  const JsonText short_text("[12]");
  EXPECT_FALSE(parts.long_answer(short_text));
  const struct {
    std::string text;
    std::size_t parts;
  } cases[] = {
      {"[1,2,3]", 2},
      {"[1,2,3,4,5,6,7]", 4},
      {"\"123\"", 2},                               // one byte over is a part of its own
      {"\"\xc3\xa9\xc3\xa9\xc3\xa9\"", 3},          // two-byte characters are not cut
      {"\"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\"", 4},  // nor four-byte ones
      // Bytes that are not UTF-8 are cut where they stand, never a byte a part.
      {"\"" + std::string(30, '\x80') + "\"", 8},
  };
  for (const auto& c : cases) {
    JsonText text(c.text);
    ASSERT_TRUE(parts.long_answer(text)) << c.text;
    std::size_t count = 0;
    EXPECT_EQ(read_all(parts, parts.start(text), &count), c.text);
    EXPECT_EQ(count, c.parts) << c.text;
    EXPECT_EQ(parts.held(), 0u) << c.text;
  }
}

TEST(AnswerParts, AnswersAreKeptApartAndUnknownOrFinishedKeysAreRefused) {
  AnswerParts parts(2);
  const std::string first = parts.start(JsonText("[1,2,3]"));
  const std::string second = parts.start(JsonText("[4,5,6]"));
  EXPECT_NE(first.substr(0, first.find('\n')), second.substr(0, second.find('\n')));
  EXPECT_EQ(read_all(parts, second), "[4,5,6]");
  EXPECT_EQ(read_all(parts, first), "[1,2,3]");
  for (const char* key : {"1", "2", "", "x", "1x", "-1", "99999999999999999999999"}) {
    auto next = parts.next(key);
    ASSERT_FALSE(next) << key;
    EXPECT_EQ(next.error(), "no answer " + std::string(key) + " is waiting to be read");
  }
  parts.start(JsonText("[7,8,9]"));
  parts.clear();
  EXPECT_EQ(parts.held(), 0u);
  EXPECT_FALSE(parts.next("3"));
}

}  // namespace
