/*
 * Tests desktop::screen_shot directly on a FakeScreen. It covers which display is captured, the
 * error text of each failing step, and how quality and format choose between JPEG or lossless WebP
 * and a data URL or byte array. It also checks what survives encoding and how quality is clamped,
 * using a picture whose pixels are known.
 */
#include "desktop/desktop.hpp"
#include "desktop/screenshot_text.hpp"

#include <gtest/gtest.h>

#include "app_func_harness.hpp"
#include "image_decoding.hpp"
#include "platform/image_encoders.hpp"
#include "shell/json.hpp"

namespace {

using app_func::testing::FakeScreen;
using platform::DisplayId;

// A 48x32 picture: left half one colour, right half another, half-transparent bottom rows.
platform::Image two_halves() {
  // Left half is (220,120,30) and right half (10,120,240); rows 0 to 27 have alpha 255 and rows 28
  // to 31 alpha 128, about 6 KB of RGBA.
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 48; ++x) {
      bool left = x < 24;
      rgba.insert(rgba.end(), {std::uint8_t(left ? 220 : 10), 120, std::uint8_t(left ? 30 : 240),
                               std::uint8_t(y < 28 ? 255 : 128)});
    }
  return platform::Image::from_rgba(48, 32, std::move(rgba));
}

std::vector<std::uint8_t> bytes_of(const shell::Json& array) { return array.get<std::vector<std::uint8_t>>(); }

struct Shot {
  std::string printed;
  app_func::Result<std::string> text;
};

// Captures standard output around the call, so a test sees both what was printed and the answer.
Shot shoot(FakeScreen& screen, std::optional<std::uint8_t> quality, std::optional<std::string> format = {}) {
  ::testing::internal::CaptureStdout();
  auto text = app_func::desktop::screen_shot(screen, quality, format);
  return {::testing::internal::GetCapturedStdout(), std::move(text)};
}

// The first listed display whose is_main is true is captured. A failed check is skipped like a
// false one, and when two claim it the earlier wins.
TEST(ScreenShot, CapturesTheFirstDisplayTheSystemReportsAsMain) {
  struct Case {
    const char* name;
    std::vector<DisplayId> displays;
    std::map<DisplayId, base::Result<bool>> main;
    DisplayId captured;
  } cases[] = {
      {"only one", {9}, {{9, true}}, 9},
      {"not the first listed", {5, 6, 7}, {{5, false}, {7, true}}, 7},
      {"a failed check counts as not main", {5, 6}, {{5, base::fail("no answer")}, {6, true}}, 6},
      {"two claim it: the first wins", {3, 4}, {{3, true}, {4, true}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreen screen;
    screen.list = c.displays;
    screen.main = c.main;
    auto shot = shoot(screen, std::nullopt);
    ASSERT_TRUE(shot.text) << shot.text.error().display();
    EXPECT_EQ(screen.captured, std::vector<DisplayId>{c.captured});
  }
}

TEST(ScreenShot, EachFailingStepAnswersItsTextAndPrintsNothing) {
  // A single row 70000 pixels wide is beyond both encoders' limits, and the shared vector held in
  // storage keeps the pixels alive while the image is copied.
  platform::Image too_wide;
  too_wide.width = 70000;
  too_wide.height = 1;
  too_wide.stride = 70000 * 4;
  auto row = std::make_shared<std::vector<std::uint8_t>>(too_wide.stride);
  too_wide.pixels = row->data();
  too_wide.storage = row;

  struct Case {
    const char* name;
    base::Result<std::vector<DisplayId>> displays;
    std::map<DisplayId, base::Result<bool>> main;
    base::Result<platform::Image> image;
    std::optional<std::uint8_t> quality;
    std::string error_start;
  } cases[] = {
      {"no display list", base::fail("no X display"), {}, two_halves(), std::nullopt,
       "Custom error: 获取显示器列表失败: no X display"},
      {"no display at all", std::vector<DisplayId>{}, {}, two_halves(), std::nullopt, "Custom error: 未找到主显示器"},
      {"none is main", std::vector<DisplayId>{1, 2}, {{1, false}, {2, base::fail("?")}}, two_halves(), 80,
       "Custom error: 未找到主显示器"},
      {"capture fails", std::vector<DisplayId>{1}, {{1, true}}, base::fail("display unplugged"), 80,
       "Custom error: 截屏失败: display unplugged"},
      {"JPEG refuses the size", std::vector<DisplayId>{1}, {{1, true}}, too_wide, 80,
       "Custom error: JPEG压缩失败: Maximum supported image dimension is 65500 pixels"},
      {"WebP refuses the size", std::vector<DisplayId>{1}, {{1, true}}, too_wide, std::nullopt,
       "Custom error: WebP压缩失败: image too large"},
  };
  // Every step fails with its own text and nothing is printed. The last two cases show that
  // quality still picks the encoder whose error is reported.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScreen screen;
    screen.list = c.displays;
    screen.main = c.main;
    screen.image = c.image;
    auto shot = shoot(screen, c.quality, "base64");
    ASSERT_FALSE(shot.text);
    EXPECT_EQ(shot.text.error().display(), c.error_start);
    EXPECT_EQ(shot.printed, "");
  }
}

// Only the exact text "base64" gives a URL; "BASE64", "binary", a trailing space and an empty
// format all give the byte array, and the media type follows the encoder.
TEST(ScreenShot, AnswersJpegOrLosslessWebpAsDataUrlOrByteArray) {
  struct Case {
    std::optional<std::uint8_t> quality;
    std::optional<std::string> format;
    const char* media_type;  // for the data URL form, else nullptr
    bool jpeg;
  } cases[] = {
      {std::nullopt, std::nullopt, nullptr, false},
      {std::nullopt, "base64", "image/webp", false},
      {80, "base64", "image/jpeg", true},
      {80, "BASE64", nullptr, true},
      {80, "binary", nullptr, true},
      {std::nullopt, "base64 ", nullptr, false},
      {std::nullopt, "", nullptr, false},
  };
  auto image = two_halves();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format.value_or("(no format)") + (c.quality ? " with quality" : ""));
    FakeScreen screen;
    screen.image = image;
    auto shot = shoot(screen, c.quality, c.format);
    ASSERT_TRUE(shot.text) << shot.text.error().display();

    // The same image is encoded directly, so equal text shows screen_shot passes the captured
    // pixels unchanged to the encoder and adds nothing.
    auto expected = c.jpeg ? platform::encode_jpeg(image, *c.quality) : platform::encode_webp_lossless(image);
    ASSERT_TRUE(expected);
    std::string value;
    if (c.media_type) {
      value = "\"data:" + std::string(c.media_type) + ";base64," + app_func::desktop::base64(*expected) + "\"";
    } else {
      // The byte array form must equal the JSON library's compact dump of the same bytes.
      value = shell::dump_compact(shell::Json(*expected));
    }
    EXPECT_EQ(*shot.text, "{\"data\":" + value + "}");
    EXPECT_EQ(shot.printed, std::string(c.jpeg ? "JPEG" : "WebP") + "图片体积: " + std::to_string(expected->size()) +
                                " bytes\n");
  }
}

