/*
 * Decodes JPEG and WebP bytes into tightly packed RGBA so tests can check encoded images.
 * decode_jpeg follows the encoder's error scheme: a heap JpegReader holds the libjpeg state, a
 * jmp_buf and a message buffer, on_error_exit stores the message and longjmps back into read_into,
 * and decode_jpeg destroys the decompressor on both paths before returning. decode_webp lets
 * libwebp allocate the pixels and copies them out.
 */
#include "image_decoding.hpp"

#include <cstdio>
// <cstdio> must come before <jpeglib.h>.
#include <jpeglib.h>
#include <webp/decode.h>

#include <csetjmp>
#include <memory>

namespace platform::testing {

namespace {

struct JpegReader {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX]{};
};

[[noreturn]] void on_error_exit(j_common_ptr cinfo) {
  auto* reader = static_cast<JpegReader*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, reader->message);
  std::longjmp(reader->jump, 1);
}

// Reads straight from the caller's bytes; a jump from on_error_exit makes it return false with out
// possibly half filled.
bool read_into(JpegReader& reader, std::span<const std::uint8_t> bytes, DecodedImage& out) {
  if (setjmp(reader.jump)) return false;
  jpeg_create_decompress(&reader.cinfo);
  reader.cinfo.client_data = &reader;
  jpeg_mem_src(&reader.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&reader.cinfo, TRUE);
  // Must be set after the header is read and before decompression starts; RGBA output is a
  // libjpeg-turbo extension.
  reader.cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&reader.cinfo);
  out.width = reader.cinfo.output_width;
  out.height = reader.cinfo.output_height;
  // Output dimensions are known only after jpeg_start_decompress, so the buffer is sized here.
  out.rgba.resize(std::size_t{out.width} * out.height * 4);
  while (reader.cinfo.output_scanline < reader.cinfo.output_height) {
    // Each scanline is written in place at row * width * 4 bytes into out.rgba.
    JSAMPROW row = &out.rgba[std::size_t{reader.cinfo.output_scanline} * out.width * 4];
    jpeg_read_scanlines(&reader.cinfo, &row, 1);
  }
  jpeg_finish_decompress(&reader.cinfo);
  return true;
}

}  // namespace

base::Result<DecodedImage> decode_jpeg(std::span<const std::uint8_t> bytes) {
  auto reader = std::make_unique<JpegReader>();
  reader->cinfo.err = jpeg_std_error(&reader->errors);
  reader->errors.error_exit = on_error_exit;
  reader->cinfo.client_data = reader.get();
  DecodedImage out;
  bool ok = read_into(*reader, bytes, out);
  jpeg_destroy_decompress(&reader->cinfo);
  if (!ok) return base::fail(std::string(reader->message));
  return out;
}

base::Result<DecodedImage> decode_webp(std::span<const std::uint8_t> bytes) {
  int width = 0;
  int height = 0;
  // WebPFree releases the library's buffer on every return; a null result means the bytes did not
  // decode.
  std::unique_ptr<std::uint8_t, void (*)(void*)> pixels(WebPDecodeRGBA(bytes.data(), bytes.size(), &width, &height),
                                                        WebPFree);
  if (!pixels) return base::fail("not a WebP image");
  DecodedImage out;
  out.width = static_cast<std::uint32_t>(width);
  out.height = static_cast<std::uint32_t>(height);
  // libwebp's RGBA output is packed at width * 4 bytes per row, so width * height * 4 bytes are
  // copied.
  out.rgba.assign(pixels.get(), pixels.get() + std::size_t{out.width} * out.height * 4);
  return out;
}

}  // namespace platform::testing
