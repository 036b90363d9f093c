#pragma once

#include <string>
#include <string_view>

namespace assets {

// The table path a request names, without its leading "/": percent-decoded
// (an escape that is not two hex digits stays as it is), every byte outside a
// valid UTF-8 sequence replaced by U+FFFD, and "index.html" for the empty path.
std::string decode_request_path(std::string_view path);

}  // namespace assets
