#pragma once

#include <string_view>

namespace assets {

// The media type of a served file, by the ending of its name (any letter case);
// "application/octet-stream" for endings it does not know.
std::string_view content_type_of(std::string_view path);

}  // namespace assets
