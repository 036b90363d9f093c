#pragma once
// The origin of the pages the shell serves itself from its embedded assets,
// and the interface through which the window's scheme handler asks for them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// One answer of the local origin: a status, headers in order and the body.
struct LocalResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// Serves the embedded front end. Implementations hold no GUI types, so the
// window's scheme handler and the page bridge share one.
class LocalOriginServer {
 public:
  virtual ~LocalOriginServer() = default;
  // `path` is the request's path as the page sent it (percent-encoded, "/"-rooted).
  virtual LocalResponse serve(std::string_view path) const = 0;
};

}  // namespace shell
