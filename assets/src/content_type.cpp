/*
 * Maps a path to a media type by the lowercased ending after the last dot of its last segment,
 * using a fixed list of known endings. An ending not in the list, or no ending, gives
 * "application/octet-stream".
 */
#include "assets/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace assets {

namespace {

// Endings are stored in lowercase and searched in order, so each must appear once.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> types{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"xml", "application/xml"},
    {"wasm", "application/wasm"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
}};

}  // namespace

std::string_view content_type_of(std::string_view path) {
  // With no "/", rfind gives npos and npos + 1 wraps to 0, so the whole path is the name; a dot in
  // an earlier directory segment is ignored.
  auto name = path.substr(path.rfind('/') + 1);
  // For ".nojekyll" the dot is at 0, the ending is "nojekyll", and the result is octet-stream.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  // "LOGO.PNG" becomes "png" and matches "image/png".
  std::string ending(name.substr(dot + 1));
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, type] : types)
    if (known == ending) return type;
  return "application/octet-stream";
}

}  // namespace assets
