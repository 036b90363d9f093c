/*
 * Starts an Xvfb server and points DISPLAY at it for the object's lifetime, then restores or
 * removes the earlier value; if the server cannot start, nothing changes and display_ stays empty.
 */
#include "test_support/xvfb_display.hpp"

#include <cstdlib>

namespace test_support {

XvfbDisplay::XvfbDisplay(XvfbServer::Options options) {
  auto started = XvfbServer::start(std::move(options));
  if (!started) return;
  server_ = std::move(*started);
  display_ = server_->display_name();
  if (const char* old = std::getenv("DISPLAY")) previous_ = old;
  setenv("DISPLAY", display_.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() {
  if (display_.empty()) return;
  if (previous_) setenv("DISPLAY", previous_->c_str(), 1);
  else unsetenv("DISPLAY");
}

}  // namespace test_support
