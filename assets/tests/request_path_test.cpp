/*
 * Table-driven checks of decode_request_path and content_type_of; each failing case prints its
 * input.
 */
#include "assets/request_path.hpp"

#include <gtest/gtest.h>

#include "assets/content_type.hpp"

namespace {

// The cases show that "" and "/" both give index.html, that only one leading slash is dropped
// ("//" gives "/"), and that an encoded slash after it stays as a leading "/" in the result.
TEST(DecodeRequestPath, DecodesDropsTheLeadingSlashAndDefaultsToTheIndex) {
  struct Case {
    std::string request;
    std::string path;
  } cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/login/signin", "login/signin"},
      {"/docs/read%20me.txt", "docs/read me.txt"},
      {"/images/caf%C3%A9.svg", "images/caf\xC3\xA9.svg"},
      {"/%2Findex.html", "/index.html"},
      {"/%69ndex%2ehtml", "index.html"},
      // Latin-1 "é" is not UTF-8: one replacement character.
      {"/images/caf%E9.svg", "images/caf\xEF\xBF\xBD.svg"},
      // Escapes that are not two hex digits stay as they are.
      {"/100%", "100%"},
      {"/a%2", "a%2"},
      {"/a%zz", "a%zz"},
      {"/%", "%"},
      {"//", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::decode_request_path(c.request), c.path) << c.request;
}

// Matching ignores case (".CSS") and looks only at the ending of the last segment, so a directory
// named "dir.js" or an unknown last ending falls back to application/octet-stream.
TEST(ContentType, FollowsTheEndingOfTheName) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-B_EARXw6.js", "text/javascript"},
      {"/assets/index.CSS", "text/css"},
      {"/images/a.webp", "image/webp"},
      {"/images/a.png", "image/png"},
      {"/images/a.svg", "image/svg+xml"},
      {"/assets/font.woff2", "font/woff2"},
      {"/videos/demo.mp4", "video/mp4"},
      {"/audio/test.mp3", "audio/mpeg"},
      {"/.DS_Store", "application/octet-stream"},
      {"/dir.js/README", "application/octet-stream"},
      {"/archive.tar.unknown", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(assets::content_type_of(c.path), c.type) << c.path;
}

}  // namespace
