#include "gdk_image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "gif_first_image.hpp"
#include "image_data_ends.hpp"
#include "shell/modules/image_budget.hpp"

namespace shell::webkitgtk {

namespace {

using modules::ImageBudget;

// The formats decoded, known by the bytes they start with. Each one's loader
// tells the size before it allocates the pixels and then needs no more than a
// few times their memory. Other loaders (SVG, ICNS, ...) render or decode
// nested images before any size can be checked, so their formats are refused.
struct Format {
  const char* loader;
  std::string_view magic[2];
};
using namespace std::string_view_literals;
constexpr Format formats[] = {
    {"png", {"\x89PNG\r\n\x1a\n"sv}},
    {"jpeg", {"\xff\xd8\xff"sv}},
    {"gif", {"GIF87a"sv, "GIF89a"sv}},
    {"bmp", {"BM"sv}},
    {"ico", {"\0\0\1\0"sv, "\0\0\2\0"sv}},  // icons and cursors
    {"tiff", {"II*\0"sv, "MM\0*"sv}},
};
constexpr std::string_view formats_decoded = "PNG, JPEG, GIF, BMP, ICO and TIFF";

const Format* format_of(std::string_view bytes) {
  for (const auto& format : formats)
    for (auto magic : format.magic)
      if (!magic.empty() && bytes.starts_with(magic)) return &format;
  return nullptr;
}

// The JPEG loader draws the whole image again after each scan of a
// progressive file, and a scan takes a few bytes.
constexpr std::size_t max_jpeg_scans = 100;

std::size_t jpeg_scans(std::string_view bytes) {
  // Entropy-coded data holds no 0xFF 0xDA: a 0xFF there is followed by 0 or a restart marker.
  std::size_t scans = 0;
  for (auto at = bytes.find("\xff\xda"sv); at != std::string_view::npos; at = bytes.find("\xff\xda"sv, at + 2)) ++scans;
  return scans;
}

// Bytes handed to the loader at once: between them the decode asks whether
// it is still wanted. Compressed data makes up to a thousand times its size
// in pixels.
constexpr std::size_t chunk_bytes = 4096;

struct Declared {
  const modules::DecodeWatch* watch = nullptr;
  std::optional<std::string> refusal{};
  bool out_of_memory = false;
};

// The format's loader has read the header and is about to allocate the pixels.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) noexcept {
  auto* declared = static_cast<Declared*>(data);
  try {
    if (width <= 0 || height <= 0 || !ImageBudget::admits(static_cast<unsigned>(width), static_cast<unsigned>(height)))
      declared->refusal = ImageBudget::refusal(width > 0 ? width : 0, height > 0 ? height : 0);
    else if (declared->watch->admit)
      if (auto admitted = declared->watch->admit(static_cast<unsigned>(width), static_cast<unsigned>(height));
          !admitted)
        declared->refusal = std::move(admitted).error();
  } catch (...) {
    declared->out_of_memory = true;
  }
  // Asked for a size of nothing, the loader fails instead of allocating.
  if (declared->refusal || declared->out_of_memory) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The rows the loader has drawn: its image is whole once it has drawn every
// one. Loaders that run out of data leave the rows they had no data for as
// they were allocated.
struct Drawn {
  std::vector<bool> rows{};
  std::size_t count = 0;
};

void on_area_prepared(GdkPixbufLoader* loader, gpointer data) noexcept {
  auto* drawn = static_cast<Drawn*>(data);
  const int height = gdk_pixbuf_get_height(gdk_pixbuf_loader_get_pixbuf(loader));
  try {
    drawn->rows.assign(static_cast<std::size_t>(std::max(height, 0)), false);
  } catch (...) {
    drawn->rows.clear();  // counted as not drawn
  }
  drawn->count = 0;
}

void on_area_updated(GdkPixbufLoader*, gint, gint y, gint, gint height, gpointer data) noexcept {
  auto* drawn = static_cast<Drawn*>(data);
  const auto rows = static_cast<std::ptrdiff_t>(drawn->rows.size());
  for (std::ptrdiff_t row = std::max(y, 0); row < std::min<std::ptrdiff_t>(std::ptrdiff_t{y} + height, rows); ++row)
    if (!drawn->rows[static_cast<std::size_t>(row)]) {
      drawn->rows[static_cast<std::size_t>(row)] = true;
      ++drawn->count;
    }
}

struct LoaderDeleter {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, LoaderDeleter>;

constexpr std::string_view ends_early = "the image cannot be decoded: its data ends before its pixels";

std::string cannot_decode(GError* error) {
  std::string text = "the image cannot be decoded: ";
  text += error ? error->message : "unknown format";
  if (error) g_error_free(error);
  return text;
}

// RGBA rows without padding, from a pixbuf of 8-bit RGB or RGBA samples.
base::Result<modules::DecodedImage> rgba_of(GdkPixbuf* pixbuf) {
  const int width = gdk_pixbuf_get_width(pixbuf);
  const int height = gdk_pixbuf_get_height(pixbuf);
  if (width <= 0 || height <= 0 || !ImageBudget::admits(width, height))
    return base::fail(ImageBudget::refusal(width > 0 ? width : 0, height > 0 ? height : 0));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4))
    return base::fail(std::string("the image cannot be decoded: unexpected sample layout"));

