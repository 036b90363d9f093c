#pragma once

#include "shell/modules/window_host.hpp"

namespace shell::webkitgtk {

// Image files through GdkPixbuf's loaders.
class GdkImageDecoder final : public modules::ImageDecoder {
 public:
  base::Result<modules::DecodedImage> decode(std::string_view bytes) const override;
};

}  // namespace shell::webkitgtk
