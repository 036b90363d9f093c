#include "error/error.hpp"

namespace http_plugin {

base::Unexpected<Error> url_not_allowed(const std::string& url) {
  return error("url not allowed by the HTTP scope: " + url);
}

base::Unexpected<Error> unknown_resource(std::uint32_t rid) {
  return error("no request or response with id " + std::to_string(rid));
}

}  // namespace http_plugin
