// Menu icons: an image scaled down once to the menu's icon size.

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "module_calls.hpp"
#include "shell/modules/menu.hpp"

namespace {

using shell::Json;
using shell::modules::DecodedImage;
using shell::modules::menu_icon;
using Pixel = std::array<unsigned char, 4>;

// Builds the image row by row from the top, appending the four bytes the colour function answers
// for each pixel, so rgba holds width × height × 4 bytes. It is handed out as a shared pointer to
// const, which lets a test compare menu_icon's answer with it by pointer.
std::shared_ptr<const DecodedImage> image(unsigned width, unsigned height,
                                          const std::function<Pixel(unsigned x, unsigned y)>& colour) {
  auto made = std::make_shared<DecodedImage>();
  made->width = width;
  made->height = height;
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x)
      for (unsigned char channel : colour(x, y)) made->rgba.push_back(channel);
  return made;
}

// Reads pixel (x, y) from the same row-major layout, four bytes per pixel; y is widened to size_t
// first, so the offset is computed in size_t rather than in unsigned.
Pixel pixel_at(const DecodedImage& icon, unsigned x, unsigned y) {
  const auto* p = icon.rgba.data() + (std::size_t{y} * icon.width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// clear_red is fully transparent yet carries a full red, so any red that shows up in an icon would
// mean colour was taken from a pixel with no opacity.
constexpr Pixel black{0, 0, 0, 255}, white{255, 255, 255, 255}, clear_red{255, 0, 0, 0}, blue{0, 0, 255, 255},
    green{0, 128, 0, 255};

TEST(MenuIcons, FitTheIconSquareKeepingTheirShapeAndAreNeverEnlarged) {
  struct Case {
    unsigned width, height, icon_width, icon_height;
  } cases[] = {{64, 32, 16, 8}, {32, 64, 8, 16}, {17, 17, 16, 16}, {10000, 1, 16, 1}, {48, 47, 16, 15}};
  // The longer side becomes 16 and the shorter is scaled by the same factor and rounded down: 48
  // by 47 gives 47 × 16 / 48 ≈ 15.7, hence 15. 10000 by 1 would give 0 but keeps a height of 1,
  // and 17 by 17 shrinks though it is over by one pixel.
  for (const auto& c : cases) {
    const auto icon = menu_icon(image(c.width, c.height, [](unsigned, unsigned) { return black; }));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.icon_width) << c.width << "x" << c.height;
    EXPECT_EQ(icon->height, c.icon_height) << c.width << "x" << c.height;
    EXPECT_EQ(icon->rgba.size(), std::size_t{c.icon_width} * c.icon_height * 4);
  }
  // An image that fits already is the icon itself.
  for (const auto& [width, height] : {std::pair{16u, 16u}, {8u, 4u}, {1u, 16u}}) {
    const auto small = image(width, height, [](unsigned, unsigned) { return white; });
    // Nothing over 16 on either side, so no scaling happens and the very same object comes back,
    // which the pointer comparison checks.
    EXPECT_EQ(menu_icon(small), small) << width << "x" << height;
  }
  EXPECT_EQ(menu_icon(nullptr), nullptr);
}

TEST(MenuIcons, EachIconPixelAveragesItsPartOfTheImageWeighedByOpacity) {
  // One pixel of two by two of a checkerboard: half black, half white.
  const auto grey = menu_icon(image(32, 32, [](unsigned x, unsigned y) { return (x + y) % 2 ? white : black; }));
  // Each icon pixel covers a 2 by 2 block of two black and two white pixels: (0 + 0 + 255 + 255) /
  // 4 = 127.5, which the expected 128 shows is rounded up, with full opacity.
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 16; ++x) ASSERT_EQ(pixel_at(*grey, x, y), (Pixel{128, 128, 128, 255})) << x << "," << y;
  // A clear pixel lends none of its colour.
  const auto faded = menu_icon(image(32, 16, [](unsigned x, unsigned) { return x % 2 ? blue : clear_red; }));
  // The 32 by 16 image becomes 16 by 8, each icon pixel over two transparent red and two blue
  // pixels. The colour comes from blue alone, 0,0,255, while opacity averages (0 + 0 + 255 + 255)
  // / 4 = 127.5, rounded to 128.
  EXPECT_EQ(pixel_at(*faded, 3, 5), (Pixel{0, 0, 255, 128}));
  const auto clear = menu_icon(image(32, 32, [](unsigned, unsigned) { return clear_red; }));
  // With no opaque pixel in the block, the colour has no weight to average, so only the opacity,
  // 0, is checked.
  EXPECT_EQ(pixel_at(*clear, 0, 0)[3], 0);
}

TEST(MenuIcons, ALargeImageKeepsWhereItsColoursAre) {
  // Four quarters, as the window tests' largest icon has them.
  const auto icon = menu_icon(image(2048, 2048, [](unsigned x, unsigned y) {
    return y < 1024 ? (x < 1024 ? blue : white) : (x < 1024 ? white : green);
  }));
  // 2048 / 16 = 128, so each icon pixel covers a 128 by 128 block, and the quarter edges at 1024
  // fall exactly on icon pixel 8. Every block lies inside one quarter, so each icon pixel must
  // equal its quarter's colour exactly.
  ASSERT_EQ(icon->width, 16u);
  for (unsigned y = 0; y < 16; ++y)
    for (unsigned x = 0; x < 16; ++x)
      ASSERT_EQ(pixel_at(*icon, x, y), y < 8 ? (x < 8 ? blue : white) : (x < 8 ? white : green)) << x << "," << y;
}

// An item keeps only its icon: once the page closes the image it came from,
// all of that image's pixels are free for another.
TEST(MenuIcons, AnIconItemKeepsNoneOfTheImagesPixels) {
  // The budget holds exactly one 64 by 64 image of 16384 bytes, so another image can be made only
  // once those bytes are free again.
  shell::modules::ModuleOptions options{.product_name = "Product",
                                        .version = "1.0.0",
                                        .identifier = "com.example.app",
                                        .image_memory = 64 * 64 * 4};  // one 64 by 64 image
  auto app = module_test::modules_app(std::move(options));
  // A missing answer or a refusal fails the test and yields a null Json; otherwise the answer's
  // value is returned.
  auto call = [&](const std::string& name, Json args) {
    auto answer = module_test::call(*app, name, std::move(args));
    EXPECT_TRUE(answer && *answer) << name << ": " << (answer ? answer->error() : "no answer");
    return answer && *answer ? **answer : Json();
  };
  auto new_image = [&] {
    // 64 × 64 × 4 = 16384 bytes of opaque white, filling the whole budget.
    return call("plugin:image|new", {{"rgba", Json(std::vector<int>(64 * 64 * 4, 255))}, {"width", 64}, {"height", 64}});
  };
  const Json first = new_image();
  const Json item = call("plugin:menu|new", {{"kind", "Icon"}, {"options", {{"text", "Picture"}, {"icon", first}}}});
  call("plugin:resources|close", {{"rid", first}});
  // This can be made only if the item, which still shows the first image's icon, holds none of the
  // first image's pixels.
  const Json second = new_image();
  call("plugin:menu|set_icon", {{"rid", item[0]}, {"icon", second}});
  call("plugin:resources|close", {{"rid", second}});
  // A third full-budget image fits only if neither icon the item took, from the first image or
  // from the second, is charged against the image budget.
  new_image();
}

}  // namespace
