/*
 * Compiles label globs and URL wildcards into token lists, matches them against text, and reads
 * URLs into the parts that permission patterns compare. Every URL, whether pattern or page, passes
 * through parse_absolute, which rewrites browser-style bytes to RFC 3986, parses with Boost.URL,
 * refuses texts without a host or with a bad port, and normalises. UrlParts then lower-cases
 * scheme and host and drops default ports, so both sides compare in one form.
 */
#include "config/pattern.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cctype>

namespace config {

namespace detail {

namespace {

// Decides one-character tokens only; literals and "*" are handled in match_tokens and would reach
// the default. A class stores inclusive (low, high) pairs and negation flips membership, so
// "[!a-c]" accepts 'd' but not 'b'.
bool token_accepts(const PatternToken& token, char c) {
  switch (token.kind) {
    case PatternToken::Kind::any_char:
      return true;
    case PatternToken::Kind::char_class: {
      bool member = false;
      for (std::size_t i = 0; i + 1 < token.chars.size(); i += 2)
        member = member || (token.chars[i] <= c && c <= token.chars[i + 1]);
      return member != token.negated;
    }
    default:
      return false;
  }
}

}  // namespace

// Iterative matching that backtracks only to the last "*": at worst the text's
// length times the pattern's, and never recursive, so a hostile label cannot
// exhaust the stack.
bool match_tokens(const PatternTokens& tokens, std::string_view text) {
  std::size_t t = 0, pos = 0;
  std::optional<std::size_t> star_token, star_pos;
  // The loop runs while text or tokens remain, so leftover text after the last token, or a token
  // left at the end of the text, falls to the backtracking step.
  while (pos < text.size() || t < tokens.size()) {
    if (t < tokens.size()) {
      const auto& token = tokens[t];
      if (token.kind == PatternToken::Kind::any_sequence) {
        star_token = t++;
        star_pos = pos;
        continue;
      }
      if (token.kind == PatternToken::Kind::literal) {
        std::string_view rest = text.substr(pos);
        if (rest.starts_with(token.chars)) {
          pos += token.chars.size();
          ++t;
          continue;
        }
      } else if (pos < text.size() && token_accepts(token, text[pos])) {
        ++pos;
        ++t;
        continue;
      }
    }
    // On a mismatch the last "*" absorbs one more character and matching resumes after it. With
    // tokens [*, "ab"] on "xab": "ab" fails at 0, the star takes 'x', "ab" matches at 1, so true.
    // Without a star, or once it has swallowed the whole text, the match fails.
    if (!star_token || *star_pos >= text.size()) return false;
    t = *star_token + 1;
    pos = ++*star_pos;
  }
  return true;
}

}  // namespace detail

namespace {

using detail::PatternToken;
using detail::PatternTokens;

// Runs of plain characters share one literal token, so match_tokens compares them with one
// starts_with.
void push_literal(PatternTokens& tokens, char c) {
  if (tokens.empty() || tokens.back().kind != PatternToken::Kind::literal)
    tokens.push_back({PatternToken::Kind::literal, {}});
  tokens.back().chars.push_back(c);
}

void push_any_sequence(PatternTokens& tokens) {
  if (tokens.empty() || tokens.back().kind != PatternToken::Kind::any_sequence)
    tokens.push_back({PatternToken::Kind::any_sequence, {}});
}

// "*" is the only wildcard of URL components.
PatternTokens wildcard_tokens(std::string_view text) {
  PatternTokens tokens;
  for (char c : text) {
    if (c == '*')
      push_any_sequence(tokens);
    else
      push_literal(tokens, c);
  }
  return tokens;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return out;
}

// An unknown scheme has no default, so any explicit port it carries is kept and compared.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return {};
}

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The address as RFC 3986 spells it: a browser's URL parser leaves bytes
// such as "[", "]", "|", "{", "}", "^" and "`" as they stand in a path or
// query (a web view reports "…?a[0]=1" so), where Boost.URL refuses them.
// After the authority, each byte RFC 3986 does not allow there is
// percent-encoded, and so is a "%" without two hex digits and a second "#".
std::string as_rfc3986(std::string_view text) {
  // Scheme and authority, up to the first '/', '?' or '#' after "://", are copied unchanged and
  // left to the parser; a text without "://" or without anything after the authority is returned
  // as is.
  auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return std::string(text);
  auto rest = text.find_first_of("/?#", scheme_end + 3);
  if (rest == std::string_view::npos) return std::string(text);
  constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/?";
  std::string out(text.substr(0, rest));
  bool in_fragment = false;
  for (std::size_t i = rest; i < text.size(); ++i) {
    const char c = text[i];
    const bool plain = std::isalnum(static_cast<unsigned char>(c)) != 0 || allowed.find(c) != std::string_view::npos;
    const bool escape = c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]);
    if (c == '#' && !in_fragment) {
      in_fragment = true;
      out += c;
    } else if (plain || escape) {
      out += c;
    } else {
      // Each other byte becomes '%' and two upper-case hex digits, so "?a[0]=1" turns into
      // "?a%5B0%5D=1".
      constexpr char digits[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    }
  }
  return out;
}

