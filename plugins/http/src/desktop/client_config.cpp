/*
 * Checks a page's `ClientConfig` and turns it into a `PreparedRequest`. The method must be a token
 * and is refused if it is CONNECT, TRACE or TRACK; standard methods are upper-cased. The URL is
 * parsed with libcurl's URL API into canonical form and limited to http or https without user
 * information, then checked against the scope. Headers must be valid, and those picked out by
 * `is_transport_header` are dropped. GET and HEAD may not carry a non-empty body. `url_origin` and
 * `is_redirect_status` serve the redirect handling.
 */
#include "desktop/client_config.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "desktop/header_name.hpp"

namespace http_plugin {

namespace {

// Token characters are letters, digits and the listed symbols, and an empty name is refused.
// `isalnum` is given an unsigned char so that bytes above 127 are well defined.
bool is_token(std::string_view text) {
  constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || extra.find(c) != std::string_view::npos;
  });
}

// CR, LF or NUL would end or split the header line, so any of them rejects the value.
bool is_header_value(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// The check ignores case: "connect" is refused, and "patch" becomes "PATCH". A method outside the
// standard list, such as "Purge", keeps its case.
Result<std::string> normalise_method(const std::string& method) {
  if (!is_token(method)) return error("invalid HTTP method " + shell::dump_compact(shell::Json(method)));
  auto upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (std::string_view forbidden : {"CONNECT", "TRACE", "TRACK"})
    if (upper == forbidden) return error("HTTP method " + method + " is not allowed");
  for (std::string_view standard : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
    if (upper == standard) return upper;
  return method;
}

// `curl_url` may return null, so callers check `handle` before use.
struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
};

// Returns nullopt when the part is absent or the call fails; libcurl's buffer is freed after it is
// copied.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

// Returns an empty string if the URL does not parse.
std::string url_origin(const std::string& text) {
  UrlHandle url;
  if (!url.handle || curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  char* port = nullptr;
  std::string origin =
      url_part(url.handle, CURLUPART_SCHEME).value_or("") + "://" + url_part(url.handle, CURLUPART_HOST).value_or("");
  if (curl_url_get(url.handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && port) {
    origin += ":";
    origin += port;
    curl_free(port);
  }
  return origin;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<std::string> canonical_url(const std::string& text, const std::string* base) {
  UrlHandle url;
  if (!url.handle) return error("out of memory");
  // Setting `base` first and then `text` makes libcurl resolve a relative `text` against `base`;
  // an absolute `text` replaces it.
  if (base && curl_url_set(url.handle, CURLUPART_URL, base->c_str(), 0) != CURLUE_OK)
    return error("invalid URL " + *base);
  if (curl_url_set(url.handle, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return error("invalid URL " + text);
  auto scheme = url_part(url.handle, CURLUPART_SCHEME);
  if (!scheme || (*scheme != "http" && *scheme != "https")) return error("unsupported URL scheme: " + text);
  if (url_part(url.handle, CURLUPART_USER) || url_part(url.handle, CURLUPART_PASSWORD))
    return error("URL with user information: " + text);
  auto whole = url_part(url.handle, CURLUPART_URL);
  if (!whole) return error("invalid URL " + text);
  return *whole;
}

Result<PreparedRequest> prepare_request(ClientConfig config, const config::UrlScope& scope) {
  PreparedRequest request;
  auto method = normalise_method(config.method);
  if (!method) return base::fail(std::move(method).error());
  request.method = std::move(*method);

  // The URL is made canonical before the scope check, so the scope compares the same form that is
  // later sent.
  auto url = canonical_url(config.url);
  if (!url) return base::fail(std::move(url).error());
  // The error quotes the URL as the page gave it.
  if (!scope.allows(*url)) return url_not_allowed(config.url);
  request.url = std::move(*url);

  for (auto& [name, value] : config.headers) {
    if (!is_token(name)) return error("invalid header name " + shell::dump_compact(shell::Json(name)));
    if (!is_header_value(value))
      return error("invalid value for header " + name + ": " + shell::dump_compact(shell::Json(value)));
    // The name is lower-cased before lookup, so transport headers are skipped whatever their case,
    // without an error.
    if (is_transport_header(lower(name))) continue;
    request.headers.emplace_back(std::move(name), std::move(value));
  }
  // Data that is present but empty is allowed even on GET and HEAD, and leaves an empty body.
  if (config.data) {
    if ((request.method == "GET" || request.method == "HEAD") && !config.data->empty())
      return error("a " + request.method + " request cannot have a body");
    request.body = std::string(config.data->begin(), config.data->end());
  }
  request.connect_timeout = config.connect_timeout;
  // Without `maxRedirections` the request keeps its default of 20.
  if (config.max_redirections) request.max_redirections = *config.max_redirections;
  return request;
}

}  // namespace http_plugin
