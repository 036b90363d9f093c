/*
 * Runs the X11 screen capture against its own Xvfb server per test, once with shared memory
 * available and once with MIT-SHM disabled, so both capture paths are exercised. X11Painter draws
 * on the root window over its own connection and the tests read the result back through rgb_at.
 * The cases cover what a capture shows and whether the only monitor is main, images that must keep
 * their pixels while later captures reuse memory, a server that stops under a live capture object,
 * and a display that cannot be opened at all.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

#include "platform/screen_capture.hpp"
#include "test_support/xvfb_server.hpp"
#include "x11_painter.hpp"

namespace {

using platform::Image;
using platform::PixelLayout;
using platform::x11::testing::Rgb;
using platform::x11::testing::X11Painter;

// Reads a 4-byte pixel; bgrx is stored blue first, and any other layout is read as red, green,
// blue in order.
std::array<std::uint8_t, 3> rgb_at(const Image& image, std::uint32_t x, std::uint32_t y) {
  const auto* p = image.row(y) + std::size_t{x} * 4;
  if (image.layout == PixelLayout::bgrx) return {p[2], p[1], p[0]};
  return {p[0], p[1], p[2]};
}

std::array<std::uint8_t, 3> bytes_of(Rgb c) { return {c.r, c.g, c.b}; }

constexpr std::uint16_t width = 640;
constexpr std::uint16_t height = 360;
constexpr Rgb background{0x33, 0x66, 0xCC};
constexpr Rgb marker{0xF0, 0x80, 0x10};

struct ServerCase {
  const char* name;
  std::vector<std::string> extra_args;
};

class X11Capture : public ::testing::TestWithParam<ServerCase> {
 protected:
  void SetUp() override {
    // A 24-bit-deep screen; extra_args come from the test parameter, e.g. disabling MIT-SHM.
    auto started = test_support::XvfbServer::start({width, height, 24, GetParam().extra_args});
    ASSERT_TRUE(started) << started.error();
    server = std::move(*started);
    auto connected = X11Painter::connect(server->display_name());
    ASSERT_TRUE(connected) << connected.error();
    painter = std::make_unique<X11Painter>(std::move(*connected));
    // The capture opens its own connection to the same server, separate from the painter's.
    capture = platform::make_screen_capture(server->display_name());
  }

  // Falls back to id 0 when the list is empty, after the expectations have recorded the failure.
  platform::DisplayId only_display() {
    auto displays = capture->displays();
    EXPECT_TRUE(displays) << displays.error();
    EXPECT_EQ(displays->size(), 1u);
    return displays && !displays->empty() ? displays->front() : 0;
  }

  std::unique_ptr<test_support::XvfbServer> server;
  std::unique_ptr<X11Painter> painter;
  std::shared_ptr<platform::ScreenCapture> capture;
};

TEST_P(X11Capture, TheOnlyMonitorIsMainAndItsImageShowsWhatIsOnScreen) {
  ASSERT_TRUE(painter->fill_root(background));
  // The rectangle covers x 500 to 519 and y 300 to 309; the checks at x 520 and y 310 sit one
  // pixel past each edge.
  ASSERT_TRUE(painter->fill_rectangle(500, 300, 20, 10, marker));
  auto display = only_display();
  auto main = capture->is_main(display);
  ASSERT_TRUE(main) << main.error();
  EXPECT_TRUE(*main);

  auto image = capture->capture(display);
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(image->width, width);
  ASSERT_EQ(image->height, height);
  EXPECT_EQ(rgb_at(*image, 0, 0), bytes_of(background));
  EXPECT_EQ(rgb_at(*image, width - 1, height - 1), bytes_of(background));
  EXPECT_EQ(rgb_at(*image, 500, 300), bytes_of(marker));
  EXPECT_EQ(rgb_at(*image, 519, 309), bytes_of(marker));
  EXPECT_EQ(rgb_at(*image, 520, 309), bytes_of(background));
  EXPECT_EQ(rgb_at(*image, 519, 310), bytes_of(background));
}

// The third capture is taken while the first two images are still held, so it must not write into
// memory either of them uses; each image's colour is checked only after all three captures.
TEST_P(X11Capture, AnImageStillHeldKeepsItsPixelsWhileLaterCapturesAreTaken) {
  auto display = only_display();
  ASSERT_TRUE(painter->fill_root(background));
  auto first = capture->capture(display);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(painter->fill_root(marker));
  auto second = capture->capture(display);
  ASSERT_TRUE(second) << second.error();
  constexpr Rgb third_colour{1, 2, 3};
  ASSERT_TRUE(painter->fill_root(third_colour));
  auto third = capture->capture(display);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(rgb_at(*first, 10, 10), bytes_of(background));
  EXPECT_EQ(rgb_at(*second, 10, 10), bytes_of(marker));
  EXPECT_EQ(rgb_at(*third, 10, 10), bytes_of(third_colour));
}

// Keeps a freed display number from other X servers (tests running beside this
// one start their own), so that reconnecting to it finds no server. A server
// takes the first number whose sockets it can bind; this binds the abstract
// one and never listens, so a client's connection to it is refused.
class DisplayNumberHold {
 public:
  // SOCK_CLOEXEC keeps the socket out of any child process this one starts.
  explicit DisplayNumberHold(const std::string& display_name) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // A name like ":5" becomes "/tmp/.X11-unix/X5"; only the leading colon is dropped, so a name
    // with a screen suffix would not match.
    const std::string name = "/tmp/.X11-unix/X" + display_name.substr(1);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] = 0: the abstract namespace
    // The length counts the leading zero byte and the name with no terminator, since an abstract
    // name is exactly the given bytes.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    // bind fails if another process already holds that abstract name, for example a server that
    // took the number first.
    held_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  }
  ~DisplayNumberHold() {
    if (fd_ >= 0) ::close(fd_);
  }
  DisplayNumberHold(const DisplayNumberHold&) = delete;
  DisplayNumberHold& operator=(const DisplayNumberHold&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Each round stops the server while a capture image is held, then checks that later captures and
// listings fail with a text naming the display.
TEST_P(X11Capture, AServerThatGoesAwayIsAnErrorAndDoesNotEndTheProcess) {
  // A server of a test beside this one may take the freed number at once; the
  // round then starts again with a server of its own.
  for (int round = 0; round < 5; ++round) {
    // SetUp replaces the server, painter and capture with fresh ones for the new round.
    if (round > 0) SetUp();
    auto display = only_display();
    auto held = capture->capture(display);
    ASSERT_TRUE(held) << held.error();
    painter.reset();
    server->stop();
    DisplayNumberHold hold(server->display_name());
    // Without the hold, a new server could answer on this number, so the round is retried.
    if (!hold.held()) continue;
    // Letting go of the image detaches its segment from a server that is gone.
    held = base::fail(std::string("released"));
    // Several attempts check that each reconnection try fails the same way and the process keeps
    // running.
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto image = capture->capture(display);
      ASSERT_FALSE(image);
      EXPECT_NE(image.error().find(server->display_name()), std::string::npos) << image.error();
    }
    EXPECT_FALSE(capture->displays());
    return;
  }
  FAIL() << "other X servers took the freed display number in each of five rounds";
}

// Every X11Capture test runs twice; the names become the instance suffixes "SharedMemory" and
// "PlainRequests".
INSTANTIATE_TEST_SUITE_P(Servers, X11Capture,
                         ::testing::Values(ServerCase{"SharedMemory", {}},
                                           ServerCase{"PlainRequests", {"-extension", "MIT-SHM"}}),
                         [](const ::testing::TestParamInfo<ServerCase>& param_info) { return std::string(param_info.param.name); });

// The capture object opens nothing when made, so both failures show up on the first call.
TEST(X11CaptureWithoutServer, NamesTheDisplayItCouldNotOpen) {
  auto capture = platform::make_screen_capture(":4095");
  auto displays = capture->displays();
  ASSERT_FALSE(displays);
  EXPECT_EQ(displays.error(), "cannot open X display :4095: the connection failed or was lost");
  auto bad_name = platform::make_screen_capture("no-such-display-name");
  ASSERT_FALSE(bad_name->displays());
}

}  // namespace
