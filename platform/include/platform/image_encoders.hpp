#pragma once
// JPEG and lossless WebP encoding of captured images.

#include <cstdint>
#include <vector>

#include "platform/image.hpp"
#include "base/result.hpp"

namespace platform {

using EncodedImage = std::vector<std::uint8_t>;

// Baseline JPEG of the image's colour channels (alpha is dropped) at `quality`
// on the standard 1..100 scale, with 4:2:0 chroma subsampling.
base::Result<EncodedImage> encode_jpeg(const Image& image, int quality);

// libwebp's speed/size trade-off for lossless encoding.
struct WebpLosslessSettings {
  int method = 0;       // 0 fastest .. 6 slowest
  float effort = 0.0f;  // 0 fastest .. 100 smallest

  // The library's own lossless defaults.
  static constexpr WebpLosslessSettings library_default() { return {4, 75.0f}; }
};

// Settings for a screenshot the user is waiting for, chosen by content: text
// and flat graphics get the entropy analysis at the lowest effort, which keeps
// their files small; photo-like content, where that analysis saves little and
// costs several times as long, gets the fastest mode.
WebpLosslessSettings screenshot_webp_settings(const Image& image);

// Lossless WebP of the image, alpha included; the colour under fully
// transparent pixels is kept as it is.
base::Result<EncodedImage> encode_webp_lossless(const Image& image, WebpLosslessSettings settings);
// The same with the screenshot settings for this image.
base::Result<EncodedImage> encode_webp_lossless(const Image& image);

}  // namespace platform
