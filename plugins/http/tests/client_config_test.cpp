/*
 * Tests how a page's request is checked and normalised before it goes out, how redirect locations
 * resolve against the current URL, and how origins are written. scope_of builds a URL scope from
 * allowed entries, and request() builds a config with its last two fields left empty. Each refusal
 * is checked by its exact text, so any change in wording fails the case.
 */
#include "desktop/client_config.hpp"

#include <gtest/gtest.h>

namespace {

using http_plugin::ClientConfig;

config::UrlScope scope_of(std::vector<std::string> allowed) {
  shell::CommandScope scope;
  for (auto& url : allowed) scope.allow.push_back({{"url", url}});
  auto made = config::UrlScope::create({scope});
  // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
  EXPECT_TRUE(made) << made.error();
  return *made;
}

ClientConfig request(std::string method, std::string url, http_plugin::HeaderList headers = {},
                     std::optional<std::vector<std::uint8_t>> data = std::nullopt) {
  return {std::move(method), std::move(url), std::move(headers), std::move(data), std::nullopt, std::nullopt};
}

TEST(PrepareRequest, RefusesWhatCannotBeSentSafelyAndNamesIt) {
  // Each case fails for its own reason: a host outside the scope, a host that only begins with an
  // allowed one, another scheme or port on an allowed host, user information, a scheme other than
  // http or https, text that is no URL, a method with a space, a method refused in any case, CR LF
  // in a header name or value, and a body on GET or HEAD.
  auto scope = scope_of({"https://api.example.com", "http://localhost:5173"});
  struct Case {
    ClientConfig config;
    std::string error;
  } cases[] = {
      {request("GET", "https://app.example.com/DEV2"),
       "url not allowed by the HTTP scope: https://app.example.com/DEV2"},
      {request("GET", "https://api.example.com.evil.test/"),
       "url not allowed by the HTTP scope: https://api.example.com.evil.test/"},
      {request("GET", "http://api.example.com/"), "url not allowed by the HTTP scope: http://api.example.com/"},
      {request("GET", "http://localhost:5174/"), "url not allowed by the HTTP scope: http://localhost:5174/"},
      {request("GET", "https://user:pw@api.example.com/"),
       "URL with user information: https://user:pw@api.example.com/"},
      {request("GET", "ftp://api.example.com/"), "unsupported URL scheme: ftp://api.example.com/"},
      {request("GET", "file:///etc/passwd"), "unsupported URL scheme: file:///etc/passwd"},
      {request("GET", "not a url"), "invalid URL not a url"},
      {request("G ET", "https://api.example.com/"), "invalid HTTP method \"G ET\""},
      {request("connect", "https://api.example.com/"), "HTTP method connect is not allowed"},
      {request("TRACE", "https://api.example.com/"), "HTTP method TRACE is not allowed"},
      {request("GET", "https://api.example.com/", {{"X-A\r\nEvil", "1"}}), "invalid header name \"X-A\\r\\nEvil\""},
      {request("GET", "https://api.example.com/", {{"X-A", "1\r\nEvil: 2"}}),
       "invalid value for header X-A: \"1\\r\\nEvil: 2\""},
      {request("GET", "https://api.example.com/", {}, std::vector<std::uint8_t>{1}),
       "a GET request cannot have a body"},
      {request("head", "https://api.example.com/", {}, std::vector<std::uint8_t>{1}),
       "a HEAD request cannot have a body"},
  };
  for (auto& c : cases) {
    auto prepared = http_plugin::prepare_request(c.config, scope);
    // The URL in the message tells which case went through.
    ASSERT_FALSE(prepared) << c.config.url;
    EXPECT_EQ(prepared.error().message, c.error);
  }
}

// prepare_request upper-cases a standard method written in lower case and keeps the fragment. It
// drops Content-Length, Host and Transfer-Encoding, keeps a header with an empty value, copies the
// body bytes unchanged (0 and 255 included) and sets the redirect limit to 20.
TEST(PrepareRequest, NormalisesTheMethodAndUrlAndKeepsThePagesHeadersAndBody) {
  auto scope = scope_of({"https://api.example.com"});
  auto prepared = http_plugin::prepare_request(request("post", "HTTPS://API.example.com/v2/a?b=1#f",
                                                       {{"Authorization", "t"},
                                                        {"X-Empty", ""},
                                                        {"Content-Length", "999"},
                                                        {"Host", "evil.test"},
                                                        {"Transfer-Encoding", "chunked"}},
                                                       std::vector<std::uint8_t>{0, 255, 10}),
                                               scope);
  ASSERT_TRUE(prepared) << prepared.error().message;
  EXPECT_EQ(prepared->method, "POST");
  // libcurl lower-cases the scheme and leaves the host as written; the scope compares hosts without case.
  EXPECT_EQ(prepared->url, "https://API.example.com/v2/a?b=1#f");
  EXPECT_EQ(prepared->headers, (http_plugin::HeaderList{{"Authorization", "t"}, {"X-Empty", ""}}));
  EXPECT_EQ(prepared->body, std::string("\0\xff\n", 3));
  EXPECT_EQ(prepared->max_redirections, 20u);

  // A method it does not know keeps its case, and a URL without a path gains "/".
  auto custom = http_plugin::prepare_request(request("Propfind", "https://api.example.com"), scope);
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->method, "Propfind");
  EXPECT_EQ(custom->url, "https://api.example.com/");
}

// An empty list of scopes refuses every URL.
TEST(PrepareRequest, NoScopeAllowsNothing) {
  auto none = config::UrlScope::create({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(http_plugin::prepare_request(request("GET", "https://api.example.com/"), *none));
}

// Against base, "/c" replaces the whole path, "d" replaces only the last segment and drops the
// query, and "//other.test/e" keeps only the scheme.
TEST(CanonicalUrl, ResolvesRedirectTargetsAgainstTheCurrentUrl) {
  std::string base = "https://api.example.com/a/b?x=1";
  struct Case {
    const char* location;
    const char* url;
  } cases[] = {
      {"/c", "https://api.example.com/c"},
      {"d", "https://api.example.com/a/d"},
      {"//other.test/e", "https://other.test/e"},
      {"http://127.0.0.1:8080/f", "http://127.0.0.1:8080/f"},
  };
  for (const auto& c : cases) {
    auto url = http_plugin::canonical_url(c.location, &base);
    ASSERT_TRUE(url) << c.location;
    EXPECT_EQ(*url, c.url);
  }
  // A location whose scheme is not http or https gives no URL.
  EXPECT_FALSE(http_plugin::canonical_url("javascript:alert(1)", &base));
  // The origin carries the port, even https's default 443.
  EXPECT_EQ(http_plugin::url_origin("https://api.example.com/a"), "https://api.example.com:443");
  EXPECT_EQ(http_plugin::url_origin("http://127.0.0.1:8080/f"), "http://127.0.0.1:8080");
}

}  // namespace
