/*
 * Checks the plug-in's JSON models: reading SseConfig, writing SseEvent, and how an I/O Error
 * displays and serialises. SseConfig is accepted either as an object with a required url and
 * optional headers, or as a two-element array of url and headers. Every other shape fails with a
 * fixed reader message, and the second test pins each message exactly.
 */
#include "models.hpp"

#include <gtest/gtest.h>

#include "error.hpp"

namespace {

using shell::Json;
using sse::SseConfig;
using sse::SseEvent;

TEST(SseConfig, ReadsTheObjectAndArrayForms) {
  // A headers value of null reads the same as a missing one, unknown keys such as "extra" are
  // ignored, and duplicate header names are kept in order.
  const struct {
    const char* json;
    std::string url;
    std::optional<sse::HeaderList> headers;
  } cases[] = {
      {R"({"url":"http://h/s"})", "http://h/s", std::nullopt},
      {R"({"url":"http://h/s","headers":null,"extra":1})", "http://h/s", std::nullopt},
      {R"({"url":"u","headers":[["A","1"],["A","2"]]})", "u", sse::HeaderList{{"A", "1"}, {"A", "2"}}},
      {R"(["http://h/s",null])", "http://h/s", std::nullopt},
      {R"(["u",[["k","v"]]])", "u", sse::HeaderList{{"k", "v"}}},
  };
  for (const auto& c : cases) {
    auto read = shell::read_json<SseConfig>(Json::parse(c.json));
    ASSERT_TRUE(read) << c.json << ": " << read.error();
    EXPECT_EQ(read->url, c.url) << c.json;
    EXPECT_EQ(read->headers, c.headers) << c.json;
  }
}

TEST(SseConfig, RefusesOtherShapesWithTheReaderTexts) {
  // The top-level array must have exactly two elements and each header must be an array of two
  // strings; a longer array fails with a different message from a shorter one.
  const struct {
    const char* json;
    const char* error;
  } cases[] = {
      {R"("http://h/s")", R"(invalid type: string "http://h/s", expected struct SseConfig)"},
      {"null", "invalid type: null, expected struct SseConfig"},
      {R"(["http://h/s"])", "invalid length 1, expected struct SseConfig with 2 elements"},
      {"[]", "invalid length 0, expected struct SseConfig with 2 elements"},
      {R"(["u",null,1])", "invalid length 3, expected fewer elements in array"},
      {R"({"headers":null})", "missing field `url`"},
      {R"({"url":5})", "invalid type: integer `5`, expected a string"},
      {R"({"url":"u","headers":{"a":"b"}})", "invalid type: map, expected a sequence"},
      {R"({"url":"u","headers":[["a"]]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"url":"u","headers":[["a","b","c"]]})", "invalid length 3, expected fewer elements in array"},
      {R"({"url":"u","headers":[["a",1]]})", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = shell::read_json<SseConfig>(Json::parse(c.json));
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error(), c.error) << c.json;
  }
}

TEST(SseEvent, WritesItsKeysInDeclaredOrderWithJsonEscaping) {
  // Keys come out in the order event, data, id, and an absent id is written as null. Control
  // characters are escaped while the byte 0x7f passes unchanged. Each bad byte run in these cases,
  // such as the lone 0xFF or the trailing 0xC3, becomes the same three-byte sequence, so every
  // text here parses back to an object with three keys.
  const struct {
    SseEvent event;
    const char* text;
  } cases[] = {
      {{"open", "Connection opened", "0"}, R"({"event":"open","data":"Connection opened","id":"0"})"},
      {{"message", "a\nb", std::nullopt}, R"({"event":"message","data":"a\nb","id":null})"},
      {{"m", "q\"\\\t\x01\x7f", ""}, "{\"event\":\"m\",\"data\":\"q\\\"\\\\\\t\\u0001\x7f\",\"id\":\"\"}"},
      {{"m", "\xE4\xBD\xA0", "1"}, "{\"event\":\"m\",\"data\":\"\xE4\xBD\xA0\",\"id\":\"1\"}"},
      {{"m", "bad \xFF end \xC3", "1"},
       "{\"event\":\"m\",\"data\":\"bad \xEF\xBF\xBD end \xEF\xBF\xBD\",\"id\":\"1\"}"},
  };
  for (const auto& c : cases) {
    auto text = c.event.to_json_text();
    EXPECT_EQ(text, c.text);
    auto parsed = Json::parse(text);
    EXPECT_EQ(parsed.size(), 3u);
  }
}

TEST(Error, DisplaysAndSerialisesAsTheIoText) {
  // An Io error shows only its text, both on display and as JSON, with no prefix for its kind.
  auto error = sse::Error::Io({sse::IoErrorKind::other, "expected a cloneable request"});
  EXPECT_EQ(error.display(), "expected a cloneable request");
  EXPECT_EQ(error.to_json(), Json("expected a cloneable request"));
}

}  // namespace
