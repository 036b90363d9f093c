// Images through the page bridge at the largest sizes a page can ask for:
// what the program decodes, refuses and answers, how long it takes and how
// much memory its process needs at most meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_support/bridge_process.hpp"
#include "test_support/image_files.hpp"
#include "test_support/subprocess.hpp"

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

// The peak starts again from what the process holds now.
void reset_peak(int pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// AddressSanitizer keeps freed memory for a while (256 MiB by default): with
// a small quarantine the bridge's peak is what the program needs.
std::vector<std::string> measured_environment() {
  const char* options = std::getenv("ASAN_OPTIONS");
  return {"ASAN_OPTIONS=" + std::string(options ? options : "") + ":quarantine_size_mb=16"};
}

Json bytes_of(const std::string& file) { return Json(std::vector<std::uint8_t>(file.begin(), file.end())); }

// Checks an answer line, part by part as it arrives, against `start`, the
// pattern's pixels (side by side) as numbers, and "]}". The line is a quarter
// of a gigabyte; as a Json value it would take gigabytes here too.
class PatternAnswer {
 public:
  PatternAnswer(std::string start, std::uint32_t side)
      : start_(std::move(start)), side_(side), count_(std::uint64_t{side} * side * 4) {}

  void take(std::string_view part) {
    for (char c : part) {
      if (!mismatch_.empty()) return;
      step(c);
    }
  }
  // Empty when the whole line was as expected.
  std::string mismatch() const {
    if (!mismatch_.empty()) return mismatch_;
    if (at_ < start_.size() + 2) return "the line ends after " + std::to_string(at_) + " characters";
    return numbers_ == count_ && ended_ ? "" : "the line ends after " + std::to_string(numbers_) + " numbers";
  }

 private:
  void step(char c) {
    if (at_ < start_.size()) {
      if (c != start_[at_]) mismatch_ = "the line does not start with " + start_;
      ++at_;
      return;
    }
    if (ended_) {
      mismatch_ = "the line goes on after the array";
    } else if (c >= '0' && c <= '9' && digits_ < 3) {
      value_ = value_ * 10 + static_cast<unsigned>(c - '0');
      ++digits_;
    } else if (numbers_ == count_) {
      if (c != '}') mismatch_ = "the array is not followed by \"}\"";
      ended_ = true;
    } else {
      const std::uint64_t pixel = numbers_ / 4;
      const unsigned expected = pattern_sample(static_cast<std::uint32_t>(pixel % side_),
                                               static_cast<std::uint32_t>(pixel / side_), static_cast<int>(numbers_ % 4));
      const char separator = numbers_ + 1 < count_ ? ',' : ']';
      if (digits_ == 0 || value_ != expected || c != separator)
        mismatch_ = "number " + std::to_string(numbers_) + " is " + std::to_string(value_) + " then '" + c +
                    "', not " + std::to_string(expected);
      ++numbers_;
      value_ = 0;
      digits_ = 0;
    }
    ++at_;
  }

  const std::string start_;
  const std::uint32_t side_;
  const std::uint64_t count_;
  std::uint64_t at_ = 0;
  std::uint64_t numbers_ = 0;
  unsigned value_ = 0;
  int digits_ = 0;
  bool ended_ = false;
  std::string mismatch_;
};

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
  const int id = bridge.send_call("plugin:image|rgba", {{"rid", rid["ok"]}});
  PatternAnswer answer("{\"id\":" + std::to_string(id) + ",\"ok\":[", side);
  ASSERT_TRUE(bridge.process().read_line_parts(20s, [&](std::string_view part) { answer.take(part); }))
      << "no whole answer within 20 s";
  EXPECT_EQ(answer.mismatch(), "");
  EXPECT_LT(peak_mib(bridge.process().pid()), 1024);
  EXPECT_EQ(bridge.finish(), 0);
}

