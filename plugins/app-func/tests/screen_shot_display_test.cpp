// The plug-in on a real X server: a private Xvfb of a known size painted with a known colour.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "app_func_harness.hpp"
#include "image_decoding.hpp"
#include "test_support/bridge_process.hpp"
#include "test_support/xvfb_server.hpp"
#include "x11_painter.hpp"

namespace {

using app_func::testing::FakeMacLookup;
using app_func::testing::Harness;
using shell::Json;

// Size of the private Xvfb screen, which every decoded width and height is compared with.
constexpr std::uint16_t width = 800;
constexpr std::uint16_t height = 600;
// Colour painted over the root window; every pixel check compares with it.
constexpr platform::x11::testing::Rgb fill{0x2A, 0x9D, 0x8F};

// Decodes the Base64 of a data URL. A negative result means invalid input and gives empty bytes.
std::vector<std::uint8_t> from_base64(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  out.resize(static_cast<std::size_t>(n));
  // EVP_DecodeBlock counts padding as decoded zero bytes, so one byte is removed per trailing '=';
  // "Zg==" decodes to 3 bytes, of which 1 remains.
  for (auto pad = text.rbegin(); pad != text.rend() && *pad == '='; ++pad) out.pop_back();
  return out;
}

class ScreenShotOnX11 : public ::testing::Test {
 protected:
  // One Xvfb of 800x600 at depth 24 serves the whole suite, painted once. A failed ASSERT only
  // leaves this function, so SetUp checks the server again.
  static void SetUpTestSuite() {
    auto started = test_support::XvfbServer::start({width, height, 24, {}});
    ASSERT_TRUE(started) << started.error();
    // The server is released into a raw pointer that TearDownTestSuite deletes.
    server = std::move(*started).release();
    auto painter = platform::x11::testing::X11Painter::connect(server->display_name());
    ASSERT_TRUE(painter) << painter.error();
    ASSERT_TRUE(painter->fill_root(fill));
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  // Each test gets a fresh harness capturing the Xvfb display for real, with a fake MAC lookup.
  void SetUp() override {
    ASSERT_TRUE(server);
    harness = std::make_unique<Harness>(
        app_func::Layers{platform::make_screen_capture(server->display_name()), std::make_shared<FakeMacLookup>()});
  }

  // The answer's text, parsed; stdout is kept out of the test's output.
  Json shoot(Json args) {
    ::testing::internal::CaptureStdout();
    auto answer = harness->call("screen_shot", std::move(args));
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answer) << answer.error();
    // A failed or non-string answer returns an empty Json, so the caller's checks fail instead of
    // parsing nothing.
    if (!answer || !answer->is_string()) return Json();
    return Json::parse(answer->get<std::string>());
  }

  static test_support::XvfbServer* server;
  std::unique_ptr<Harness> harness;
};

test_support::XvfbServer* ScreenShotOnX11::server = nullptr;

TEST_F(ScreenShotOnX11, ByDefaultAnswersTheBytesOfALosslessWebpOfTheScreen) {
  auto shot = shoot(Json::object());
  ASSERT_EQ(shot.size(), 1u);
  ASSERT_TRUE(shot["data"].is_array());
  auto bytes = shot["data"].get<std::vector<std::uint8_t>>();
  ASSERT_GT(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  auto decoded = platform::testing::decode_webp(bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->width, width);
  ASSERT_EQ(decoded->height, height);
  // Steps four bytes per RGBA pixel; a lossless encoding must keep every one opaque and exactly
  // the fill.
  for (std::size_t i = 0; i < decoded->rgba.size(); i += 4) {
    ASSERT_EQ((std::array{decoded->rgba[i], decoded->rgba[i + 1], decoded->rgba[i + 2], decoded->rgba[i + 3]}),
              (std::array<std::uint8_t, 4>{fill.r, fill.g, fill.b, 255}))
        << "pixel " << i / 4;
  }
}

TEST_F(ScreenShotOnX11, WithQualityAndBase64AnswersAJpegDataUrlOfTheScreen) {
  auto shot = shoot({{"quality", 80}, {"format", "base64"}});
  auto url = shot["data"].get<std::string>();
  constexpr std::string_view prefix = "data:image/jpeg;base64,";
  ASSERT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
  auto decoded = platform::testing::decode_jpeg(from_base64(std::string_view(url).substr(prefix.size())));
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->width, width);
  ASSERT_EQ(decoded->height, height);
  // Top-left corner, centre and bottom-right corner, each within 3 of the fill after lossy
  // encoding.
  for (auto [x, y] : {std::pair{0u, 0u}, {400u, 300u}, {799u, 599u}}) {
    const auto* p = decoded->pixel(x, y);
    EXPECT_NEAR(p[0], fill.r, 3);
    EXPECT_NEAR(p[1], fill.g, 3);
    EXPECT_NEAR(p[2], fill.b, 3);
  }
}

TEST_F(ScreenShotOnX11, QualityIsClampedAndOnlyTheExactBase64FormatGivesAUrl) {
  // Compares parsed answers of a real capture, so clamping gives identical text on a real screen
  // too.
  EXPECT_EQ(shoot({{"quality", 0}}), shoot({{"quality", 1}}));
  EXPECT_EQ(shoot({{"quality", 255}}), shoot({{"quality", 100}}));
  auto upper = shoot({{"quality", 80}, {"format", "BASE64"}});
  ASSERT_TRUE(upper["data"].is_array());
  auto bytes = upper["data"].get<std::vector<std::uint8_t>>();
  EXPECT_TRUE(platform::testing::decode_jpeg(bytes));
  // Out-of-range quality is refused while reading the arguments, before any capture.
  for (int bad : {256, -1}) {
    auto answer = harness->call("screen_shot", {{"quality", bad}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "invalid args `quality` for command `screen_shot`: invalid value: integer `" +
                                  std::to_string(bad) + "`, expected u8");
  }
}

// A separate process reaches the plug-in through the page bridge, with DISPLAY pointed at the
// Xvfb. Answers come back as {"ok": text} or {"err": text}, and the MAC case accepts either a
// value or the not-found error.
TEST_F(ScreenShotOnX11, TheApplicationServesThePlugInThroughThePageBridge) {
  test_support::BridgeProcess bridge({}, {"DISPLAY=" + server->display_name()});
  auto shot = bridge.call("plugin:app-func|screen_shot", {{"quality", 80}});
  ASSERT_TRUE(shot.contains("ok")) << shot;
  auto bytes = Json::parse(shot["ok"].get<std::string>())["data"].get<std::vector<std::uint8_t>>();
  auto decoded = platform::testing::decode_jpeg(bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, width);
  EXPECT_EQ(decoded->height, height);

  EXPECT_EQ(bridge.call("plugin:app-func|set_window_content_protected"),
            (Json{{"err", "Command set_window_content_protected not found"}}));
  auto mac = bridge.call("plugin:app-func|get_mac_address");
  EXPECT_TRUE(mac.contains("ok") || mac == (Json{{"err", "Custom error: No MAC address found"}})) << mac;
  // The bridge process must end with exit status 0.
  EXPECT_EQ(bridge.finish(), 0);
}

// A display that cannot be opened still prints the argument line first, and the error names the
// display.
TEST(ScreenShotWithoutX11, NamesTheUnreachableDisplay) {
  Harness harness({platform::make_screen_capture(":4094"), std::make_shared<FakeMacLookup>()});
  ::testing::internal::CaptureStdout();
  auto answer = harness.call("screen_shot");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "quality: None, format: None\n");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "Custom error: 获取显示器列表失败: cannot open X display :4094: the connection failed or was lost");
}

}  // namespace
