/*
 * Builds two fixed 1920x1080 RGBA pictures for benchmarks. Canvas owns an opaque white buffer that
 * fill, rounded and blend paint into. Font turns a seed into 64 glyph coverage maps once, and text
 * stamps them through Canvas::blend. page_screen draws a top bar, a sidebar and nine cards in a
 * fixed order, with later shapes painted over earlier ones, then moves the buffer out with take.
 * All of its layout and glyph choices come from one mt19937 seeded with 42, so the picture is the
 * same on every run. photo_screen skips Canvas and computes each pixel from smooth formulas plus
 * Gaussian noise.
 */
#include "synthetic_screens.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace bench {

namespace {

// Only RGB is carried, because blending never writes the alpha byte.
struct Colour {
  std::uint8_t r, g, b;
};

class Canvas {
 public:
  // Every byte starts at 255, so the canvas begins opaque white and alpha stays 255. The size is
  // computed in size_t: 1920*1080*4 = 8,294,400 bytes.
  Canvas() : pixels_(std::size_t{screen_width} * screen_height * 4, 255) {}

  void fill(int x, int y, int w, int h, Colour c) {
    // The rectangle is clipped to the screen before looping, and coverage 255 replaces each pixel
    // outright. For example, fill(0, 64, 260, 1016) touches rows 64 to 1079.
    for (int yy = std::max(y, 0); yy < std::min(y + h, int{screen_height}); ++yy)
      for (int xx = std::max(x, 0); xx < std::min(x + w, int{screen_width}); ++xx) blend(xx, yy, c, 255);
  }

  // Blends `c` over the pixel with `coverage` of 255.
  void blend(int x, int y, Colour c, int coverage) {
    // Pixels off the screen are dropped silently, so shapes may hang over the edges.
    if (x < 0 || y < 0 || x >= screen_width || y >= screen_height) return;
    // The buffer is row-major with four bytes per pixel.
    auto* p = &pixels_[(std::size_t(y) * screen_width + std::size_t(x)) * 4];
    // The blend uses integer arithmetic. Coverage 255 yields c exactly, while coverage 128 of red
    // 0 over 255 gives (0 + 255*127)/255 = 127. The largest intermediate value, 255*255, fits in
    // an int.
    p[0] = static_cast<std::uint8_t>((c.r * coverage + p[0] * (255 - coverage)) / 255);
    p[1] = static_cast<std::uint8_t>((c.g * coverage + p[1] * (255 - coverage)) / 255);
    p[2] = static_cast<std::uint8_t>((c.b * coverage + p[2] * (255 - coverage)) / 255);
  }

  void rounded(int x, int y, int w, int h, int radius, Colour c) {
    for (int yy = 0; yy < h; ++yy)
      for (int xx = 0; xx < w; ++xx) {
        // dx is how far the pixel lies beyond the corner circle's centre, and it is 0 in the
        // straight middle band, so only the corners curve. For w = 12 and radius 3, xx = 0 gives
        // max(3, -8, 0) = 3.
        int dx = std::max({radius - xx, xx - (w - 1 - radius), 0});
        int dy = std::max({radius - yy, yy - (h - 1 - radius), 0});
        // This is the signed distance from the rounded edge, negative inside.
        double outside = std::hypot(dx, dy) - radius;
        // Coverage ramps over one pixel. A distance of -0.5 or less gives 255, +0.5 or more gives
        // 0, and exactly 0 gives 0.5*255 truncated to 127.
        int coverage = static_cast<int>(std::clamp(0.5 - outside, 0.0, 1.0) * 255);
        // Pixels with zero coverage are skipped, so anything fully outside the shape keeps its
        // colour.
        if (coverage) blend(x + xx, y + yy, c, coverage);
      }
  }

  // The buffer is moved out, leaving the canvas moved-from, so take belongs last.
  std::vector<std::uint8_t> take() { return std::move(pixels_); }

