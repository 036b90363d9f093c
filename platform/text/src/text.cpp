/*
 * Upper-cases or repairs UTF-8 text with GLib. Each GLib-allocated result is held by a unique_ptr
 * that calls g_free and is copied into a std::string before release.
 */
#include "platform/text.hpp"

#include <glib.h>

#include <memory>

namespace platform::text {

namespace {
struct GFreeDeleter {
  void operator()(gchar* p) const noexcept { g_free(p); }
};
using GString = std::unique_ptr<gchar, GFreeDeleter>;
}  // namespace

std::string to_upper(std::string_view text) {
  // g_utf8_strup requires valid UTF-8; the page's text may not be.
  GString valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  // The repaired copy has its NULs replaced, as the tests expect, so -1 (read to the terminator)
  // covers all of it.
  GString upper(g_utf8_strup(valid.get(), -1));
  return std::string(upper.get());
}

std::string make_valid_utf8(std::string_view text) {
  GString valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  return std::string(valid.get());
}

}  // namespace platform::text