// The WebP decodes back to the exact RGBA, half-transparent rows included. The JPEG at quality 100
// keeps each half's red and blue within 4, sampled at x 8 and 40, away from the edge at x 24.
TEST(ScreenShot, TheWebpKeepsEveryPixelAndTheJpegItsColours) {
  FakeScreen screen;
  screen.image = two_halves();
  auto webp = shoot(screen, std::nullopt);
  ASSERT_TRUE(webp.text);
  auto webp_bytes = bytes_of(shell::Json::parse(*webp.text)["data"]);
  ASSERT_EQ(std::string(webp_bytes.begin(), webp_bytes.begin() + 4), "RIFF");
  auto decoded = platform::testing::decode_webp(webp_bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  const auto& original = *screen.image;
  EXPECT_EQ(decoded->rgba, std::vector<std::uint8_t>(original.pixels, original.pixels + 48 * 32 * 4));

  auto jpeg = shoot(screen, 100);
  ASSERT_TRUE(jpeg.text);
  auto jpeg_decoded = platform::testing::decode_jpeg(bytes_of(shell::Json::parse(*jpeg.text)["data"]));
  ASSERT_TRUE(jpeg_decoded) << jpeg_decoded.error();
  ASSERT_EQ(jpeg_decoded->width, 48u);
  ASSERT_EQ(jpeg_decoded->height, 32u);
  const auto* left = jpeg_decoded->pixel(8, 8);
  const auto* right = jpeg_decoded->pixel(40, 8);
  EXPECT_NEAR(left[0], 220, 4);
  EXPECT_NEAR(left[2], 30, 4);
  EXPECT_NEAR(right[0], 10, 4);
  EXPECT_NEAR(right[2], 240, 4);
}

// 0 answers the same as 1 and 255 the same as 100, while 1 and 100 differ, so quality does reach
// the encoder.
TEST(ScreenShot, QualityOutsideTheJpegScaleIsClampedToIt) {
  FakeScreen screen;
  screen.image = two_halves();
  auto at = [&](std::uint8_t quality) {
    auto shot = shoot(screen, quality);
    EXPECT_TRUE(shot.text);
    return shot.text ? *shot.text : std::string();
  };
  EXPECT_EQ(at(0), at(1));
  EXPECT_EQ(at(255), at(100));
  EXPECT_NE(at(1), at(100));
}

}  // namespace
