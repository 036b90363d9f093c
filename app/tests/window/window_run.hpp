#pragma once
// What every run of the window test program needs: its surroundings, the
// loopback server of the test pages, and screenshots of the display.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/json.hpp"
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

// One run of the program on a Xvfb of its own, its main window on `page` of
// the loopback server, until the program ends: what the page reported, by
// name, the loop's events and the exit status. `on_report` sees each report
// as it arrives, with the program, to answer a page that waits for the test.
struct PageRun {
  std::map<std::string, shell::Json> reports;
  std::vector<std::string> events;
  int exit_status = -1;
  std::string failure;  // why the run did not complete
};
using OnReport = std::function<void(const std::string& name, const shell::Json& value, test_support::Subprocess&)>;
struct RunOptions {
  std::string last_report = "done";  // without it the run failed
  std::chrono::seconds reading{60};  // bounds each wait for the program's next line
};
PageRun run_page(const std::string& page, const OnReport& on_report = {}, const RunOptions& options = {});

// Writes the first display of $DISPLAY as build/artefacts/NAME (JPEG) and
// answers the path; empty when nothing could be captured.
std::string save_screenshot(const std::string& name);

}  // namespace window_test