std::optional<boost::urls::url> parse_absolute(std::string_view raw) {
  const std::string spelled = as_rfc3986(raw);
  std::string_view text = spelled;
  auto parsed = boost::urls::parse_uri(text);
  if (!parsed || !parsed->has_authority() || parsed->encoded_host().empty()) return std::nullopt;
  // The parser lets a path follow the authority without a "/" ("http://h:80x/"),
  // which would read as host "h", port 80; such a text is no URL.
  if (!parsed->encoded_path().empty() && !parsed->encoded_path().starts_with('/')) return std::nullopt;
  // It also wraps ports above 65535 instead of refusing them.
  if (parsed->has_port() && parsed->port().size() > 5) return std::nullopt;
  if (parsed->has_port() && !parsed->port().empty() && std::stoul(std::string(parsed->port())) > 65535)
    return std::nullopt;
  boost::urls::url url(*parsed);
  // Normalising here gives parse_url results, patterns and page URLs the same normal form before
  // they are compared.
  url.normalize();
  return url;
}

}  // namespace

base::Result<std::string> parse_url(std::string_view text) {
  auto url = parse_absolute(text);
  if (!url) return base::fail("invalid URL `" + std::string(text) + "`");
  return std::string(url->buffer());
}

std::optional<UrlParts> UrlParts::parse(std::string_view text) {
  auto url = parse_absolute(text);
  if (!url) return std::nullopt;
  UrlParts parts;
  parts.scheme = lower(url->scheme());
  parts.host = lower(url->encoded_host());
  if (url->has_port() && !url->port().empty()) {
    parts.port = std::to_string(std::stoul(std::string(url->port())));
    if (parts.port == default_port(parts.scheme)) parts.port.clear();
  }
  parts.path = url->encoded_path();
  if (parts.path.empty()) parts.path = "/";
  // Query and fragment stay absent when the URL has no '?' or '#', and are empty when it ends with
  // one.
  if (url->has_query()) parts.query = std::string(url->encoded_query());
  if (url->has_fragment()) parts.fragment = std::string(url->encoded_fragment());
  parts.userinfo = url->has_userinfo();
  return parts;
}

base::Result<GlobPattern> GlobPattern::parse(std::string_view text) {
  GlobPattern glob;
  glob.text_ = text;
  auto& tokens = glob.tokens_;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '*') {
      push_any_sequence(tokens);
    } else if (c == '?') {
      tokens.push_back({PatternToken::Kind::any_char, {}});
    } else if (c == '[') {
      PatternToken token{PatternToken::Kind::char_class, {}};
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening bracket is a member, as in shell globs.
      std::size_t first = j;
      for (; j < text.size() && (text[j] != ']' || j == first); ++j) {
        char low = text[j];
        char high = low;
        // A range needs a '-' followed by a character other than ']', so in "[a-]" both 'a' and
        // '-' are members; "[z-a]" fails as a reversed range.
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          high = text[j + 2];
          j += 2;
        }
        if (high < low) return base::fail("invalid range in label pattern `" + std::string(text) + "`");
        token.chars += {low, high};
      }
      // Reached when the text ends before a closing ']', as in "[a" or a trailing "[".
      if (j >= text.size()) return base::fail("unclosed character class in label pattern `" + std::string(text) + "`");
      tokens.push_back(std::move(token));
      i = j;
    } else {
      push_literal(tokens, c);
    }
  }
  return glob;
}

base::Result<UrlPattern> UrlPattern::parse(std::string_view text) {
  auto parts = UrlParts::parse(text);
  if (!parts) return base::fail("invalid URL pattern `" + std::string(text) + "`");
  if (parts->userinfo) return base::fail("URL pattern with user information `" + std::string(text) + "`");
  UrlPattern pattern;
  pattern.text_ = text;
  pattern.scheme_ = std::move(parts->scheme);
  pattern.host_ = std::move(parts->host);
  pattern.port_ = std::move(parts->port);
  // UrlParts turns an absent path into "/", so a pattern without a path, or with "/", sets no path
  // tokens; an empty or absent query or fragment likewise sets none.
  if (parts->path != "/") pattern.path_ = wildcard_tokens(parts->path);
  if (parts->query && !parts->query->empty()) pattern.query_ = wildcard_tokens(*parts->query);
  if (parts->fragment && !parts->fragment->empty()) pattern.fragment_ = wildcard_tokens(*parts->fragment);
  return pattern;
}

bool UrlPattern::matches(std::string_view url) const {
  auto parts = UrlParts::parse(url);
  return parts && matches(*parts);
}

bool UrlPattern::matches(const UrlParts& url) const {
  // Scheme, host and port are compared as whole text, so a '*' in the host has no wildcard
  // meaning.
  if (url.scheme != scheme_ || url.host != host_ || url.port != port_) return false;
  if (path_ && !detail::match_tokens(*path_, url.path)) return false;
  // A page without a query is matched as the empty text, so "?a=*" refuses it while "?*" admits
  // it.
  if (query_ && !detail::match_tokens(*query_, url.query.value_or(""))) return false;
  if (fragment_ && !detail::match_tokens(*fragment_, url.fragment.value_or(""))) return false;
  return true;
}

}  // namespace config
