/*
 * Tests to_image, which turns pixels as the X server sent them into an Image. A 32-bit
 * least-significant-byte-first layout with its colour masks in byte positions is handed over as
 * bgrx or rgbx, pointing at the same bytes with the source stride. Other TrueColor layouts
 * (big-endian 32-bit, 16-bit 5-6-5, packed 24-bit) are copied into tightly packed rgba with alpha
 * 255. Unknown pixel sizes, and buffers too short for height times stride or strides narrower than
 * a row, are refused with a text.
 */
#include "pixel_format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using platform::PixelLayout;
using platform::x11::PixelFormat;
using platform::x11::RawPixels;
using platform::x11::to_image;

// Only the vector's data pointer is kept and the owner is nullptr, so the vector must outlive the
// result.
RawPixels raw_of(std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height, std::size_t stride) {
  return {bytes.data(), bytes.size(), width, height, stride, nullptr};
}

TEST(PixelFormat, Common32BitLayoutsAreHandedOverWithoutACopy) {
  struct Case {
    PixelFormat format;
    PixelLayout layout;
  } cases[] = {
      {{32, false, 0xff0000, 0x00ff00, 0x0000ff}, PixelLayout::bgrx},
      {{32, false, 0x0000ff, 0x00ff00, 0xff0000}, PixelLayout::rgbx},
  };
  for (const auto& c : cases) {
    // Two pixels of 4 bytes make 8 bytes per row; with 4 bytes of padding the stride is 12, and
    // two rows take 24 bytes.
    std::vector<std::uint8_t> bytes(2 * 12);  // 2 rows of 2 pixels, 4 bytes of row padding
    auto image = to_image(raw_of(bytes, 2, 2, 12), c.format);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->layout, c.layout);
    // The same address as the input shows that no copy was made.
    EXPECT_EQ(image->pixels, bytes.data());
    EXPECT_EQ(image->stride, 12u);
  }
}

// For the big-endian case, bytes 00 11 22 33 read as 0x00112233, so the 0xff0000 mask gives red
// 0x11. For 5-6-5, bytes 00 f8 read little-endian as 0xf800, all red bits set, which scales to
// 255.
TEST(PixelFormat, OtherTrueColorLayoutsAreConvertedToOpaqueRgba) {
  struct Case {
    const char* name;
    PixelFormat format;
    std::vector<std::uint8_t> row;  // one row of two pixels, then padding
    std::array<std::uint8_t, 8> rgba;
  } cases[] = {
      {"32-bit most significant byte first",
       {32, true, 0xff0000, 0x00ff00, 0x0000ff},
       {0x00, 0x11, 0x22, 0x33, 0x00, 0xaa, 0xbb, 0xcc},
       {0x11, 0x22, 0x33, 255, 0xaa, 0xbb, 0xcc, 255}},
      {"16-bit 5-6-5",
       {16, false, 0xf800, 0x07e0, 0x001f},
       {0x00, 0xf8, 0xe0, 0x07, 0, 0},  // pure red, pure green, row padding
       {255, 0, 0, 255, 0, 255, 0, 255}},
      {"24-bit packed",
       {24, false, 0xff0000, 0x00ff00, 0x0000ff},
       {0x03, 0x02, 0x01, 0x30, 0x20, 0x10, 0, 0},
       {0x01, 0x02, 0x03, 255, 0x10, 0x20, 0x30, 255}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = to_image(raw_of(c.row, 2, 1, c.row.size()), c.format);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->layout, PixelLayout::rgba);
    // Two rgba pixels take 8 bytes; the input's row padding is not carried over.
    ASSERT_EQ(image->stride, 8u);
    EXPECT_EQ((std::vector<std::uint8_t>(image->pixels, image->pixels + 8)),
              (std::vector<std::uint8_t>(c.rgba.begin(), c.rgba.end())));
  }
}

TEST(PixelFormat, RefusesWhatItCannotRead) {
  std::vector<std::uint8_t> bytes(16);
  auto odd = to_image(raw_of(bytes, 2, 2, 8), {12, false, 0xf00, 0x0f0, 0x00f});
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "unsupported pixel size of 12 bits");
  // Three rows at a stride of 8 need 24 bytes, but only 16 are given.
  auto truncated = to_image(raw_of(bytes, 2, 3, 8), {});
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error(), "the X server returned a truncated image");
  // The 16 bytes hold the single row, so the refusal comes from a stride of 8 being too narrow for
  // four pixels of the default format.
  auto narrow_stride = to_image(raw_of(bytes, 4, 1, 8), {});
  ASSERT_FALSE(narrow_stride);
  EXPECT_EQ(narrow_stride.error(), "the X server returned a truncated image");
}

}  // namespace