 private:
  std::vector<std::uint8_t> pixels_;
};

// Glyph coverage maps: strokes drawn at three times the size and averaged down,
// which gives the grey edge pixels of anti-aliased text.
class Font {
 public:
  // Each glyph is rasterised on a grid three times larger in each direction and then averaged
  // down.
  Font(int width, int height, unsigned seed) : width_(width), height_(height) {
    std::mt19937 random(seed);
    for (auto& glyph : glyphs_) {
      std::vector<int> big(std::size_t(width * 3) * std::size_t(height * 3), 0);
      // random() % 3 is 0 to 2, so each glyph gets 2 to 4 strokes.
      int strokes = 2 + static_cast<int>(random() % 3);
      for (int s = 0; s < strokes; ++s) {
        double x0 = random() % (width * 3), y0 = random() % (height * 3);
        double x1 = random() % (width * 3), y1 = random() % (height * 3);
        // Each stroke takes 65 evenly spaced samples from t = 0 to 64, and each sample stamps a
        // 5x5 square, giving a thick line.
        for (int t = 0; t <= 64; ++t) {
          double px = x0 + (x1 - x0) * t / 64, py = y0 + (y1 - y0) * t / 64;
          for (int oy = -2; oy <= 2; ++oy)
            for (int ox = -2; ox <= 2; ++ox) {
              int bx = static_cast<int>(px) + ox, by = static_cast<int>(py) + oy;
              // The bounds check keeps stamps near the grid edges from writing outside big.
              if (bx >= 0 && by >= 0 && bx < width * 3 && by < height * 3) big[std::size_t(by * width * 3 + bx)] = 1;
            }
        }
      }
      glyph.assign(std::size_t(width * height), 0);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          int sum = 0;
          for (int sy = 0; sy < 3; ++sy)
            for (int sx = 0; sx < 3; ++sx) sum += big[std::size_t((y * 3 + sy) * width * 3 + x * 3 + sx)];
          // Each output pixel is the share of set cells in its 3x3 block, from 0 to 9, scaled to 0
          // to 255. For example, 4 set cells give 4*255/9 = 113.
          glyph[std::size_t(y * width + x)] = static_cast<std::uint8_t>(sum * 255 / 9);
        }
    }
  }

  // Draws `count` glyphs in words; returns the x after the text.
  int text(Canvas& canvas, int x, int y, int count, Colour c, std::mt19937& random) const {
    for (int i = 0; i < count; ++i) {
      // One position in six, on average, becomes a blank advance of width_ with no glyph drawn.
      // Every position consumes random draws, so changing any count shifts all later layout on the
      // page.
      if (random() % 6 == 0) {
        x += width_;
        continue;
      }
      const auto& glyph = glyphs_[random() % glyphs_.size()];
      for (int gy = 0; gy < height_; ++gy)
        for (int gx = 0; gx < width_; ++gx)
          if (int coverage = glyph[std::size_t(gy * width_ + gx)]) canvas.blend(x + gx, y + gy, c, coverage);
      // The extra 1 leaves a one-pixel gap between glyphs.
      x += width_ + 1;
    }
    return x;
  }

  int height() const { return height_; }

 private:
  int width_, height_;
  // There are 64 maps, each holding width*height coverage bytes in row-major order.
  std::array<std::vector<std::uint8_t>, 64> glyphs_;
};

}  // namespace

