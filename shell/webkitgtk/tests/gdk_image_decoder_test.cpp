// Image bytes through GdkPixbuf: pixels as RGBA rows, and a refusal with a
// clear text (never a GLib critical) for bytes that declare more pixels than
// the budget, for empty bytes and for bytes in no known format.

#include "gdk_image_decoder.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "module_calls.hpp"
#include "shell/modules/image_budget.hpp"
#include "test_support/image_files.hpp"

namespace {

using shell::modules::ImageBudget;
using namespace test_support::images;

class GdkImageDecoderTest : public ::testing::Test {
 protected:
  // Any GLib critical or warning fails the test at once.
  void SetUp() override { g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)); }

  shell::webkitgtk::GdkImageDecoder decoder;
};

TEST_F(GdkImageDecoderTest, DecodesToRgbaRowsWithoutPadding) {
  // Three RGB pixels a row: GdkPixbuf pads such rows to whole words.
  std::string rgb_rows = std::string{0} + "\x01\x02\x03\x04\x05\x06\x07\x08\x09" + std::string{0} +
                         "\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12";
  auto rgb = decoder.decode(png(3, 2, 2, rgb_rows));
  ASSERT_TRUE(rgb) << rgb.error();
  EXPECT_EQ(rgb->width, 3u);
  EXPECT_EQ(rgb->height, 2u);
  EXPECT_EQ(rgb->rgba, (std::vector<unsigned char>{1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
                                                   10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}));

  auto rgba = decoder.decode(png(1, 2, 6, std::string{0} + "\x01\x02\x03\x04" + std::string{0} + "\x05\x06\x07\x08"));
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_EQ(rgba->rgba, (std::vector<unsigned char>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(GdkImageDecoderTest, RefusesImagesAboveTheBudgetBeforeAllocatingThem) {
  // One stored row is enough to make a header's claim.
  const std::string one_row(1 + 4, '\0');
  struct Case {
    std::uint32_t width, height;
  } cases[] = {{60000, 60000}, {16385, 1}, {1, 16385}, {16384, 4097}, {1000000, 1000000}};
  for (const auto& c : cases) {
    auto bytes = png(c.width, c.height, 6, one_row);
    auto image = decoder.decode(bytes);
    ASSERT_FALSE(image) << c.width << "x" << c.height;
    EXPECT_EQ(image.error(), "the image is " + std::to_string(c.width) + " by " + std::to_string(c.height) +
                                 " pixels: images up to 16384 pixels a side and 67108864 pixels in all are decoded");
  }
  EXPECT_LE(png(60000, 60000, 6, one_row).size(), 170u);

  // Other formats' loaders stop at the same step.
  const std::string refusal = " pixels: images up to 16384 pixels a side and 67108864 pixels in all are decoded";
  EXPECT_EQ(decoder.decode(gif(65535)).error(), "the image is 65535 by 65535" + refusal);
  EXPECT_EQ(decoder.decode(bmp(30000)).error(), "the image is 30000 by 30000" + refusal);
}

TEST_F(GdkImageDecoderTest, AnImageAtTheBudgetsEdgeIsAdmitted) {
  EXPECT_TRUE(ImageBudget::admits(16384, 4096));
  EXPECT_TRUE(ImageBudget::admits(8192, 8192));
  EXPECT_FALSE(ImageBudget::admits(8192, 8193));
  EXPECT_FALSE(ImageBudget::admits(0, 1));
  // A 16384-pixel-wide row, all its rows alike, decodes in full.
  std::string rows;
  const std::string row = std::string{0} + std::string(16384 * 4, '\x7f');
  for (int i = 0; i < 2; ++i) rows += row;
  auto image = decoder.decode(png(16384, 2, 6, rows));
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->rgba.size(), std::size_t{16384} * 2 * 4);
  EXPECT_EQ(image->rgba.back(), 0x7f);
}

TEST_F(GdkImageDecoderTest, EmptyAndUnknownBytesAreRefusedWithATextOfTheirOwn) {
  struct Case {
    std::string bytes;
    std::string error_start;
  } cases[] = {
      {"", "the image cannot be decoded: no bytes were given"},
      {"garbage bytes that are no image at all", "the image cannot be decoded: "},
      {std::string(1, '\x89'), "the image cannot be decoded: "},
      {png(4, 4, 6, "").substr(0, 40), "the image cannot be decoded: "},  // cut off inside the data
  };
  for (const auto& c : cases) {
    auto image = decoder.decode(c.bytes);
    ASSERT_FALSE(image) << c.bytes.size() << " bytes";
    EXPECT_TRUE(image.error().starts_with(c.error_start)) << image.error();
    EXPECT_GT(image.error().size(), std::string("the image cannot be decoded: ").size()) << image.error();
  }
}

// As the page calls it: the refusals are the answers' texts, and a good
// image is held for `rgba`.
TEST_F(GdkImageDecoderTest, FromBytesAnswersThePage) {
  auto app = module_test::modules_app(
      {.product_name = "Product",
       .version = "1.0.0",
       .identifier = "com.example.app",
       .images = std::make_shared<shell::webkitgtk::GdkImageDecoder>()});
  auto from_bytes = [&](const std::string& bytes) {
    auto answer = module_test::call(*app, "plugin:image|from_bytes",
                                    {{"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}});
    EXPECT_TRUE(answer) << "no answer";
    return answer ? std::move(*answer) : base::fail(std::string("no answer"));
  };
  EXPECT_EQ(from_bytes(png(60000, 60000, 6, std::string(5, '\0'))).error(),
            "the image is 60000 by 60000 pixels: images up to 16384 pixels a side and 67108864 pixels in all are decoded");
  EXPECT_EQ(from_bytes("").error(), "the image cannot be decoded: no bytes were given");
  EXPECT_TRUE(from_bytes("\x01\x02garbage").error().starts_with("the image cannot be decoded: "));

  auto rid = from_bytes(png(1, 1, 6, std::string{0} + "\x0a\x14\x1e\x28"));
  ASSERT_TRUE(rid) << rid.error();
  auto rgba = module_test::call(*app, "plugin:image|rgba", {{"rid", *rid}});
  ASSERT_TRUE(rgba && *rgba);
  EXPECT_EQ(**rgba, shell::Json({10, 20, 30, 40}));
}

}  // namespace
