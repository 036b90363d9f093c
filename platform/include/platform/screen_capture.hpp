#pragma once
// The screen-capture layer: the machine's displays, which one is the main
// display, and a picture of one display.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/image.hpp"
#include "base/result.hpp"

namespace platform {

using DisplayId = std::uint32_t;

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  // The active displays in the order the system reports them.
  virtual base::Result<std::vector<DisplayId>> displays() = 0;
  // Whether `display` is the main display; fails when the system cannot tell.
  virtual base::Result<bool> is_main(DisplayId display) = 0;
  // The display's whole area at the size the system delivers it, unscaled.
  virtual base::Result<Image> capture(DisplayId display) = 0;
};

// The X11 layer. An empty `display_name` means the display the environment
// names. Nothing connects until the first call.
std::shared_ptr<ScreenCapture> make_screen_capture(std::string display_name = {});

}  // namespace platform
