#pragma once
// A private Xvfb server with DISPLAY set to it while the object lives, for code
// that finds its display through the environment.

#include <memory>
#include <optional>
#include <string>

#include "test_support/xvfb_server.hpp"

namespace test_support {

class XvfbDisplay {
 public:
  explicit XvfbDisplay(XvfbServer::Options options = {1280, 800, 24, {}});
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  std::unique_ptr<XvfbServer> server_;
  std::string display_;
  std::optional<std::string> previous_;
};

}  // namespace test_support
