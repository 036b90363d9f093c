#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace shell::webkitgtk {

// A fatal error of the shell after its loop has started: the report names the
// thread, and the process ends with status 101.
[[noreturn]] inline void fatal_error(std::string_view thread, std::string_view message) {
  std::string report = "thread '" + std::string(thread) + "' failed: " + std::string(message) + "\n";
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace shell::webkitgtk
