// Parsed by hand as a browser parses a URL, not with Boost.URL: Boost.URL keeps
// to RFC 3986 and refuses or re-encodes bytes that a browser sends as they stand
// in a query ("|", "{", "}", "^", "`", a "%" not followed by two hex digits),
// and the page's own values enter the Tencent query unencoded.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "asr/ws_client/connection.hpp"

namespace audio_manager::asr {

namespace {

constexpr std::string_view scheme = "wss://";

// For example, a space (0x20) becomes "%20".
void percent_encode_into(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 0xF];
}

// Query bytes that get percent-encoded: controls, space, non-ASCII bytes, and the characters " # <
// > and the single quote. Characters such as |, {, } and ` pass through unchanged.
bool in_query_encode_set(unsigned char c) {
  return c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}

// The path encode set is the same except for the single quote, and it adds ?, `, { and }.
bool in_path_encode_set(unsigned char c) {
  return c < 0x21 || c > 0x7E || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' || c == '{' ||
         c == '}';
}

}  // namespace

base::Result<WsRequest> parse_wss_url(std::string_view input) {
  // The URL Standard drops tabs and newlines anywhere and trims C0 controls and blanks.
  std::string url;
  url.reserve(input.size());
  // Tabs, newlines and carriage returns are removed wherever they appear, before anything else is
  // examined.
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') url += c;
  auto first =
      url.find_first_not_of(std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c\x0e\x0f"
                                        "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f ",
                                        30));
  // An input made only of blanks and controls leaves nothing to parse, so it is reported as an
  // empty host.
  if (first == std::string::npos) return base::fail("empty host");
  url.erase(0, first);
  while (!url.empty() && static_cast<unsigned char>(url.back()) <= 0x20) url.pop_back();

  if (url.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) { return a == std::tolower(b); }))
    return base::fail("relative URL without a base");
  std::string_view rest(url);
  rest.remove_prefix(scheme.size());

  // The authority ends at the first /, ?, # or backslash; a backslash acts as a path separator, as
  // it does for special schemes.
  auto authority_end = rest.find_first_of("/?#\\");
  auto authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return base::fail("invalid host: credentials are not allowed");

  WsRequest request;
  // The last colon separates the port. "host:8443" gives 8443, while "host:" keeps the default
  // 443.
  auto colon = authority.rfind(':');
  auto host = authority.substr(0, colon);
  if (host.empty()) return base::fail("empty host");
  // Host names are limited to ASCII letters, digits, '-', '.' and '_', and are lowercased.
  for (char c : host) {
    unsigned char u = static_cast<unsigned char>(c);
    bool ok = std::isalnum(u) || c == '-' || c == '.' || c == '_';
    if (!ok) return base::fail("invalid domain character");
    request.host += static_cast<char>(std::tolower(u));
  }
  if (colon != std::string_view::npos) {
    auto digits = authority.substr(colon + 1);
    if (!digits.empty()) {
      unsigned long port = 0;
      // All the digits must be consumed and the value must be at most 65535. So "443x" and "70000"
      // are both refused.
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
      if (ec != std::errc{} || end != digits.data() + digits.size() || port > 65535)
        return base::fail("invalid port number");
      request.port = static_cast<std::uint16_t>(port);
    }
  }

  // The fragment is cut off before the path and the query are split, so a '?' inside it is
  // ignored.
  auto fragment = rest.find('#');
  if (fragment != std::string_view::npos) rest = rest.substr(0, fragment);
  auto query_start = rest.find('?');
  auto path = rest.substr(0, query_start);
  if (path.empty()) request.target.push_back('/');
  for (char c : path) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\')
      request.target += '/';
    else if (in_path_encode_set(u))
      percent_encode_into(request.target, u);
    else
      request.target += c;
  }
  if (query_start != std::string_view::npos) {
    request.target += '?';
    for (char c : rest.substr(query_start + 1)) {
      unsigned char u = static_cast<unsigned char>(c);
      if (in_query_encode_set(u))
        percent_encode_into(request.target, u);
      else
        request.target += c;
    }
  }
  return request;
}

}  // namespace audio_manager::asr
