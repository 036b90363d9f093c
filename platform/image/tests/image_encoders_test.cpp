/*
 * Round-trips a 64x64 picture of four flat quadrants through the encoders and the test decoders,
 * in each pixel layout with and without row padding. Lossless WebP must come back exact, with
 * alpha expected as 255 for layouts without alpha; JPEG must keep the size and stay within 6 of
 * each colour at quadrant centres. Further tests check the screenshot settings on flat and noisy
 * content, JPEG quality clamping, and the errors for oversized and empty images.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image_decoding.hpp"
#include "platform/image_encoders.hpp"

namespace {

using platform::Image;
using platform::PixelLayout;

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Four 32x32 quadrants of flat colour, so JPEG keeps each colour close.
Rgba quadrant_colour(std::uint32_t x, std::uint32_t y) {
  // Alphas of 0 and 128 let the lossless test check that colour under transparent pixels survives.
  static constexpr Rgba colours[] = {{200, 30, 40, 255}, {20, 180, 60, 0}, {30, 60, 220, 128}, {250, 250, 250, 255}};
  // Index is (y / 32) * 2 + x / 32, so (40, 10) picks colour 1 and (10, 40) colour 2.
  return colours[(y / 32) * 2 + x / 32];
}

// The quadrant picture in `layout`, with `padding` spare bytes after each row.
Image quadrants(PixelLayout layout, std::size_t padding) {
  constexpr std::uint32_t side = 64;
  auto stride = std::size_t{side} * 4 + padding;
  // Padding bytes keep 0xEE, so an encoder that ignored the stride would show it in the decoded
  // pixels.
  auto bytes = std::make_shared<std::vector<std::uint8_t>>(stride * side, 0xEE);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      auto c = quadrant_colour(x, y);
      auto* p = bytes->data() + y * stride + x * 4;
      switch (layout) {
        case PixelLayout::rgba: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a; break;
        // The fourth byte is 0x5A rather than 255, so the tests show it is treated as opaque and
        // not as alpha.
        case PixelLayout::bgrx: p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0x5A; break;
        case PixelLayout::rgbx: p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = 0x5A; break;
      }
    }
  Image image;
  image.width = side;
  image.height = side;
  image.stride = stride;
  image.layout = layout;
  image.pixels = bytes->data();
  image.storage = bytes;
  return image;
}

struct LayoutCase {
  PixelLayout layout;
  std::size_t padding;
  const char* name;
};
// Padding of 12 and 8 bytes makes the stride differ from width * 4.
constexpr LayoutCase layouts[] = {
    {PixelLayout::rgba, 0, "rgba"},
    {PixelLayout::rgba, 12, "padded rgba"},
    {PixelLayout::bgrx, 0, "bgrx"},
    {PixelLayout::rgbx, 8, "padded rgbx"},
};

TEST(WebpLossless, EveryLayoutRoundTripsExactlyWithBothSettings) {
  for (const auto& c : layouts) {
    // Methods 0 and 1 at effort 0 are the two choices of screenshot_webp_settings; the library
    // defaults add a slow setting.
    for (auto settings : {platform::WebpLosslessSettings{0, 0.0f}, platform::WebpLosslessSettings{1, 0.0f},
                          platform::WebpLosslessSettings::library_default()}) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(settings.method));
      auto encoded = platform::encode_webp_lossless(quadrants(c.layout, c.padding), settings);
      ASSERT_TRUE(encoded) << encoded.error();
      // A WebP file starts with "RIFF", a four-byte length, then "WEBP", so 12 bytes are needed
      // for both checks.
      ASSERT_GE(encoded->size(), 12u);
      EXPECT_EQ(std::string(encoded->begin(), encoded->begin() + 4), "RIFF");
      EXPECT_EQ(std::string(encoded->begin() + 8, encoded->begin() + 12), "WEBP");
      auto decoded = platform::testing::decode_webp(*encoded);
      ASSERT_TRUE(decoded) << decoded.error();
      ASSERT_EQ(decoded->width, 64u);
      ASSERT_EQ(decoded->height, 64u);
      // Samples every seventh row and fifth column, crossing all four quadrants.
      for (std::uint32_t y = 0; y < 64; y += 7)
        for (std::uint32_t x = 0; x < 64; x += 5) {
          auto want = quadrant_colour(x, y);
          // Layouts without alpha must decode opaque whatever their fourth byte held.
          if (c.layout != PixelLayout::rgba) want.a = 255;
          const auto* got = decoded->pixel(x, y);
          ASSERT_EQ(got[0], want.r) << x << "," << y;
          ASSERT_EQ(got[1], want.g) << x << "," << y;
          ASSERT_EQ(got[2], want.b) << x << "," << y;
          ASSERT_EQ(got[3], want.a) << x << "," << y;
        }
    }
  }
}

TEST(WebpLossless, ScreenshotSettingsAnalyseFlatContentAndTakeTheFastestModeForNoisyContent) {
  auto flat = quadrants(PixelLayout::bgrx, 0);
  // The quadrants repeat their left neighbour in about 98% of sampled pixels, above the 0.5
  // threshold.
  EXPECT_EQ(platform::screenshot_webp_settings(flat).method, 1);

  std::vector<std::uint8_t> noisy(64 * 64 * 4);
  // Fixed seed, so the noise is the same on every run; each byte takes the top 8 bits of the
  // state.
  std::uint32_t state = 12345;
  for (auto& byte : noisy) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  auto photo = Image::from_rgba(64, 64, noisy);
  EXPECT_EQ(platform::screenshot_webp_settings(photo).method, 0);
  // The one-argument overload picks method 0 for this image; the decoded bytes must match byte for
  // byte, alpha included.
  auto encoded = platform::encode_webp_lossless(photo);
  ASSERT_TRUE(encoded) << encoded.error();
  auto decoded = platform::testing::decode_webp(*encoded);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->rgba, noisy);
}

TEST(Jpeg, EveryLayoutDecodesToTheSameSizeAndNearlyTheSameColours) {
  for (const auto& c : layouts) {
    SCOPED_TRACE(c.name);
    auto encoded = platform::encode_jpeg(quadrants(c.layout, c.padding), 90);
    ASSERT_TRUE(encoded) << encoded.error();
    ASSERT_GE(encoded->size(), 4u);
    // 0xFF 0xD8 is the JPEG start-of-image marker.
    EXPECT_EQ((*encoded)[0], 0xFF);
    EXPECT_EQ((*encoded)[1], 0xD8);
    auto decoded = platform::testing::decode_jpeg(*encoded);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->width, 64u);
    ASSERT_EQ(decoded->height, 64u);
    // Quadrant centres, away from the edges where chroma subsampling blends.
    for (auto [x, y] : {std::pair{16u, 16u}, {48u, 16u}, {16u, 48u}, {48u, 48u}}) {
      auto want = quadrant_colour(x, y);
      const auto* got = decoded->pixel(x, y);
      EXPECT_NEAR(got[0], want.r, 6) << x << "," << y;
      EXPECT_NEAR(got[1], want.g, 6) << x << "," << y;
      EXPECT_NEAR(got[2], want.b, 6) << x << "," << y;
    }
  }
}

TEST(Jpeg, QualityIsClampedToTheStandardScale) {
  auto image = quadrants(PixelLayout::rgba, 0);
  auto at = [&](int quality) {
    auto encoded = platform::encode_jpeg(image, quality);
    EXPECT_TRUE(encoded) << encoded.error();
    return encoded ? *encoded : platform::EncodedImage{};
  };
  // Clamping makes 0 encode exactly like 1 and 255 like 100; file size must still grow with
  // quality.
  EXPECT_EQ(at(0), at(1));
  EXPECT_EQ(at(255), at(100));
  EXPECT_LT(at(1).size(), at(50).size());
  EXPECT_LT(at(50).size(), at(100).size());
}

TEST(Encoders, RefuseImagesTheFormatCannotHoldWithTheirReason) {
  // 70000 pixels is wider than both libraries accept; libjpeg's message names its 65500 limit.
  std::vector<std::uint8_t> row(70000 * 4, 0x80);
  Image wide;
  wide.width = 70000;
  wide.height = 1;
  wide.stride = row.size();
  wide.pixels = row.data();

  auto jpeg = platform::encode_jpeg(wide, 80);
  ASSERT_FALSE(jpeg);
  EXPECT_NE(jpeg.error().find("65500"), std::string::npos) << jpeg.error();
  auto webp = platform::encode_webp_lossless(wide);
  ASSERT_FALSE(webp);
  EXPECT_EQ(webp.error(), "image too large");

  // A default Image has null pixels and zero size.
  Image empty;
  EXPECT_EQ(platform::encode_jpeg(empty, 80).error(), "empty image");
  EXPECT_EQ(platform::encode_webp_lossless(empty).error(), "empty image");
}

}  // namespace
