#pragma once

#include <string>
#include <string_view>

namespace shell {

// The origin of an absolute URL or URL pattern, its scheme and authority:
// "https://host/*" -> "https://host", "http://host:5173/a?b" -> "http://host:5173".
// Empty when the text has no "://".
inline std::string origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  auto path = url.find_first_of("/?#", scheme_end + 3);
  return std::string(url.substr(0, path));
}

}  // namespace shell
