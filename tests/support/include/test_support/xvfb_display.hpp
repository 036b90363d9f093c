#pragma once
// A private Xvfb server on the first free display number, with DISPLAY set to
// it while the object lives.

#include <sys/types.h>

#include <string>

namespace test_support {

class XvfbDisplay {
 public:
  explicit XvfbDisplay(const std::string& screen = "1280x800x24");
  ~XvfbDisplay();
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  // ":N", or empty when the server did not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string old_display_;
  bool had_display_ = false;
};

}  // namespace test_support
