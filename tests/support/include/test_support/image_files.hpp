#pragma once
// Image files made by tests: small files whose headers declare any size, the
// containers of other formats, and a large PNG whose pixels a test can check.

#include <cstdint>
#include <functional>
#include <string>

namespace test_support::images {

// A PNG of 8-bit samples (colour type 2: RGB, 6: RGBA) whose header says
// `width` by `height`; `rows` are the filtered rows actually stored (none: an
// empty IDAT chunk).
std::string png(std::uint32_t width, std::uint32_t height, int colour_type, const std::string& rows);

// An RGBA PNG of `width` by `height` whose filtered rows `row(y, out)` writes
// one at a time (filter byte first), so a large image needs no buffer of its rows.
std::string png_of_rows(std::uint32_t width, std::uint32_t height,
                        const std::function<void(std::uint32_t y, std::string& out)>& row);

// A `side` by `side` RGBA PNG of a few hundred kilobytes at 8192 whose pixel
// (x, y) is pattern_sample(x, y, 0..3).
std::string pattern_png(std::uint32_t side);
inline unsigned char pattern_sample(std::uint32_t x, std::uint32_t y, int channel) {
  switch (channel) {
    case 0: return static_cast<unsigned char>(x);
    case 1: return static_cast<unsigned char>(y);
    case 2: return static_cast<unsigned char>(x + y);
    default: return 255;
  }
}

// A GIF whose screen says `side` by `side`, with `frames` images of that size
// (an animation when more than one), each a few bytes of pixel data.
std::string gif(std::uint16_t side, int frames = 1);

// A GIF of two colours, `side` by `side`, whose first image holds every
// pixel: white where x + y is odd, black elsewhere; then `frames` - 1 more
// images (an animation), each one pixel of data.
std::string checked_gif(std::uint16_t side, int frames = 1);

// An 8-bit run-length coded BMP of `side` by `side` grey pixels, whole, in
// about 70 bytes a row at 8192.
std::string bmp(std::uint32_t side);

// An ICO of one entry: a BMP of `side` by `side` grey pixels, a bit a pixel,
// whole or with a few bytes of its pixels; or the PNG `png`.
std::string ico_of_bmp(std::uint32_t side, bool whole = true);
std::string ico_of_png(const std::string& png);

// An ICNS container of one entry of type `type` (e.g. "ic09", which holds a PNG).
std::string icns(const std::string& type, const std::string& data);

// A small SVG that declares `side` by `side` and blurs all of it.
std::string svg_blur(std::uint32_t side);

// A baseline JPEG whose frame says `side` by `side`; its data covers only a
// few blocks.
std::string jpeg(std::uint16_t side);

// A progressive JPEG of three components, `side` by `side` (a multiple of 8,
// at least 1024), all its blocks flat: one scan of the DC coefficients, then `ac_scans`
// scans of the first component's AC coefficients, a few bytes each, each
// after a comment of `comment_bytes` when that is not zero.
std::string progressive_jpeg(std::uint16_t side, int ac_scans, std::uint16_t comment_bytes = 0);

// A TIFF of 8-bit RGB, one strip: deflated in full (`whole`), or with only a
// few bytes of an uncompressed strip.
std::string tiff(std::uint32_t side, bool whole);

// A lossless WebP of a few pixels.
std::string webp();

}  // namespace test_support::images
