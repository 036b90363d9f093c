/*
 * Checks build_request, which turns a URL text and an ordered header list into a parsed URL plus
 * headers, or into a BuildFailure with a fixed text. The tests cover what is kept, what is refused
 * as unbuildable, and the bound on the number of headers.
 */
#include "http_request.hpp"

#include <gtest/gtest.h>

namespace {

using sse::build_request;
using sse::BuildFailure;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

TEST(BuildRequest, KeepsTheAddressAndTheHeadersInOrder) {
  // Headers come back exactly as given: names that differ only in case are both kept, an empty
  // value is allowed, and the order is unchanged. The fragment appears in neither the path nor the
  // query.
  auto built = build_request("http://127.0.0.1:8080/events?a=1#frag", {{"X-A", "1"}, {"x-a", "2"}, {"Empty", ""}});
  ASSERT_TRUE(built) << built.error().text;
  EXPECT_EQ(built->url.host(), "127.0.0.1");
  EXPECT_EQ(built->url.port_number(), 8080);
  EXPECT_EQ(built->url.encoded_path(), "/events");
  EXPECT_EQ(built->url.encoded_query(), "a=1");
  EXPECT_EQ(built->headers, (HeaderList{{"X-A", "1"}, {"x-a", "2"}, {"Empty", ""}}));

  // Loose input is normalised rather than refused: the scheme is lower-cased, and spaces and
  // non-ASCII bytes in the path are percent-encoded.
  auto loose = build_request("HTTPS://example.com/a b/\xE4\xBD\xA0?q=x y", {});
  ASSERT_TRUE(loose) << loose.error().text;
  EXPECT_EQ(loose->url.scheme(), "https");
  EXPECT_EQ(loose->url.encoded_path(), "/a%20b/%E4%BD%A0");
}

TEST(BuildRequest, RefusesWhatCannotBeSent) {
  const struct {
    const char* what;
    std::string url;
    HeaderList headers;
  } cases[] = {
      {"not a URL", "not a url", {}},
      {"empty", "", {}},
      {"relative", "/events", {}},
      {"no host", "http:///events", {}},
      {"no authority", "https:events", {}},
      {"bad port", "http://h:99999999999999999999/", {}},
      {"header name with a space", "http://h/", {{"Bad Name", "v"}}},
      {"empty header name", "http://h/", {{"", "v"}}},
      {"header name with a colon", "http://h/", {{"a:b", "v"}}},
      {"line break in a value", "http://h/", {{"X", "a\r\nInjected: 1"}}},
      {"NUL in a value", "http://h/", {{"X", std::string("a\0b", 3)}}},
  };
  // Every refusal, whether from the URL or a header, reports the same failure kind and text, so a
  // caller cannot tell the causes apart by message.
  for (const auto& c : cases) {
    auto built = build_request(c.url, c.headers);
    ASSERT_FALSE(built) << c.what;
    EXPECT_EQ(built.error().failure, BuildFailure::unbuildable) << c.what;
    EXPECT_EQ(built.error().text, "expected a cloneable request") << c.what;
  }
}

TEST(BuildRequest, BoundsTheNumberOfHeaders) {
  // The expected text below fixes max_request_headers at 1000: exactly that many headers pass, and
  // one more is refused with both counts in the message.
  HeaderList at_bound(sse::max_request_headers, {"X", "v"});
  EXPECT_TRUE(build_request("http://h/", at_bound));
  at_bound.emplace_back("X", "v");
  auto beyond = build_request("http://h/", at_bound);
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().failure, BuildFailure::too_many_headers);
  EXPECT_EQ(beyond.error().text, "too many headers: 1001 given, at most 1000 allowed");
}

}  // namespace
