#pragma once
// What every run of the window test program needs: its surroundings, the
// loopback server of the test pages, and screenshots of the display.

#include <memory>
#include <string>

#include "test_support/subprocess.hpp"

namespace window_test {

// Private cache and data folders under `home`, and the settings a screenshot needs.
void set_environment(const test_support::TempDir& home);

// The loopback server of the test pages (see loopback_server.py).
struct PageServer {
  std::unique_ptr<test_support::Subprocess> process;
  std::string origin;         // "http://127.0.0.1:PORT"; empty when it did not start
  bool scope_served = false;  // it also serves the HTTP scope's development origin
};
PageServer start_page_server();

// Writes the first display of $DISPLAY as build/artefacts/NAME (JPEG) and
// answers the path; empty when nothing could be captured.
std::string save_screenshot(const std::string& name);

}  // namespace window_test
