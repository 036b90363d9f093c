#pragma once
// The request a page hands to `fetch`, read from its "clientConfig" record and
// checked before anything connects.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/permissions.hpp"
#include "error/error.hpp"
#include "shell/json_read.hpp"

namespace http_plugin {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ClientConfig {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::vector<std::uint8_t>> data;
  std::optional<std::uint64_t> connect_timeout;  // milliseconds
  std::optional<std::uint32_t> max_redirections;
};

// A request ready for the transfer: the method normalised, the URL in
// libcurl's canonical form and inside the scope, the headers checked.
struct PreparedRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  std::optional<std::string> body;
  std::optional<std::uint64_t> connect_timeout;
  std::uint32_t max_redirections = 20;
};

Result<PreparedRequest> prepare_request(ClientConfig config, const config::UrlScope& scope);

// An http or https URL in libcurl's canonical form, resolved against `base`
// when it is relative; URLs with user information are refused.
Result<std::string> canonical_url(const std::string& text, const std::string* base = nullptr);

// "scheme://host:port" of a canonical URL, the port always given.
std::string url_origin(const std::string& url);

// The Fetch standard's redirect statuses.
bool is_redirect_status(long status);

}  // namespace http_plugin

template <>
struct shell::Record<http_plugin::ClientConfig> {
  static constexpr std::string_view name = "ClientConfig";
  static constexpr auto fields = std::tuple{
      shell::field("method", &http_plugin::ClientConfig::method),
      shell::field("url", &http_plugin::ClientConfig::url),
      shell::field_or(
          "headers", &http_plugin::ClientConfig::headers, +[] { return http_plugin::HeaderList{}; }),
      shell::field("data", &http_plugin::ClientConfig::data),
      shell::field("connectTimeout", &http_plugin::ClientConfig::connect_timeout),
      shell::field("maxRedirections", &http_plugin::ClientConfig::max_redirections),
  };
};
