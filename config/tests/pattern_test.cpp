/*
 * Table-driven checks of the two pattern types used in grants: glob patterns matched against
 * window and webview labels, and URL patterns matched against page addresses. Each parse must
 * succeed before matching is tested. Texts that must be refused must fail to parse, and where the
 * test checks it, the error must quote the text.
 */
#include "config/pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/hosts.hpp"

namespace {

using config::GlobPattern;
using config::UrlPattern;

TEST(GlobPattern, MatchesWholeLabels) {
  // Globs match the whole label and are case-sensitive. * takes any run of characters including
  // none, ? exactly one character, and [..] a class with ranges. [!..] is its negation, and a ]
  // right after [ is a literal member, as in []]x.
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  } cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"sub-*", "sub-common-window", true},
      {"sub-*", "sub-", true},
      {"sub-*", "sub", false},
      {"*-window", "sub-common-window", true},
      {"*-window", "sub-common-webview", false},
      {"*", "", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
      {"a*a*a", "aaaa", true},
      {"?ain", "main", true},
      {"?ain", "ain", false},
      {"win[0-9]", "win7", true},
      {"win[0-9]", "winx", false},
      {"win[!0-9]", "winx", true},
      {"win[!0-9]", "win7", false},
      {"[]]x", "]x", true},
  };
  for (const auto& c : cases) {
    auto glob = GlobPattern::parse(c.pattern);
    ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
}

TEST(GlobPattern, RefusesBrokenClasses) {
  // Refused texts are an unclosed class, a lone [, an unclosed negated class and a reversed range;
  // the error must quote the pattern.
  for (const char* text : {"win[0-9", "[", "x[!", "[z-a]"}) {
    auto glob = GlobPattern::parse(text);
    ASSERT_FALSE(glob) << text;
    EXPECT_NE(glob.error().find(text), std::string::npos) << glob.error();
  }
}

TEST(GlobPattern, LongHostileLabelsEndQuickly) {
  // The label has no b, so the answer is false. A matcher that backtracked over every way of
  // splitting 5000 characters among seven stars would take very long to reach it; only the result
  // is asserted here, with no time limit.
  auto glob = GlobPattern::parse("*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob);
  EXPECT_FALSE(glob->matches(std::string(5000, 'a')));
}

TEST(UrlPattern, MatchesSchemeHostAndPortExactly) {
  struct Case {
    const char* pattern;
    const char* url;
    bool matches;
  } cases[] = {
      {"https://app.example.com", "https://app.example.com/DEV2", true},
      {"https://app.example.com", "https://app.example.com", true},
      {"https://app.example.com", "https://app.example.com/a/b?x=1#frag", true},
      {"https://app.example.com", "https://APP.Example.COM/x", true},
      {"https://app.example.com", "https://app.example.com:443/x", true},
      {"https://app.example.com:443", "https://app.example.com/x", true},
      {"https://app.example.com", "https://app.example.com:8443/x", false},
      {"https://app.example.com", "http://app.example.com/x", false},
      {"https://app.example.com", "wss://app.example.com/x", false},
      {"https://app.example.com", "https://app.example.com.evil.test/x", false},
      {"https://app.example.com", "https://evilapp.example.com/x", false},
      {"https://app.example.com", "https://evil.test/https://app.example.com", false},
      {"https://app.example.com", "https://app.example.com@evil.test/x", false},
      {"https://app.example.com", "https://user@app.example.com/x", true},
      {"https://app.example.com", "app.example.com/x", false},
      {"https://app.example.com", "", false},
      {"https://app.example.com", "not a url", false},
      {"https://app.example.com", "quillora://localhost/index.html", false},
      {"http://localhost:5173", "http://localhost:5173/#/login", true},
      {"http://localhost:5173", "http://localhost/", false},
      {"http://localhost:5173", "http://localhost:51730/", false},
      {"http://localhost:5173", "http://127.0.0.1:5173/", false},
      {"http://[::1]:5173", "http://[::1]:5173/x", true},
      {"https://h.example/app/*", "https://h.example/app/x/y", true},
      {"https://h.example/app/*", "https://h.example/other", false},
      {"https://h.example/app/*", "https://h.example/app/../other", false},
      {"https://h.example/app", "https://h.example/app", true},
      {"https://h.example/app", "https://h.example/app/x", false},
      {"https://h.example/*?a=1", "https://h.example/x?a=1", true},
      {"https://h.example/*?a=1", "https://h.example/x?a=2", false},
      {"https://h.example/*?a=1", "https://h.example/x", false},
  };
  for (const auto& c : cases) {
    auto pattern = UrlPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->matches(c.url), c.matches) << c.pattern << " ~ " << c.url;
  }
}

