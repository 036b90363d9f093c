#pragma once
// A private Xvfb server on a display number it picks itself, stopped when the
// object goes.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace test_support {

class XvfbServer {
 public:
  struct Options {
    std::uint16_t width = 800;
    std::uint16_t height = 600;
    unsigned depth = 24;
    std::vector<std::string> extra_args;  // e.g. {"-extension", "MIT-SHM"}
  };

  // Starts the server and returns once it accepts connections.
  static base::Result<std::unique_ptr<XvfbServer>> start(Options options);
  static base::Result<std::unique_ptr<XvfbServer>> start() { return start(Options{}); }

  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N"
  const std::string& display_name() const { return display_name_; }
  // Ends the server and waits for it; safe to call more than once.
  void stop();

 private:
  XvfbServer(pid_t pid, std::string display_name) : pid_(pid), display_name_(std::move(display_name)) {}
  pid_t pid_;
  std::string display_name_;
};

}  // namespace test_support
