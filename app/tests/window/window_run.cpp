/*
 * Runs the window test program in a sandbox and collects what it prints. run_page points the cache
 * and data folders at a temporary home, starts its own Xvfb and the Python loopback server of the
 * test pages, then starts the program on the chosen page and reads its stdout line by line.
 * "event" lines are kept in order and "report" lines are kept by name, with each report also
 * passed to the caller's callback. Every resource is torn down before returning, and
 * save_screenshot captures whatever the current display shows.
 */
#include "window_run.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/image_encoders.hpp"
#include "platform/screen_capture.hpp"
#include "test_support/xvfb_display.hpp"

namespace window_test {

using namespace std::chrono_literals;

void set_environment(const test_support::TempDir& home) {
  setenv("XDG_CACHE_HOME", (home.path() + "/cache").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() + "/data").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  // Xvfb has no GPU: without GL compositing the window shows each painted frame
  // at once, so the screenshot holds what the page has drawn.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
}

PageServer start_page_server() {
  PageServer server;
  server.process = std::make_unique<test_support::Subprocess>(
      std::vector<std::string>{PYTHON3, "-u", LOOPBACK_SERVER, WINDOW_TEST_PAGES});
  // A loaded machine can take many seconds to start the interpreter.
  auto port_line = server.process->read_line(30s);
  // No line, or a line without the "port " prefix, leaves origin empty, which run_page takes as a
  // failed start.
  if (!port_line || !port_line->starts_with("port ")) return server;
  server.origin = "http://127.0.0.1:" + port_line->substr(5);
  // This is false when the second line times out or differs, since an empty optional never equals
  // the text.
  server.scope_served = server.process->read_line(30s) == "scope yes";
  return server;
}

PageRun run_page(const std::string& page, const OnReport& on_report, const RunOptions& options) {
  PageRun run;
  test_support::TempDir home;
  set_environment(home);
  test_support::XvfbDisplay display({1920, 1080, 24, {}});
  // An empty display name is how a failed Xvfb start shows itself here.
  if (display.display().empty()) {
    run.failure = "Xvfb did not start";
    return run;
  }
  auto server = start_page_server();
  if (server.origin.empty()) {
    run.failure = "the loopback server did not start";
    return run;
  }
  test_support::Subprocess program({WINDOW_TEST_PROGRAM},
                                   {"QUILLORA_TEST_ORIGIN=" + server.origin, "QUILLORA_TEST_PAGE=" + server.origin + page});
  // Every wait is bounded; a program still running after the last one is ended here.
  while (auto line = program.read_line(options.reading)) {
    if (line->starts_with("event ")) run.events.push_back(line->substr(6));
    if (!line->starts_with("report ")) continue;
    const auto rest = line->substr(7);
    const auto name_end = rest.find(' ');
    const auto name = rest.substr(0, name_end);
    // A report without a space keeps the whole rest as its name, because npos + 1 wraps to 0 and
    // the value is parsed from the full text.
    auto value = shell::parse_page_json(rest.substr(name_end + 1));
    // A value that does not parse as JSON is stored as the raw text after "report ".
    run.reports[name] = value ? *value : shell::Json(rest);
    // The callback gets the program so it can write a line to its stdin, which is what releases a
    // page waiting in wait_for_test.
    if (on_report) on_report(name, run.reports[name], program);
  }
  if (!run.reports.count(options.last_report)) run.failure = "the page did not finish its checks";
  // A program that printed "event Exit" last is left to end by itself; any other program is killed
  // so that wait() cannot hang.
  if (run.events.empty() || run.events.back() != "Exit") program.kill();
  run.exit_status = program.wait();
  server.process->kill();
  server.process->wait();
  return run;
}

std::string save_screenshot(const std::string& name) {
  auto capture = platform::make_screen_capture();
  auto displays = capture->displays();
  if (!displays || displays->empty()) return {};
  auto image = capture->capture(displays->front());
  if (!image) return {};
  auto jpeg = platform::encode_jpeg(*image, 85);
  if (!jpeg) return {};
  std::filesystem::create_directories(ARTEFACT_DIR);
  const std::string path = std::string(ARTEFACT_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg->data()), static_cast<std::streamsize>(jpeg->size()));
  return path;
}

}  // namespace window_test