TEST(UrlPattern, BareOriginAndOriginWithWildcardPathAdmitTheSamePages) {
  const std::string_view origins[] = {config::hosts::web_main_origin, config::hosts::web_second_origin,
                                      config::hosts::dev_local_origin, config::hosts::dev_lan_origin};
  const char* suffixes[] = {"", "/", "/DEV2", "/a/b/c?q=1", "/#/route", "?x", ":1/", "x/", ".evil.test/"};
  for (auto origin : origins) {
    std::string text(origin);
    auto bare = UrlPattern::parse(text);
    auto root = UrlPattern::parse(text + "/");
    auto star = UrlPattern::parse(text + "/*");
    ASSERT_TRUE(bare && root && star) << text;
    for (auto suffix : suffixes) {
      auto url = text + suffix;
      EXPECT_EQ(bare->matches(url), star->matches(url)) << url;
      EXPECT_EQ(bare->matches(url), root->matches(url)) << url;
    }
    EXPECT_TRUE(bare->matches(text + "/DEV2")) << text;
    EXPECT_FALSE(bare->matches(text + ".evil.test/")) << text;
  }
}

// A web view reports a page address as its URL parser spells it: "[", "]",
// "|", "{", "}", "^" and "`" stand unencoded in a path or query. Such a page
// of a granted origin is admitted; the authority is read as before.
TEST(UrlPattern, AdmitsPageAddressesAsAWebViewReportsThem) {
  // The last two cases carry the granted origin only inside the query or fragment of another host,
  // so they must be refused on the host read from the authority.
  const std::string origin(config::hosts::web_main_origin);
  auto star = UrlPattern::parse(origin + "/*");
  auto query = UrlPattern::parse(origin + "/list?a[0]=1");
  ASSERT_TRUE(star && query);
  struct Case {
    std::string url;
    bool admitted;
  } cases[] = {
      {origin + "/DEV2?filter[tags][]=a&b={x}", true},
      {origin + "/a|b/^c/`d`?q=|", true},
      {origin + "/DEV2?q=50%&r=%zz#frag#ment", true},
      {origin + "/DEV2?name=\xe4\xbd\xa0", true},
      {"https://evil.test/?u=" + origin + "/[x]", false},
      {"https://evil.test#" + origin, false},
  };
  for (const auto& c : cases) EXPECT_EQ(star->matches(c.url), c.admitted) << c.url;
  EXPECT_TRUE(query->matches(origin + "/list?a[0]=1"));
  // a%5B0%5D is the percent-encoded spelling of a[0], so the query comparison must treat both as
  // one while a[1] stays different.
  EXPECT_TRUE(query->matches(origin + "/list?a%5B0%5D=1")) << "the encoded and the plain spelling are one address";
  EXPECT_FALSE(query->matches(origin + "/list?a[1]=1"));
}

// Refused as patterns: no scheme, an empty host, an empty host with a path, a mailto address, user
// information, an empty text and a port above 65535.
TEST(UrlPattern, RefusesTextsThatAreNoRemoteOrigin) {
  for (const char* text : {"app.example.com", "https://", "https:///path", "mailto:someone@example.com",
                           "https://user:pw@app.example.com/", "", "https://app.example.com:99999/"}) {
    EXPECT_FALSE(UrlPattern::parse(text)) << text;
  }
}

}  // namespace