// Every format decoded, at the largest size, and what its loaders make of
// files of other formats: each decoded or refused without needing much more
// than the image's own pixels twice (the loader's and the program's copy).
TEST_F(ImageBridge, EveryFormatAtTheLargestSizeIsDecodedOrRefusedWithinMemory) {
  test_support::BridgeProcess bridge({}, measured_environment());
  const int pid = bridge.process().pid();
  struct Case {
    const char* name;
    std::string bytes;
    bool decoded;
  } cases[] = {
      {"png", pattern_png(8192), true},
      {"jpeg", jpeg(8192), true},
      {"progressive jpeg", progressive_jpeg(8192, 9), true},
      {"gif", gif(8192), true},
      {"gif of 100 frames", gif(8192, 100), true},
      {"bmp", bmp(8192), true},
      {"tiff", tiff(8192, true), true},
      {"tiff cut short", tiff(8192, false), false},
      {"ico", ico_of_bmp(8192, false), false},
      {"webp", webp(), false},
  };
  for (const auto& c : cases) {
    reset_peak(pid);
    auto answer = bridge.call("plugin:image|from_bytes", {{"bytes", bytes_of(c.bytes)}}, std::nullopt, 60s);
    EXPECT_EQ(answer.contains("ok"), c.decoded) << c.name << ": " << answer;
    if (answer.contains("ok")) {
      EXPECT_EQ(bridge.call("plugin:image|size", {{"rid", answer["ok"]}}),
                (Json{{"ok", {{"height", 8192}, {"width", 8192}}}}))
          << c.name;
      EXPECT_EQ(bridge.call("plugin:resources|close", {{"rid", answer["ok"]}}), (Json{{"ok", nullptr}}));
    }
    EXPECT_LT(peak_mib(pid), 1024) << c.name;
  }
  EXPECT_EQ(bridge.finish(), 0);
}

// Small files that would take seconds and gigabytes to decode are refused
// before any of it: formats whose loaders render (SVG) or decode nested
// images (ICNS) before the size can be checked, a JPEG the loader would draw
// a thousand times, and an image beyond the budget of the images kept.
TEST_F(ImageBridge, ImageBombsAreRefusedWithinASecondAndWithoutTheirMemory) {
  test_support::BridgeProcess bridge({}, measured_environment());
  const int pid = bridge.process().pid();
  // Read from files, so that the time is the decoder's and not that of reading a long argument.
  test_support::TempDir dir;
  auto file_of = [&](const char* name, const std::string& bytes) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  };
  auto refused_at_once = [&](const char* name, const std::string& bytes) {
    const std::string path = file_of(name, bytes);
    reset_peak(pid);
    const long before = peak_mib(pid);
    const auto started = std::chrono::steady_clock::now();
    auto answer = bridge.call("plugin:image|from_path", {{"path", path}});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1s) << name;
    EXPECT_LT(peak_mib(pid) - before, 128) << name;
    EXPECT_TRUE(answer.contains("err")) << name << ": " << answer;
    return answer.value("err", "");
  };
  const std::string zero_row(20000 * 4 + 1, '\0');
  const auto zero_rows = [&](std::uint32_t, std::string& out) { out += zero_row; };
  const std::string not_decoded = "the image cannot be decoded: only PNG, JPEG, GIF, BMP, ICO and TIFF images are decoded";
  EXPECT_EQ(refused_at_once("icns", icns("ic09", png_of_rows(20000, 3400, zero_rows))), not_decoded);
  EXPECT_EQ(refused_at_once("svg", svg_blur(8000)), not_decoded);
  EXPECT_EQ(refused_at_once("jpeg of 1000 scans", progressive_jpeg(8192, 1000)),
            "the image cannot be decoded: its JPEG data has 1001 scans; JPEG images of up to 100 scans are decoded");

  // Four of the largest images fill the budget; a fifth is refused by what
  // it declares, before its pixels exist.
  const std::string largest = file_of("largest.bmp", bmp(8192));
  for (int i = 0; i < 4; ++i) {
    auto kept = bridge.call("plugin:image|from_path", {{"path", largest}}, std::nullopt, 60s);
    ASSERT_TRUE(kept.contains("ok")) << kept;
  }
  EXPECT_EQ(refused_at_once("png beyond the budget", png(8192, 8192, 6, "")),
            "cannot keep an image of 256 MiB: the images kept hold 1024 MiB of at most 1024 MiB; close some first");
  EXPECT_EQ(bridge.finish(), 0);
}