std::vector<std::uint8_t> page_screen() {
  Canvas canvas;
  // The fonts use their own seeds, 1 and 2, while this generator is shared by every text call and
  // random() below. The drawing order therefore fixes the output.
  std::mt19937 random(42);
  Font body(7, 13, 1), heading(12, 20, 2);
  constexpr Colour ink{31, 41, 55}, muted{107, 114, 128}, white{255, 255, 255}, border{229, 231, 235},
      blue{37, 99, 235}, side{243, 244, 246}, bar{17, 24, 39};

  // The top bar is 64 px high and holds a heading, five link groups at x = 700 to 1260, and a blue
  // button at the right.
  canvas.fill(0, 0, screen_width, 64, bar);
  heading.text(canvas, 24, 22, 10, white, random);
  for (int i = 0; i < 5; ++i) body.text(canvas, 700 + i * 140, 26, 9, {209, 213, 219}, random);
  canvas.rounded(1780, 14, 120, 36, 8, blue);
  body.text(canvas, 1796, 26, 12, white, random);

  // The sidebar is 260 px wide, and its one-pixel border at x = 259 is drawn over its last column.
  canvas.fill(0, 64, 260, screen_height - 64, side);
  canvas.fill(259, 64, 1, screen_height - 64, border);
  for (int i = 0; i < 18; ++i) {
    // Item 3 gets a pale highlight drawn before its icon and text, so both land on top of it.
    if (i == 3) canvas.rounded(12, 84 + i * 44, 236, 36, 6, {219, 234, 254});
    canvas.rounded(28, 96 + i * 44, 12, 12, 3, i == 3 ? blue : muted);
    body.text(canvas, 52, 95 + i * 44, 10 + static_cast<int>(random() % 12), i == 3 ? blue : ink, random);
  }

  // Three columns of cards with headings, paragraphs and buttons.
  for (int column = 0; column < 3; ++column)
    for (int row = 0; row < 3; ++row) {
      // Cards start at x = 300, 840 and 1380 and at y = 96, 416 and 736. The last one ends at 1880
      // by 1026, inside the screen.
      int x = 300 + column * 540, y = 96 + row * 320, w = 500, h = 290;
      // A rounded rectangle 1 px larger all round is drawn first, and the white card drawn over it
      // leaves a one-pixel border ring.
      canvas.rounded(x - 1, y - 1, w + 2, h + 2, 12, border);
      canvas.rounded(x, y, w, h, 11, white);
      // This draws a 40 px circle whose red channel is 80, 140 or 200 depending on the column.
      canvas.rounded(x + 20, y + 20, 40, 40, 20, {static_cast<std::uint8_t>(80 + column * 60), 140, 200});
      heading.text(canvas, x + 76, y + 30, 12 + static_cast<int>(random() % 10), ink, random);
      for (int line = 0; line < 9; ++line)
        body.text(canvas, x + 20, y + 80 + line * 20, 40 + static_cast<int>(random() % 20), line % 4 == 3 ? muted : ink,
                  random);
      // A filled button and an outlined button sit 50 px above the card's bottom edge.
      canvas.rounded(x + 20, y + h - 50, 110, 34, 6, blue);
      body.text(canvas, x + 36, y + h - 40, 11, white, random);
      canvas.rounded(x + 144, y + h - 50, 110, 34, 6, border);
      body.text(canvas, x + 160, y + h - 40, 11, ink, random);
    }
  return canvas.take();
}

// Pixel values are computed from u and v, which run from 0 to just under 1 across and down the
// screen.
std::vector<std::uint8_t> photo_screen() {
  std::vector<std::uint8_t> pixels(std::size_t{screen_width} * screen_height * 4);
  std::mt19937 random(7);
  // The standard deviation is 6 per channel. Three draws are taken per pixel, in r, g, b order.
  std::normal_distribution<double> noise(0.0, 6.0);
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) {
      double u = x / double(screen_width), v = y / double(screen_height);
      double sky = 1.0 - v;
      // This is a sine ridge pattern warped by a second sine down the screen.
      double hills = 0.5 + 0.5 * std::sin(u * 9.0 + std::sin(v * 4.0) * 2.0);
      // This is a Gaussian bright spot peaking at u = 0.7, v = 0.3.
      double sun = std::exp(-(std::pow((u - 0.7) * 5.0, 2) + std::pow((v - 0.3) * 7.0, 2)));
      double r = 60 + 120 * sky * (0.6 + 0.4 * hills) + 120 * sun;
      double g = 90 + 90 * hills * v + 60 * sky + 80 * sun;
      double b = 140 + 100 * sky - 70 * v * hills + 20 * sun;
      auto* p = &pixels[(std::size_t(y) * screen_width + std::size_t(x)) * 4];
      // Clamping before the cast keeps values from wrapping around the 8-bit range.
      p[0] = static_cast<std::uint8_t>(std::clamp(r + noise(random), 0.0, 255.0));
      p[1] = static_cast<std::uint8_t>(std::clamp(g + noise(random), 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(b + noise(random), 0.0, 255.0));
      p[3] = 255;
    }
  return pixels;
}

}  // namespace bench
