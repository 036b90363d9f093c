/*
 * Compares header names case-insensitively: lower folds ASCII letters, and the two predicates
 * match an already lowered name against fixed lists.
 */
#include "desktop/header_name.hpp"

#include <algorithm>
#include <array>

namespace http_plugin {

std::string lower(std::string_view name) {
  std::string out(name);
  // Only A to Z change, without any locale, so UTF-8 and other bytes pass through.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

bool is_transport_header(std::string_view lower_name) {
  constexpr std::array<std::string_view, 9> names = {
      "connection", "content-length", "expect", "host", "keep-alive", "te", "trailer", "transfer-encoding", "upgrade"};
  // An exact match: "Host" matches only after lower gives "host".
  return std::find(names.begin(), names.end(), lower_name) != names.end();
}

bool describes_body(std::string_view lower_name) {
  constexpr std::array<std::string_view, 4> names = {"content-encoding", "content-language", "content-location",
                                                     "content-type"};
  return std::find(names.begin(), names.end(), lower_name) != names.end();
}

}  // namespace http_plugin
