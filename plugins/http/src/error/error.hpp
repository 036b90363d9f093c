#pragma once

#include <string>

#include "base/result.hpp"

namespace http_plugin {

// The plug-in's error; the page receives its text.
struct Error {
  std::string message;
  const std::string& display() const { return message; }
};

template <class T>
using Result = base::Result<T, Error>;

inline base::Unexpected<Error> error(std::string message) { return {Error{std::move(message)}}; }

// A URL outside the scope the grants hand over, named in the text.
base::Unexpected<Error> url_not_allowed(const std::string& url);
base::Unexpected<Error> unknown_resource(std::uint32_t rid);
// A call from a page document that has gone, which keeps nothing for it.
base::Unexpected<Error> page_gone();
inline constexpr std::string_view cancelled_text = "request cancelled";

}  // namespace http_plugin
