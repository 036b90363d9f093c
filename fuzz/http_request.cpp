// The http plug-in's request preparation and redirect resolution. A URL the
// plug-in lets through, first or as a redirect target, names the same
// scheme, host and port to libcurl, which connects, as to the URL scope,
// which decided; and it carries no user information.
//
// Input: the method, the URL and a redirect's Location, separated by NUL bytes.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "config/hosts.hpp"
#include "desktop/client_config.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"

namespace {

struct Origin {
  std::string scheme, host, port;
  friend bool operator==(const Origin&, const Origin&) = default;
  std::string text() const { return scheme + "://" + host + ":" + port; }
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Where libcurl connects for `url`.
std::optional<Origin> curl_origin(const std::string& url) {
  CURLU* handle = curl_url();
  std::optional<Origin> origin;
  if (curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      origin = Origin{lower(scheme), lower(host), port};
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(handle);
  return origin;
}

// What the scope compared for `url`.
std::optional<Origin> scope_origin(const std::string& url) {
  auto parts = config::UrlParts::parse(url);
  if (!parts) return std::nullopt;
  if (parts->port.empty()) parts->port = parts->scheme == "https" ? "443" : parts->scheme == "http" ? "80" : "";
  return Origin{parts->scheme, parts->host, parts->port};
}

void check_let_through(const std::string& url, const std::string& what) {
  const auto curl = curl_origin(url);
  const auto scope = scope_origin(url);
  FUZZ_CHECK(curl && scope && *curl == *scope,
             what + " " + fuzz::printable(url) + ": libcurl " + (curl ? curl->text() : "cannot read it") +
                 ", scope " + (scope ? scope->text() : "cannot read it"));
  FUZZ_CHECK(!config::UrlParts::parse(url)->userinfo, what + " " + fuzz::printable(url) + " has user information");
}

// The compiled scope of the fetch commands, with loopback origins beside it
// so that IP literals are let through too.
const config::UrlScope& scope() {
  static const config::UrlScope made = [] {
    shell::CommandScope values;
    for (auto origin : {config::hosts::api_main_origin, config::hosts::api_second_origin,
                        config::hosts::dev_local_origin, config::hosts::dev_lan_origin})
      values.allow.push_back({{"url", origin}});
    for (auto origin : {"http://127.0.0.1:8080", "https://[::1]"}) values.allow.push_back({{"url", origin}});
    auto scope = config::UrlScope::create({values});
    FUZZ_CHECK(scope, scope.error());
    return *scope;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  http_plugin::ClientConfig config;
  config.method = input.text_until('\0');
  config.url = input.text_until('\0');
  const std::string location(input.rest());

  auto prepared = http_plugin::prepare_request(config, scope());
  if (!prepared) return 0;
  check_let_through(prepared->url, "request to");

  auto next = http_plugin::canonical_url(location, &prepared->url);
  if (!next || !scope().allows(*next)) return 0;
  check_let_through(*next, "redirect from " + fuzz::printable(prepared->url) + " to");
  return 0;
}
