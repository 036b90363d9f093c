// Images through the page bridge at the largest sizes a page can ask for:
// what the program answers, how long it takes and how much memory its
// process needs at most meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support/bridge_process.hpp"
#include "test_support/image_files.hpp"

namespace {

using shell::Json;
using namespace std::chrono_literals;
using namespace test_support::images;

// The most resident memory of process `pid` since it started or was last reset, in MiB.
long peak_mib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// AddressSanitizer keeps freed memory for a while (256 MiB by default): with
// a small quarantine the bridge's peak is what the program needs.
std::vector<std::string> measured_environment() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS=" + std::string(options ? options : "") + ":quarantine_size_mb=16"};
}

Json bytes_of(const std::string& file) { return Json(std::vector<std::uint8_t>(file.begin(), file.end())); }

// Where the numbers from `at` in `text` stop being the pattern's pixels
// (side by side) followed by "]}"; empty when they do not.
std::string pattern_mismatch(const std::string& text, std::size_t at, std::uint32_t side) {
  const std::uint64_t count = std::uint64_t{side} * side * 4;
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4; ++at, ++digits)
      value = value * 10 + static_cast<unsigned>(text[at] - '0');
    const std::uint64_t pixel = i / 4;
    const unsigned expected = pattern_sample(static_cast<std::uint32_t>(pixel % side),
                                             static_cast<std::uint32_t>(pixel / side), static_cast<int>(i % 4));
    if (digits == 0 || value != expected)
      return "number " + std::to_string(i) + " is " + text.substr(at - digits, 8) + ", not " + std::to_string(expected);
    const char separator = i + 1 < count ? ',' : ']';
    if (at >= text.size() || text[at] != separator) return "number " + std::to_string(i) + " ends without a separator";
    ++at;
  }
  return text.substr(at) == "}" ? "" : "the array goes on: " + text.substr(at, 20);
}

class ImageBridge : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory and slowness leave these bounds without meaning";
#endif
  }
};

TEST_F(ImageBridge, TheLargeImagesPixelsArriveAsTheSameArrayWithinMemoryAndTime) {
  test_support::BridgeProcess bridge({}, measured_environment());
  const std::uint32_t side = 4096;
  auto rid = bridge.call("plugin:image|from_bytes", {{"bytes", bytes_of(pattern_png(side))}});
  ASSERT_TRUE(rid.contains("ok")) << rid;
  // The answer line is read as it comes: as a Json value it would need gigabytes here too.
  const int id = bridge.send_call("plugin:image|rgba", {{"rid", rid["ok"]}});
  auto line = bridge.process().read_line(20s);
  ASSERT_TRUE(line) << "no answer within 20 s";
  const std::string start = "{\"id\":" + std::to_string(id) + ",\"ok\":[";
  ASSERT_TRUE(line->starts_with(start)) << line->substr(0, 200);
  EXPECT_EQ(pattern_mismatch(*line, start.size(), side), "");
  EXPECT_LT(peak_mib(bridge.process().pid()), 1024);
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
