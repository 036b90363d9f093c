#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace shell {

// Objects keep their keys in ascending byte order, which is the order every
// JSON text the system writes itself uses.
using Json = nlohmann::json;

// One line, no blanks; invalid UTF-8 is replaced rather than thrown on.
inline std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace shell
