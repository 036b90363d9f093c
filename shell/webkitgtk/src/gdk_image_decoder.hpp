#pragma once

#include "shell/modules/window_host.hpp"

namespace shell::webkitgtk {

// Image files through GdkPixbuf's loaders, in the formats whose loaders tell
// the size before they allocate: PNG, JPEG, GIF, BMP, ICO and TIFF.
class GdkImageDecoder final : public modules::ImageDecoder {
 public:
  base::Result<modules::DecodedImage> decode(std::string_view bytes, const modules::DecodeWatch& watch) const override;
};

}  // namespace shell::webkitgtk
