#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace shell {

// Objects keep their keys in ascending byte order, which is the order every
// JSON text the system writes itself uses.
using Json = nlohmann::json;

// One line, no blanks; invalid UTF-8 is replaced rather than thrown on.
inline std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Copying, comparing and writing a JSON value recurse once per nesting level,
// so a value from a page deeper than this is refused before it is built.
inline constexpr std::size_t max_page_json_depth = 256;

// Parses one JSON text that a page sent. Fails with "not a JSON value" or
// "JSON nested deeper than 256 levels".
base::Result<Json> parse_page_json(std::string_view text);

}  // namespace shell
