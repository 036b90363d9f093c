// Image bytes through GdkPixbuf: pixels as RGBA rows, and a refusal with a
// clear text (never a GLib critical) for bytes that declare more pixels than
// the budget, for empty bytes and for bytes in no known format.

#include "gdk_image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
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
  auto rgb = decoder.decode(png(3, 2, 2, rgb_rows), {});
  ASSERT_TRUE(rgb) << rgb.error();
  EXPECT_EQ(rgb->width, 3u);
  EXPECT_EQ(rgb->height, 2u);
  EXPECT_EQ(rgb->rgba, (std::vector<unsigned char>{1,  2,  3,  255, 4,  5,  6,  255, 7,  8,  9,  255,
                                                   10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}));

  auto rgba = decoder.decode(png(1, 2, 6, std::string{0} + "\x01\x02\x03\x04" + std::string{0} + "\x05\x06\x07\x08"), {});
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
    auto image = decoder.decode(bytes, {});
    ASSERT_FALSE(image) << c.width << "x" << c.height;
    EXPECT_EQ(image.error(), "the image is " + std::to_string(c.width) + " by " + std::to_string(c.height) +
                                 " pixels: images up to 16384 pixels a side and 67108864 pixels in all are decoded");
  }
  EXPECT_LE(png(60000, 60000, 6, one_row).size(), 170u);

  // Other formats' loaders stop at the same step.
  const std::string refusal = " pixels: images up to 16384 pixels a side and 67108864 pixels in all are decoded";
  EXPECT_EQ(decoder.decode(gif(65535), {}).error(), "the image is 65535 by 65535" + refusal);
  EXPECT_EQ(decoder.decode(bmp(30000), {}).error(), "the image is 30000 by 30000" + refusal);
  EXPECT_EQ(decoder.decode(jpeg(30000), {}).error(), "the image is 30000 by 30000" + refusal);
  // The TIFF loader reads the file when it is closed.
  EXPECT_EQ(decoder.decode(tiff(16384, false), {}).error(), "the image is 16384 by 16384" + refusal);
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
  auto image = decoder.decode(png(16384, 2, 6, rows), {});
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
    auto image = decoder.decode(c.bytes, {});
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

const std::string not_decoded = "the image cannot be decoded: only PNG, JPEG, GIF, BMP, ICO and TIFF images are decoded";

// The formats whose loaders tell the size before they allocate the pixels are
// decoded; others, whose loaders render or decode nested images first (SVG,
// ICNS), are refused before any loader sees them, and so are JPEG files of
// more scans than a photograph has (the loader draws the image after each).
TEST_F(GdkImageDecoderTest, OnlyFormatsWhoseLoadersTellTheSizeFirstAreDecoded) {
  const std::string one_row = std::string{0} + std::string(20000 * 4, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    unsigned side;              // of a decoded image
    std::string error = "";     // of a refused one; starts with it when `loader_text`
    bool loader_text = false;   // the loader's own words follow
  } cases[] = {
      {"png", pattern_png(16), 16},
      {"jpeg", jpeg(16), 16},
      {"progressive jpeg", progressive_jpeg(1024, 1), 1024},
      {"gif", gif(16), 16},
      {"animated gif", gif(16, 3), 16},
      {"bmp", bmp(16), 16},
      {"ico", ico_of_bmp(256), 256},
      {"tiff", tiff(16, true), 16},
      {"tiff cut short", tiff(16, false), 0, "the image cannot be decoded: ", true},
      {"ico holding a png", ico_of_png(pattern_png(16)), 0, "the image cannot be decoded: ", true},
      {"jpeg of many scans", progressive_jpeg(1024, 101), 0,
       "the image cannot be decoded: its JPEG data has 102 scans; JPEG images of up to 100 scans are decoded"},
      {"svg", svg_blur(8000), 0, not_decoded},
      {"icns", icns("ic09", png(20000, 20000, 6, one_row)), 0, not_decoded},
      {"webp", webp(), 0, not_decoded},
      {"unknown", "garbage bytes that are no image at all", 0, not_decoded},
  };
  for (const auto& c : cases) {
    auto image = decoder.decode(c.bytes, {});
    if (c.error.empty()) {
      ASSERT_TRUE(image) << c.name << ": " << image.error();
      EXPECT_EQ(image->width, c.side) << c.name;
      EXPECT_EQ(image->height, c.side) << c.name;
      EXPECT_EQ(image->rgba.size(), std::size_t{c.side} * c.side * 4) << c.name;
    } else if (c.loader_text) {
      ASSERT_FALSE(image) << c.name;
      EXPECT_TRUE(image.error().starts_with(c.error) && image.error().size() > c.error.size()) << image.error();
    } else {
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(image.error(), c.error) << c.name;
    }
  }
}

// A 16 by 16 image as GdkPixbuf's own savers write it in `type`.
std::string saved(const char* type) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      for (int channel = 0; channel < 4; ++channel)
        pixels[y * gdk_pixbuf_get_rowstride(pixbuf) + x * 4 + channel] = pattern_sample(x * 13, y * 7, channel);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &error, nullptr) == TRUE;
  g_object_unref(pixbuf);
  if (!ok) {
    ADD_FAILURE() << "cannot save a " << type << ": " << error->message;
    g_error_free(error);
    return {};
  }
  std::string bytes(buffer, size);
  g_free(buffer);
  return bytes;
}

