/*
 * Encodes an Image as lossless WebP with libwebp, collecting the output through a writer callback
 * into a vector. encode_webp_lossless checks the size, builds an exact lossless config from the
 * settings, imports the pixels by layout into an ARGB picture and encodes; once WebPPictureInit
 * succeeds, the picture is freed before every return. The one-argument overload chooses the
 * settings by sampling how often pixels repeat their left neighbour. libwebp error codes become
 * short text for the failure.
 */
#include <webp/encode.h>

#include <cstring>
#include <new>

#include "platform/image_encoders.hpp"

namespace platform {

namespace {

const char* error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "out of memory while writing the bitstream";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture dimensions";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "first partition too big";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition too big";
    case VP8_ENC_ERROR_BAD_WRITE: return "could not write the output";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    case VP8_ENC_ERROR_USER_ABORT: return "aborted";
    default: return "unknown encoder error";
  }
}

// Writer for WebPEncode: appends each chunk to the EncodedImage behind custom_ptr; returning 0 on
// allocation failure makes the encode fail.
int append_to_vector(const uint8_t* data, size_t size, const WebPPicture* picture) {
  auto* out = static_cast<EncodedImage*>(picture->custom_ptr);
  try {
    out->insert(out->end(), data, data + size);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// For the x layouts libwebp ignores the fourth byte and stores opaque alpha; returns 0 on failure,
// and for a value outside the enum.
int import_pixels(WebPPicture& picture, const Image& image) {
  auto stride = static_cast<int>(image.stride);
  switch (image.layout) {
    case PixelLayout::rgba: return WebPPictureImportRGBA(&picture, image.pixels, stride);
    case PixelLayout::bgrx: return WebPPictureImportBGRX(&picture, image.pixels, stride);
    case PixelLayout::rgbx: return WebPPictureImportRGBX(&picture, image.pixels, stride);
  }
  return 0;
}

// Share of sampled pixels equal to their left neighbour: high for text and
// flat graphics, near zero for photos and video, whose noise breaks every run.
double flat_share(const Image& image) {
  // Only every eighth row is sampled, to keep the estimate cheap.
  constexpr std::uint32_t row_step = 8;
  std::size_t equal = 0;
  std::size_t sampled = 0;
  // The fourth byte counts only when it is alpha, so the undefined byte of x layouts never breaks
  // a run.
  std::size_t compared = image.has_alpha() ? 4 : 3;
  for (std::uint32_t y = 0; y < image.height; y += row_step) {
    const auto* p = image.row(y);
    // p walks the row comparing each pixel with the next: a 64-wide row gives 63 comparisons.
    for (std::uint32_t x = 1; x < image.width; ++x, p += 4) equal += std::memcmp(p, p + 4, compared) == 0;
    sampled += image.width - 1;
  }
  // With rows 0, 8, ... 56 of the test quadrants, 496 of 504 comparisons match, about 0.98;
  // nothing sampled counts as fully flat.
  return sampled ? double(equal) / double(sampled) : 1.0;
}

}  // namespace

WebpLosslessSettings screenshot_webp_settings(const Image& image) {
  // At least half the samples repeating counts as text or flat graphics.
  if (flat_share(image) >= 0.5) return {1, 0.0f};
  return {0, 0.0f};
}

base::Result<EncodedImage> encode_webp_lossless(const Image& image) {
  // Only null pixels is checked before sampling; the two-argument overload checks the size.
  if (!image.pixels) return base::fail("empty image");
  return encode_webp_lossless(image, screenshot_webp_settings(image));
}

base::Result<EncodedImage> encode_webp_lossless(const Image& image, WebpLosslessSettings settings) {
  if (!image.pixels || image.width == 0 || image.height == 0) return base::fail("empty image");
  // WEBP_MAX_DIMENSION is libwebp's per-side limit.
  if (image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION) return base::fail("image too large");

  WebPConfig config;
  if (!WebPConfigInit(&config)) return base::fail("library version mismatch");
  config.lossless = 1;
  // exact keeps the RGB under fully transparent pixels instead of letting the encoder alter it.
  config.exact = 1;
  config.method = settings.method;
  // In lossless mode quality is the effort setting, trading speed for size.
  config.quality = settings.effort;
  // Fails for a method outside 0..6 or an effort outside 0..100.
  if (!WebPValidateConfig(&config)) return base::fail(error_text(VP8_ENC_ERROR_INVALID_CONFIGURATION));

  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return base::fail("library version mismatch");
  // Lossless encoding works on ARGB pictures.
  picture.use_argb = 1;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  EncodedImage out;
  picture.writer = append_to_vector;
  picture.custom_ptr = &out;

  // An import failure keeps this out-of-memory failure.
  base::Result<EncodedImage> result = base::fail(error_text(VP8_ENC_ERROR_OUT_OF_MEMORY));
  if (import_pixels(picture, image)) {
    // On failure picture.error_code says why, including a write error from append_to_vector.
    if (WebPEncode(&config, &picture)) result = std::move(out);
    else result = base::fail(error_text(picture.error_code));
  }
  WebPPictureFree(&picture);
  return result;
}

}  // namespace platform
