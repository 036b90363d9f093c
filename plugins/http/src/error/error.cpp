/*
 * Builds the plug-in's fixed error texts, each as an Unexpected that a function returning a Result
 * can return directly.
 */
#include "error/error.hpp"

namespace http_plugin {

base::Unexpected<Error> url_not_allowed(const std::string& url) {
  return error("url not allowed by the HTTP scope: " + url);
}

base::Unexpected<Error> unknown_resource(std::uint32_t rid) {
  return error("no request or response with id " + std::to_string(rid));
}

base::Unexpected<Error> page_gone() { return error("the page that called has gone"); }

}  // namespace http_plugin