  modules::DecodedImage image;
  image.width = static_cast<unsigned>(width);
  image.height = static_cast<unsigned>(height);
  const std::size_t stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t row_bytes = std::size_t{image.width} * 4;
  image.rgba.resize(row_bytes * image.height);
  unsigned char* out = image.rgba.data();
  for (std::size_t row = 0; row < image.height; ++row) {
    const guchar* in = pixels + row * stride;
    if (channels == 4) {
      std::copy(in, in + row_bytes, out);
      out += row_bytes;
      continue;
    }
    for (std::size_t x = 0; x < image.width; ++x, in += 3) {
      *out++ = in[0];
      *out++ = in[1];
      *out++ = in[2];
      *out++ = 255;
    }
  }
  return image;
}

}  // namespace

base::Result<modules::DecodedImage> GdkImageDecoder::decode(std::string_view bytes,
                                                            const modules::DecodeWatch& watch) const {
  if (bytes.empty()) return base::fail(std::string("the image cannot be decoded: no bytes were given"));
  if (bytes.size() > ImageBudget::max_input_bytes)
    return base::fail("the image cannot be decoded: it is larger than " + std::to_string(ImageBudget::max_input_bytes) +
                      " bytes");
  const Format* format = format_of(bytes);
  if (!format)
    return base::fail("the image cannot be decoded: only " + std::string(formats_decoded) + " images are decoded");
  if (std::string_view(format->loader) == "jpeg")
    if (auto scans = jpeg_scans(bytes); scans > max_jpeg_scans)
      return base::fail("the image cannot be decoded: its JPEG data has " + std::to_string(scans) +
                        " scans; JPEG images of up to " + std::to_string(max_jpeg_scans) + " scans are decoded");

  GError* error = nullptr;
  Loader loader(gdk_pixbuf_loader_new_with_type(format->loader, &error));
  if (!loader) return base::fail(cannot_decode(error));
  Declared declared{.watch = &watch};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &declared);
  Drawn drawn;
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(on_area_prepared), &drawn);
  g_signal_connect(loader.get(), "area-updated", G_CALLBACK(on_area_updated), &drawn);
  const std::string_view loader_name = format->loader;
  const std::string_view file = bytes;
  // The page is answered one image, the first: the GIF loader builds the
  // whole animation, at a cost that grows faster than its frames.
  std::string_view tail;
  bool cut = false;
  if (loader_name == "gif") {
    const auto first = gif_first_image(bytes);
    cut = first.found == GifFirstImage::Found::cut;
    if (first.found == GifFirstImage::Found::image) {
      bytes = bytes.substr(0, first.end);
      tail = gif_trailer;
    }
  }
  bool written = true;
  bool abandoned = false;
  auto refused = [&] { return declared.refusal || declared.out_of_memory; };
  auto write = [&](std::string_view part) {
    for (std::size_t at = 0; at < part.size() && written && !refused() && !abandoned; at += chunk_bytes) {
      abandoned = watch.abandoned && watch.abandoned();
      const std::size_t size = std::min(chunk_bytes, part.size() - at);
      written = abandoned || gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(part.data() + at),
                                                     size, &error) == TRUE;
    }
  };
  write(bytes);
  write(tail);
  // A loader is always closed; after a failed write its own error says nothing new.
  GError* close_error = nullptr;
  const bool finish = written && !abandoned && !refused();
  bool closed = gdk_pixbuf_loader_close(loader.get(), finish ? &close_error : nullptr) == TRUE;
  // Some loaders (TIFF) read the size only when closed.
  if (abandoned || refused()) {
    if (error) g_error_free(error);
    if (close_error) g_error_free(close_error);
  }
  if (abandoned) return base::fail(std::string(modules::abandoned_decode));
  if (declared.out_of_memory) return base::fail(std::string("the image cannot be decoded: out of memory"));
  if (declared.refusal) return base::fail(std::move(*declared.refusal));
  if (!written) return base::fail(cannot_decode(error));

  // The loaders that read as the bytes come fail when closed only for want
  // of more; the TIFF loader reads it all then, and fails alike for bad data.
  GdkPixbuf* pixbuf = closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  cut = cut || (!closed && (loader_name != "tiff" || tiff_ends_early(file))) ||
        (loader_name == "jpeg" && jpeg_ends_early(file)) || (loader_name == "ico" && ico_ends_early(file)) ||
        (pixbuf && drawn.count < static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf)));
  if (cut) {
    if (close_error) g_error_free(close_error);
    return base::fail(std::string(ends_early));
  }
  if (!closed) return base::fail(cannot_decode(close_error));
  if (!pixbuf) return base::fail(cannot_decode(nullptr));
  return rgba_of(pixbuf);
}

}  // namespace shell::webkitgtk
