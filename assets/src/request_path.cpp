/*
 * Turns a raw request path into a table path. It percent-decodes the path, repairs invalid UTF-8,
 * drops one leading "/", and uses the entry page for an empty result.
 */
#include "assets/request_path.hpp"

#include "platform/text.hpp"

namespace assets {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs both following characters, so a "%" or "%4" at the end is kept literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

}  // namespace

std::string decode_request_path(std::string_view path) {
  // Decoding comes first, so a decoded lone byte such as "%E9" becomes U+FFFD.
  std::string decoded = platform::text::make_valid_utf8(percent_decode(path));
  // Only one "/" is removed, so "//x" becomes "/x".
  if (decoded.starts_with('/')) decoded.erase(0, 1);
  if (decoded.empty()) decoded = "index.html";
  return decoded;
}

}  // namespace assets
