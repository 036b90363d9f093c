#pragma once
// The origin of the pages the shell serves itself from its embedded assets.

#include <string_view>

namespace shell {

inline constexpr std::string_view local_scheme = "quillora";
inline constexpr std::string_view local_origin = "quillora://localhost";
inline constexpr std::string_view local_index_page = "quillora://localhost/index.html";

// Whether `url` is a page of the local origin.
constexpr bool is_local_origin_url(std::string_view url) {
  return url == local_origin || (url.starts_with(local_origin) && url.size() > local_origin.size() &&
                                 (url[local_origin.size()] == '/' || url[local_origin.size()] == '?' ||
                                  url[local_origin.size()] == '#'));
}

}  // namespace shell
