#include "gdk_image_decoder.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace shell::webkitgtk {

base::Result<modules::DecodedImage> GdkImageDecoder::decode(std::string_view bytes) const {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GError* error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &error) &&
            gdk_pixbuf_loader_close(loader, &error);
  if (!ok) {
    std::string text = "the image cannot be decoded: ";
    text += error ? error->message : "unknown format";
    if (error) g_error_free(error);
    gdk_pixbuf_loader_close(loader, nullptr);
    g_object_unref(loader);
    return base::fail(std::move(text));
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  modules::DecodedImage image;
  image.width = static_cast<unsigned>(gdk_pixbuf_get_width(rgba));
  image.height = static_cast<unsigned>(gdk_pixbuf_get_height(rgba));
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  image.rgba.reserve(std::size_t{image.width} * image.height * 4);
  for (unsigned row = 0; row < image.height; ++row)
    image.rgba.insert(image.rgba.end(), pixels + row * stride, pixels + row * stride + image.width * 4);
  g_object_unref(rgba);
  g_object_unref(loader);
  return image;
}

}  // namespace shell::webkitgtk