// Some loaders fill the pixels a file lacks, or fail alike for a file cut
// short and for bad data: a file that ends before its pixels do is refused
// with a text of its own, whatever its format and wherever it was cut, and
// the whole files decode.
TEST_F(GdkImageDecoderTest, AnImageWhoseDataEndsBeforeItsPixelsIsRefused) {
  const std::string ends_early = "the image cannot be decoded: its data ends before its pixels";
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t after_pixels;  // bytes at the end that follow the pixel data
  } cases[] = {
      // IEND, the data chunk's CRC, the zlib stream's checksum and the last
      // byte of its data, which ends the block after the last row.
      {"png", pattern_png(16), 12 + 4 + 4 + 1},
      {"saved png", saved("png"), 12 + 4 + 4 + 1},
      {"jpeg", saved("jpeg"), 2},  // the end-of-image marker
      {"progressive jpeg", progressive_jpeg(1024, 2), 2},
      {"gif", checked_gif(16), 2},  // the data's last, empty sub-block and the trailer
      {"animated gif", checked_gif(16, 3), 2 * 23 + 2},
      {"bmp", saved("bmp"), 0},
      {"run-length coded bmp", bmp(16), 2},  // the end-of-bitmap code
      {"ico", saved("ico"), 0},
      {"ico of one bit a pixel", ico_of_bmp(256), 0},
      {"tiff", saved("tiff"), 0},
      {"deflated tiff", tiff(16, true), 0},
  };
  for (const auto& c : cases) {
    auto whole = decoder.decode(c.bytes, {});
    ASSERT_TRUE(whole) << c.name << ": " << whole.error();
    const std::size_t size = c.bytes.size();
    for (std::size_t cut : {std::size_t{16}, size / 2, size - c.after_pixels - 4, size - c.after_pixels - 1}) {
      auto image = decoder.decode(std::string_view(c.bytes).substr(0, cut), {});
      ASSERT_FALSE(image) << c.name << " cut after " << cut << " of " << size << " bytes";
      EXPECT_EQ(image.error(), ends_early) << c.name << " cut after " << cut << " of " << size << " bytes";
    }
  }

  // A GIF's first image is the one decoded: cut in a later frame, it decodes.
  const std::string frames = checked_gif(16, 3);
  EXPECT_TRUE(decoder.decode(std::string_view(frames).substr(0, frames.size() - 10), {}));
  // The header of a BMP that declares 8192 by 8192, and the first of its rows.
  EXPECT_EQ(decoder.decode(bmp(8192).substr(0, 118), {}).error(), ends_early);
}

// What the decode asks of its caller: to admit the declared size before the
// pixels exist (a refusal is the answer), and whether the image is still
// wanted, between parts of the work.
TEST_F(GdkImageDecoderTest, TheCallerAdmitsTheDeclaredSizeAndCanStopTheDecode) {
  const std::string bytes = pattern_png(4096);
  std::vector<std::pair<unsigned, unsigned>> admitted;
  shell::modules::DecodeWatch refusing{.admit = [&](unsigned width, unsigned height) -> base::Status {
                                         admitted.emplace_back(width, height);
                                         return base::fail(std::string("no room"));
                                       },
                                       .abandoned = nullptr};
  auto refused = decoder.decode(bytes, refusing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "no room");
  EXPECT_EQ(admitted, (std::vector<std::pair<unsigned, unsigned>>{{4096, 4096}}));

  int asked = 0;
  shell::modules::DecodeWatch stopping{.admit = nullptr, .abandoned = [&] { return ++asked == 3; }};
  auto stopped = decoder.decode(bytes, stopping);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), shell::modules::abandoned_decode);
  EXPECT_EQ(asked, 3);
}

// A page document that goes when it is asked about the `goes_at`-th time,
// as if it had gone just then.
class TestDocument final : public shell::ChannelHost {
 public:
  explicit TestDocument(int goes_at = 0) : goes_at_(goes_at) {}
  base::Status deliver(std::uint32_t, std::string) override { return {}; }
  bool closed() const override {
    std::lock_guard lock(lock_);
    ++asked_;
    changed_.notify_all();
    return goes_at_ > 0 && asked_ >= goes_at_;
  }
  bool wait_until_asked(int times) {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return asked_ >= times; });
  }

 private:
  const int goes_at_;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  mutable int asked_ = 0;
};

std::future<shell::Answer> from_bytes_of(shell::App& app, const std::shared_ptr<TestDocument>& document,
                                         const std::string& bytes) {
  auto answer = std::make_shared<std::promise<shell::Answer>>();
  auto future = answer->get_future();
  app.invoke("plugin:image|from_bytes", {{"bytes", std::vector<std::uint8_t>(bytes.begin(), bytes.end())}},
             {"main", "main", "quillora://localhost/"}, document,
             [answer](shell::Answer a) { answer->set_value(std::move(a)); });
  return future;
}

// Decoding takes one image at a time: the decode of a document that has gone
// stops within a part of its work, and the next document's decode starts.
TEST_F(GdkImageDecoderTest, TheDecodeOfADocumentThatHasGoneStopsAndLetsTheNextOneStart) {
  auto app = module_test::modules_app({.product_name = "Product",
                                       .version = "1.0.0",
                                       .identifier = "com.example.app",
                                       .images = std::make_shared<shell::webkitgtk::GdkImageDecoder>()});
  // Asked once when its decode has its turn, then before each part: it goes
  // while the loader has the image's first parts.
  auto going = std::make_shared<TestDocument>(4);
  auto staying = std::make_shared<TestDocument>();
  auto large = from_bytes_of(*app, going, pattern_png(4096));
  ASSERT_TRUE(going->wait_until_asked(1));
  auto next = from_bytes_of(*app, staying, pattern_png(16));
  ASSERT_TRUE(going->wait_until_asked(4));
  ASSERT_EQ(next.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  auto rid = next.get();
  EXPECT_TRUE(rid) << rid.error();
  ASSERT_EQ(large.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  auto abandoned = large.get();
  ASSERT_FALSE(abandoned);
  EXPECT_EQ(abandoned.error(), shell::modules::abandoned_decode);
}

}  // namespace
