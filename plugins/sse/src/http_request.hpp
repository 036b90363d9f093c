#pragma once
// A GET request for an event stream, checked before anything is sent.

#include <boost/url/url.hpp>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace sse {

struct HttpRequest {
  boost::urls::url url;
  // The caller's headers in the caller's order; a repeated name is sent twice.
  std::vector<std::pair<std::string, std::string>> headers;
};

// The most headers one request may carry.
inline constexpr std::size_t max_request_headers = 1000;

enum class BuildFailure { unbuildable, too_many_headers };

struct BuildError {
  BuildFailure failure;
  std::string text;
};

// Fails for a URL that does not parse as an absolute URL (an http or https URL
// also needs a host), a header name that is not an HTTP token, a header value
// holding a control character other than tab, or too many headers.
base::Result<HttpRequest, BuildError> build_request(std::string_view url,
                                                     std::vector<std::pair<std::string, std::string>> headers);

bool is_header_name(std::string_view name);
bool is_header_value(std::string_view value);

}  // namespace sse
