#include "window_run.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/image_encoders.hpp"
#include "platform/screen_capture.hpp"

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
  if (!port_line || !port_line->starts_with("port ")) return server;
  server.origin = "http://127.0.0.1:" + port_line->substr(5);
  server.scope_served = server.process->read_line(30s) == "scope yes";
  return server;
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
