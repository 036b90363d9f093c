#pragma once
// Label globs and remote page URL patterns of the permission grants.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace config {

namespace detail {
struct PatternToken {
  enum class Kind : std::uint8_t { literal, any_char, any_sequence, char_class } kind;
  std::string chars;  // the literal text, or the class members as (low, high) pairs
  bool negated = false;
};
using PatternTokens = std::vector<PatternToken>;
bool match_tokens(const PatternTokens& tokens, std::string_view text);
}  // namespace detail

// A glob over a whole label: "*" any run of characters, "?" one character,
// "[abc]", "[a-z]", "[!abc]" one character of (or not of) a class.
class GlobPattern {
 public:
  static base::Result<GlobPattern> parse(std::string_view text);
  bool matches(std::string_view label) const { return detail::match_tokens(tokens_, label); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  detail::PatternTokens tokens_;
};

// Parses an absolute URL with a host and returns it normalised.
base::Result<std::string> parse_url(std::string_view text);

// A page URL split into what URL patterns compare: lower-case scheme and host,
// the port without a scheme's default, the normalised path ("/" when empty).
struct UrlParts {
  std::string scheme, host, port, path;
  std::optional<std::string> query, fragment;
  bool userinfo = false;
  static std::optional<UrlParts> parse(std::string_view text);
};

// A remote page pattern: scheme, host and port must equal the page's (a
// scheme's default port counts as no port); a path that is absent, empty or
// "/" admits every path, any other path is matched with "*" as a wildcard;
// a search or hash that the pattern leaves out or empty admits anything.
class UrlPattern {
 public:
  static base::Result<UrlPattern> parse(std::string_view text);
  bool matches(std::string_view url) const;
  bool matches(const UrlParts& url) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::string port_;
  std::optional<detail::PatternTokens> path_;  // absent: any path
  std::optional<detail::PatternTokens> query_;
  std::optional<detail::PatternTokens> fragment_;
};

}  // namespace config
