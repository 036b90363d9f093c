#pragma once
// Header names compared as HTTP compares them: without regard to ASCII case.

#include <string>
#include <string_view>

namespace http_plugin {

// The name in ASCII lower case; other bytes stay as they are.
std::string lower(std::string_view name);

// Headers that frame the message or the connection: libcurl sets them from
// the request itself, as a browser does.
bool is_transport_header(std::string_view lower_name);

// Headers that describe a request body, dropped with it when a redirect turns
// the request into a GET.
bool describes_body(std::string_view lower_name);

}  // namespace http_plugin
