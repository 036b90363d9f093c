#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error/error.hpp"
#include "platform/screen_capture.hpp"
#include "shell/app_handle.hpp"

namespace app_func::desktop {

// The plug-in's registered state.
struct AppFuncHandle {
  shell::AppHandle app;
};

AppFuncHandle init(const shell::AppHandle& app);

// A screenshot of the main display: JPEG at `quality` when one is given, else
// lossless WebP; the compact JSON text {"data": ...} holding a data URL when
// `format` is exactly "base64", else the array of the file's bytes.
Result<std::string> screen_shot(platform::ScreenCapture& screen, std::optional<std::uint8_t> quality,
                                const std::optional<std::string>& format);

}  // namespace app_func::desktop