// The page is answered one image, the first of a GIF, and only that is
// decoded: the frames after it cost nothing, and the decodes that wait their
// turn behind it are not held.
TEST_F(ImageBridge, AGifOfManyFramesIsAnsweredWithItsFirstFrameAtOnce) {
  test_support::BridgeProcess bridge;
  test_support::TempDir dir;
  const std::string path = dir.path() + "/frames.gif";
  std::ofstream(path, std::ios::binary) << checked_gif(16, 200000);
  const auto sent = std::chrono::steady_clock::now();
  const int frames = bridge.send_call("plugin:image|from_path", {{"path", path}});
  const int next = bridge.send_call("plugin:image|from_bytes", {{"bytes", bytes_of(pattern_png(8))}});
  auto first = bridge.answer(frames, 2s);
  ASSERT_TRUE(first.contains("ok")) << first;
  const auto left = 3s - (std::chrono::steady_clock::now() - sent);
  EXPECT_TRUE(bridge.answer(next, std::chrono::duration_cast<std::chrono::milliseconds>(left)).contains("ok"));

  std::vector<int> checked;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int channel = 0; channel < 4; ++channel) checked.push_back((x + y) % 2 == 1 || channel == 3 ? 255 : 0);
  EXPECT_EQ(bridge.call("plugin:image|rgba", {{"rid", first["ok"]}}), (Json{{"ok", checked}}));
  EXPECT_EQ(bridge.finish(), 0);
}

// At the end of input the bridge waits five seconds for the answers; then its
// shut-down stops the decode that still runs, answers its call as ended, and
// the bridge exits.
TEST_F(ImageBridge, TheEndOfInputEndsALongDecodeAfterTheWait) {
  test_support::BridgeProcess bridge;
  test_support::TempDir dir;
  // The loader draws the whole image again after each scan; each scan
  // follows a comment, so that it comes in a part of its own.
  const std::string path = dir.path() + "/scans.jpeg";
  std::ofstream(path, std::ios::binary) << progressive_jpeg(8192, 99, 8192);
  const int id = bridge.send_call("plugin:image|from_path", {{"path", path}});
  const auto ended = std::chrono::steady_clock::now();
  bridge.process().close_stdin();
  auto answer = bridge.process().read_line(20s);
  ASSERT_TRUE(answer) << "no answer within 20 s";
  EXPECT_EQ(Json::parse(*answer), (Json{{"id", id}, {"err", "the command ended without an answer"}}));
  EXPECT_FALSE(bridge.process().read_line(20s));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 8s);
  EXPECT_EQ(bridge.process().wait(), 0);
}

// A command takes hold of the resource it names when it is called, in the
// order of the calls: `rgba` then `close`, sent together, answers the pixels
// every time, and `close` then `rgba` answers that the id is invalid.
TEST_F(ImageBridge, RgbaHoldsItsImageAgainstACloseSentAfterIt) {
  test_support::BridgeProcess bridge;
  const Json pixel = bytes_of(png(1, 1, 6, std::string{0} + "\x0a\x14\x1e\x28"));
  for (int run = 0; run < 30; ++run) {
    auto rid = bridge.call("plugin:image|from_bytes", {{"bytes", pixel}});
    ASSERT_TRUE(rid.contains("ok")) << rid;
    const int rgba = bridge.send_call("plugin:image|rgba", {{"rid", rid["ok"]}});
    const int close = bridge.send_call("plugin:resources|close", {{"rid", rid["ok"]}});
    EXPECT_EQ(bridge.answer(rgba), (Json{{"ok", {10, 20, 30, 40}}})) << "run " << run;
    EXPECT_EQ(bridge.answer(close), (Json{{"ok", nullptr}}));
  }
  auto rid = bridge.call("plugin:image|from_bytes", {{"bytes", pixel}});
  ASSERT_TRUE(rid.contains("ok")) << rid;
  const int close = bridge.send_call("plugin:resources|close", {{"rid", rid["ok"]}});
  const int rgba = bridge.send_call("plugin:image|rgba", {{"rid", rid["ok"]}});
  EXPECT_EQ(bridge.answer(close), (Json{{"ok", nullptr}}));
  EXPECT_EQ(bridge.answer(rgba), (Json{{"err", "resource id " + rid["ok"].dump() + " is invalid"}}));
  EXPECT_EQ(bridge.finish(), 0);
}

}  // namespace
