#include "gdk_image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <memory>

#include "shell/modules/image_budget.hpp"

namespace shell::webkitgtk {

namespace {

using modules::ImageBudget;

struct Declared {
  int width = 0;
  int height = 0;
  bool refused = false;
};

// The format's loader has read the header and is about to allocate the pixels.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
  auto* declared = static_cast<Declared*>(data);
  declared->width = width;
  declared->height = height;
  if (width > 0 && height > 0 && ImageBudget::admits(static_cast<unsigned>(width), static_cast<unsigned>(height)))
    return;
  declared->refused = true;
  // Asked for a size of nothing, the loader fails instead of allocating.
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

struct LoaderDeleter {
  void operator()(GdkPixbufLoader* loader) const { g_object_unref(loader); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, LoaderDeleter>;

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

base::Result<modules::DecodedImage> GdkImageDecoder::decode(std::string_view bytes) const {
  if (bytes.empty()) return base::fail(std::string("the image cannot be decoded: no bytes were given"));
  if (bytes.size() > ImageBudget::max_input_bytes)
    return base::fail("the image cannot be decoded: it is larger than " + std::to_string(ImageBudget::max_input_bytes) +
                      " bytes");

  Loader loader(gdk_pixbuf_loader_new());
  Declared declared;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &declared);
  GError* error = nullptr;
  bool written = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(),
                                         &error) == TRUE;
  // A loader is always closed; after a failed write its own error says nothing new.
  GError* close_error = nullptr;
  bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &close_error : nullptr) == TRUE;
  if (declared.refused) {
    if (error) g_error_free(error);
    if (close_error) g_error_free(close_error);
    return base::fail(ImageBudget::refusal(declared.width > 0 ? declared.width : 0,
                                           declared.height > 0 ? declared.height : 0));
  }
  if (!written) return base::fail(cannot_decode(error));
  if (!closed) return base::fail(cannot_decode(close_error));

  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!pixbuf) return base::fail(cannot_decode(nullptr));
  return rgba_of(pixbuf);
}

}  // namespace shell::webkitgtk
